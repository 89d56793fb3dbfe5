#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the program (and nothing else) in build/ and runs it on the bundled sample caller log for
# 02-14-92, in a scratch directory that is removed afterwards.
#
#   scripts/run-sample.sh            standard output redirected: the lines the run wrote are shown
#                                    afterwards as plain lines, then the exit status and Tovik.REP
#   scripts/run-sample.sh --screen   on this terminal: the screen cleared and the lines placed as a
#                                    sysop sees them, then the exit status
#
# It installs only what building the program needs (scripts/setup.sh build).
set -euo pipefail
cd "$(dirname "$0")/.."

case ${1:-} in
'') mode=redirected ;;
--screen) mode=screen ;;
*)
    echo "usage: $0 [--screen]" >&2
    exit 2
    ;;
esac

# What it is doing, on standard error, so that a build of half a minute is not silence.
say() { echo "run-sample: $*" >&2; }

say "checking for what building needs (cmake, ninja-build, g++; installed with apt-get when missing)"
scripts/setup.sh build
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The release preset as it stands, so that build/ stays configured as scripts/test.sh and ctest
# left it (with the tests where their libraries are installed); only the program is built.
say "building build/tovik on $(nproc) processors (the first time: up to half a minute)"
if ! { cmake --preset release && cmake --build --preset release --target tovik -j "$(nproc)"; } \
    >"$scratch/build.log" 2>&1; then
    cat "$scratch/build.log"
    say "the build failed: its output is above"
    exit 1
fi

program="$PWD/build/tovik"
cp examples/CALLERS.LOG "$scratch/"
say "running tovik CALLERS.LOG 02-14-92 on a copy of examples/CALLERS.LOG in a scratch directory"
status=0
if [ "$mode" = screen ]; then
    (cd "$scratch" && "$program" CALLERS.LOG 02-14-92) || status=$?
    echo "exit status: $status"
else
    (cd "$scratch" && "$program" CALLERS.LOG 02-14-92 >"$scratch/screen.txt") || status=$?
    cat "$scratch/screen.txt"
    echo
    echo "exit status: $status"
    echo "--- Tovik.REP ---"
    cat "$scratch/Tovik.REP"
fi
