#!/bin/sh
# cmake --install into a scratch prefix: the program lands in bin and runs, the compressed manual
# page lands in share/man/man1 where man finds and reads it, the bash completion in
# share/bash-completion/completions, the copyright and change log in share/doc/tovik.
set -eu
build=$1
source=$2
. "$source/tests/install/scratch.sh"

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$scratch/install.log")"
[ -x "$prefix/bin/tovik" ] || fail "no program at $prefix/bin/tovik"
page="$prefix/share/man/man1/tovik.1.gz"
[ -f "$page" ] || fail "no manual page at $page"
gzip -dc "$page" | cmp -s - "$source/doc/tovik.1" || fail "$page is not doc/tovik.1 compressed"
[ ! -e "$prefix/share/man/man1/tovik.1" ] || fail "an uncompressed page beside $page"
if command -v man >/dev/null; then
    found=$(man -M "$prefix/share/man" -w tovik) || fail "man -M $prefix/share/man does not find tovik"
    [ "$found" = "$page" ] || fail "man found $found"
    MANWIDTH=80 man -M "$prefix/share/man" tovik 2>/dev/null | grep -q 'report the callers of one day' ||
        fail "man -M $prefix/share/man tovik does not show the page"
fi
cmp -s "$source/completion/tovik" "$prefix/share/bash-completion/completions/tovik" ||
    fail "the completion is not at $prefix/share/bash-completion/completions/tovik"
cmp -s "$source/cmake/debian/copyright" "$prefix/share/doc/tovik/copyright" ||
    fail "the copyright file is not at $prefix/share/doc/tovik/copyright"
[ -f "$prefix/share/doc/tovik/changelog.gz" ] || fail "no change log at $prefix/share/doc/tovik/changelog.gz"
check_report_run "$prefix/bin/tovik"
