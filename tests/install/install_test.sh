#!/bin/sh
# SPDX-License-Identifier: MIT
# cmake --install into a scratch prefix that already holds other files: the program lands in bin
# and runs, the compressed manual page lands in share/man/man1 where man finds and reads it, the
# bash completion in share/bash-completion/completions, the copyright and change log (and the
# licences of the libraries whose code the program holds) in share/doc/tovik, and nothing else (lintian's note
# is the Debian package's alone). Installed a second time and then uninstalled, the prefix is as
# it was before, and its record is spent.
set -eu
build=$1
source=$2
. "$source/tests/install/scratch.sh"

# Another program's files, a directory of the install's own that is there already and empty, and
# one that is missing: the uninstall removes only what the install made.
prefix="$scratch/prefix"
mkdir -p "$prefix/bin" "$prefix/share/man/man1" "$prefix/share/doc/other"
printf '#!/bin/sh\n' >"$prefix/bin/other"
chmod 755 "$prefix/bin/other"
echo 'another program' >"$prefix/share/doc/other/README"
snapshot "$prefix" >"$scratch/before"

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
# A program that holds the code of others (isa-l's gzip decompressor; the decompressors' archives
# where it is linked statically) comes with their licences.
if ! readelf -d "$build/tovik" | grep -q NEEDED; then
    for package in libzstd1 liblzma5 libbz2-1.0; do
        grep -q "Debian's package $package states" "$build/doc/third-party-notices" 2>/dev/null ||
            fail "the program is linked statically, but its notices lack the licence of $package"
    done
fi
if [ -f "$build/doc/third-party-notices" ]; then
    cmp -s "$build/doc/third-party-notices" "$prefix/share/doc/tovik/third-party-notices" ||
        fail "the linked libraries' licences are not at $prefix/share/doc/tovik/third-party-notices"
    grep -q 'Redistribution and use in source and binary forms' "$prefix/share/doc/tovik/third-party-notices" ||
        fail "$prefix/share/doc/tovik/third-party-notices holds no licence"
fi
[ ! -e "$prefix/share/lintian" ] || fail "cmake --install put lintian's note in $prefix/share/lintian"
check_report_run "$prefix/bin/tovik"
rm -rf "$run"

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
    fail "the second cmake --install failed: $(cat "$scratch/install.log")"
# The uninstall of this prefix alone: the build folder may hold the records of other installs
# (the sysop's own), which the uninstall target would remove too.
uninstall() {
    cmake -D prefix="$prefix" -P "$build/uninstall.cmake" >"$scratch/uninstall.log" 2>&1
}
uninstall || fail "the uninstall failed: $(cat "$scratch/uninstall.log")"
snapshot "$prefix" >"$scratch/after"
diff "$scratch/before" "$scratch/after" >"$scratch/difference" ||
    fail "after the uninstall the prefix is not as it was: $(cat "$scratch/difference")"
status=0
uninstall || status=$?
[ "$status" -ne 0 ] && said "Nothing to uninstall: no install into $prefix is recorded" "$scratch/uninstall.log" ||
    fail "a second uninstall (status $status) did not say there is nothing to uninstall: $(cat "$scratch/uninstall.log")"
