#!/bin/sh
# cmake --install into a scratch prefix: the program lands in bin and runs, the manual page
# lands in share/man/man1 where man finds it.
set -eu
build=$1
source=$2
. "$source/tests/install/scratch.sh"

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$scratch/install.log")"
[ -x "$prefix/bin/tovik" ] || fail "no program at $prefix/bin/tovik"
cmp -s "$source/doc/tovik.1" "$prefix/share/man/man1/tovik.1" ||
    fail "the manual page is not at $prefix/share/man/man1/tovik.1"
if command -v man >/dev/null; then
    found=$(man -M "$prefix/share/man" -w tovik) || fail "man -M $prefix/share/man does not find tovik"
    [ "$found" = "$prefix/share/man/man1/tovik.1" ] || fail "man found $found"
fi
check_report_run "$prefix/bin/tovik"
