#!/bin/sh
# SPDX-License-Identifier: MIT
# cpack -G DEB into a scratch directory: the package holds the program, the compressed manual
# page, the bash completion, the copyright file and the change log under /usr (and lintian's notes:
# on the program's static linking when it is linked statically, on its calls without a checked
# form when it is linked dynamically), carries its name, version,
# section and the maintainer the build was configured with, its program has no .comment section,
# `lintian -I` reports no tag at all in it, cpack says nothing that reads like a warning, and the
# program in it runs. A build with the
# sanitizers is no package to hand out, and is let through one tag: its program is built without
# the C library's checked calls, whose checks the sanitizers make themselves.
set -eu
build=$1
source=$2
static=$3
sanitized=$4
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not installed"; exit 77; }
. "$source/tests/install/scratch.sh"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
# cpack's own lines read as what they are: nothing in them that looks like a warning.
! grep -iE 'warn|not set|no dependencies|error' "$scratch/cpack.log" ||
    fail "cpack said something that reads like a warning: $(cat "$scratch/cpack.log")"
package=$(ls "$scratch"/out/tovik_1.0_*.deb) || fail "no tovik_1.0_*.deb: $(ls "$scratch/out")"
contents=$(dpkg-deb -c "$package")
for path in ./usr/bin/tovik ./usr/share/man/man1/tovik.1.gz ./usr/share/bash-completion/completions/tovik \
    ./usr/share/doc/tovik/copyright ./usr/share/doc/tovik/changelog.gz; do
    echo "$contents" | grep -q " $path\$" || fail "the package lacks $path: $contents"
done
[ "$(dpkg-deb -f "$package" Package)" = tovik ] || fail "package name"
[ "$(dpkg-deb -f "$package" Version)" = 1.0 ] || fail "package version"
[ "$(dpkg-deb -f "$package" Section)" = utils ] || fail "package section"
maintainer=$(sed -n 's/^TOVIK_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ -n "$maintainer" ] || fail "no TOVIK_PACKAGE_MAINTAINER in $build/CMakeCache.txt"
[ "$(dpkg-deb -f "$package" Maintainer)" = "$maintainer" ] ||
    fail "package maintainer '$(dpkg-deb -f "$package" Maintainer)', configured '$maintainer'"

dpkg-deb -x "$package" "$scratch/root"
gzip -dc "$scratch/root/usr/share/man/man1/tovik.1.gz" | cmp -s - "$source/doc/tovik.1" ||
    fail "the package's manual page is not doc/tovik.1"
cmp -s "$scratch/root/usr/share/bash-completion/completions/tovik" "$source/completion/tovik" ||
    fail "the package's completion is not completion/tovik"
gzip -dc "$scratch/root/usr/share/doc/tovik/changelog.gz" | grep -qF " -- $maintainer  " ||
    fail "the change log is not signed by $maintainer"
if [ -f "$build/doc/third-party-notices" ]; then
    cmp -s "$scratch/root/usr/share/doc/tovik/third-party-notices" "$build/doc/third-party-notices" ||
        fail "the package lacks the linked libraries' licences at /usr/share/doc/tovik/third-party-notices"
fi
overrides=./usr/share/lintian/overrides/tovik
if [ "$static" = ON ]; then
    echo "$contents" | grep -q " $overrides\$" || fail "the package of a static program lacks $overrides"
    # cmake/debian/lintian-overrides, or the build's own form of it (without zlib, where gzip is read
    # through isa-l).
    expected="$source/cmake/debian/lintian-overrides"
    [ ! -f "$build/debian/lintian-overrides" ] || expected="$build/debian/lintian-overrides"
    cmp -s "$scratch/root/$overrides" "$expected" || fail "the package's $overrides is not $expected"
else
    echo "$contents" | grep -q " $overrides\$" || fail "the package of a dynamic program lacks $overrides"
    cmp -s "$scratch/root/$overrides" "$source/cmake/debian/lintian-overrides-dynamic" ||
        fail "the package's $overrides is not cmake/debian/lintian-overrides-dynamic"
fi
sections=$(readelf -S -W "$scratch/root/usr/bin/tovik") || fail "readelf -S cannot read the package's program"
! echo "$sections" | grep -qE ' \.comment( |$)' || fail "the package's program keeps its .comment section"
echo "$sections" | grep -qE ' \.symtab( |$)' && fail "the package's program keeps its symbol table"
check_report_run "$scratch/root/usr/bin/tovik"

command -v lintian >/dev/null || { echo "lintian is not installed"; exit 77; }
status=0
lintian -I "$package" >"$scratch/lintian.log" 2>&1 || status=$?
allowed='^$'
[ "$sanitized" = ON ] && allowed='^I: tovik: hardening-no-fortify-functions \[usr/bin/tovik\]$'
if [ "$status" -ne 0 ] || grep -E '^[EWIPX]: ' "$scratch/lintian.log" | grep -qvE "$allowed"; then
    fail "lintian -I (status $status): $(cat "$scratch/lintian.log")"
fi
