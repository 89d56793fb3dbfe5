#!/bin/sh
# SPDX-License-Identifier: MIT
# The manual page formats without a single warning, under mandoc and under groff (through man),
# its header and footer name Tovik and the version being built, never another system, and no line
# of an example is wider than 72 columns.
set -eu
page=$1
version=$2
command -v mandoc >/dev/null || { echo "mandoc is not installed"; exit 77; }
status=0
messages=$(mandoc -T lint -W warning "$page" 2>&1) || status=$?
if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
    echo "mandoc -T lint -W warning $page:"
    echo "$messages"
    exit 1
fi

# The first and last lines of the page as a formatter shows it: the header's middle, under groff,
# and both ends of the footer name "Tovik VERSION"; no line of either says BSD.
check_frame() {
    formatter=$1
    rendered=$2
    header=$(printf '%s\n' "$rendered" | sed -n '1p')
    footer=$(printf '%s\n' "$rendered" | sed -n '$p')
    case $footer in
    "Tovik $version "*" Tovik $version") ;;
    *)
        echo "$formatter: the footer does not name Tovik $version at both ends: '$footer'"
        exit 1
        ;;
    esac
    case "$header $footer" in
    *BSD*)
        echo "$formatter: the header or footer names BSD: '$header' / '$footer'"
        exit 1
        ;;
    esac
    if [ "$formatter" = man ]; then
        case $header in
        "TOVIK(1) "*" Tovik $version General Commands Manual "*" TOVIK(1)") ;;
        *)
            echo "$formatter: the header does not name Tovik $version: '$header'"
            exit 1
            ;;
        esac
    fi
}
# Every line of an example or a quoted output (.Dl, and the lines of a .Bd -literal block) fits 72
# columns as formatted at 80, where it is indented by 11: at most 61 characters once the roff
# escapes are written out, so that it is never wrapped and pastes as it stands.
wide=$(awk '
    /^\.Bd -literal/ { literal = 1; next }
    /^\.Ed/ { literal = 0; next }
    /^\.Dl / { text = substr($0, 5) }
    literal { text = $0 }
    text != "" || literal {
        gsub(/\\\(dq/, "\"", text); gsub(/\\\(aq/, "\047", text); gsub(/\\e/, "\\", text); gsub(/\\-/, "-", text)
        gsub(/\\&/, "", text)
        if (length(text) > 61) print NR ": " text
        text = ""
    }' "$page")
if [ -n "$wide" ]; then
    echo "$page: example lines wider than 72 columns at 80:"
    echo "$wide"
    exit 1
fi

check_frame mandoc "$(mandoc -T ascii -O width=80 "$page" | col -bx | sed '/^$/d')"

if command -v man >/dev/null; then
    messages=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$messages" ]; then
        echo "man --warnings -l $page:"
        echo "$messages"
        exit 1
    fi
    check_frame man "$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -bx | sed '/^$/d')"
fi
