#!/bin/sh
# The manual page formats without a single warning, under mandoc and under groff (through man).
set -eu
page=$1
command -v mandoc >/dev/null || { echo "mandoc is not installed"; exit 77; }
status=0
messages=$(mandoc -T lint -W warning "$page" 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
    echo "mandoc -T lint -W warning $page:"
    echo "$messages"
    exit 1
fi
if command -v man >/dev/null; then
    messages=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$messages" ]; then
        echo "man --warnings -l $page:"
        echo "$messages"
        exit 1
    fi
fi
