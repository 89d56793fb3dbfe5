#!/bin/sh
# SPDX-License-Identifier: MIT
# The committed picture of a run on the screen is the one the program and the emulator make now.
set -eu
tool=$1
committed=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
# TOVIK_EMULATOR: the emulator that runs programs of a cross build's target, where one is set.
${TOVIK_EMULATOR:-} "$tool" "$scratch/screen.svg" || status=$?
[ "$status" -eq 0 ] || exit "$status"
if ! cmp -s "$scratch/screen.svg" "$committed"; then
    echo "FAIL: $committed is not the picture the program makes now; make it again with scripts/make-picture.sh"
    diff "$committed" "$scratch/screen.svg" || true
    exit 1
fi
