#!/bin/sh
# cpack -G DEB into a scratch directory: the package holds the program and the manual page under
# /usr, carries its name, version and section, and the program in it runs.
set -eu
build=$1
source=$2
command -v dpkg-deb >/dev/null || { echo "dpkg-deb is not installed"; exit 77; }
. "$source/tests/install/scratch.sh"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
package=$(ls "$scratch"/out/tovik_1.0_*.deb) || fail "no tovik_1.0_*.deb: $(ls "$scratch/out")"
contents=$(dpkg-deb -c "$package")
for path in ./usr/bin/tovik ./usr/share/man/man1/tovik.1; do
    echo "$contents" | grep -q " $path\$" || fail "the package lacks $path: $contents"
done
[ "$(dpkg-deb -f "$package" Package)" = tovik ] || fail "package name"
[ "$(dpkg-deb -f "$package" Version)" = 1.0 ] || fail "package version"
[ "$(dpkg-deb -f "$package" Section)" = utils ] || fail "package section"
[ -n "$(dpkg-deb -f "$package" Maintainer)" ] || fail "package maintainer"

dpkg-deb -x "$package" "$scratch/root"
check_report_run "$scratch/root/usr/bin/tovik"
