#!/bin/sh
# SPDX-License-Identifier: MIT
# The program built from source on a machine with only what building needs, in build folders of
# its own: a plain configure with GoogleTest, and then with libvterm, taken for missing
# (CMAKE_DISABLE_FIND_PACKAGE_*) says in one line that the tests are not built, and builds and
# runs the program; TOVIK_TESTS=ON stops the configure. The maintainer is checked by the
# configure, and a reconfigure with another one, without a rebuild, gives a package that names it
# in its control file and its change log. A build folder whose tests are turned off after they were
# configured holds no list of tests.
set -eu
source=$(cd "$1" && pwd)
# No build folder of the suite is touched: the ones here are all in the scratch directory.
build=
. "$source/tests/install/scratch.sh"
jobs=8

# Configures build folder $1 with the remaining arguments; the output goes to $scratch/configure.log.
configure() {
    folder=$1
    shift
    cmake -S "$source" -B "$folder" -G Ninja "$@" >"$scratch/configure.log" 2>&1
}

# The configure's output holds the text, CMake's wrapping of its messages undone.
said() {
    tr '\n' ' ' <"$scratch/configure.log" | tr -s ' ' | grep -qF "$1"
}

# The configure's one line on the tests is the given one.
tests_line_is() {
    lines=$(grep 'Tovik tests:' "$scratch/configure.log" || true)
    [ "$lines" = "-- Tovik tests: $1" ] || fail "the configure's line on the tests: '$lines', not '$1'"
}

first="Ann Lee <ann@example.net>"
for library in GTest libvterm; do
    folder="$scratch/without-$library"
    configure "$folder" -DCMAKE_DISABLE_FIND_PACKAGE_$library=ON -DTOVIK_PACKAGE_MAINTAINER="$first" ||
        fail "the configure without $library failed: $(cat "$scratch/configure.log")"
    case $library in
    GTest) tests_line_is "not built (TOVIK_TESTS=AUTO, GoogleTest (libgtest-dev) not found)" ;;
    libvterm) tests_line_is "not built (TOVIK_TESTS=AUTO, libvterm (libvterm-dev, found through pkg-config) not found)" ;;
    esac
    cmake --build "$folder" -j "$jobs" >"$scratch/build.log" 2>&1 ||
        fail "the build without $library failed: $(cat "$scratch/build.log")"
    [ ! -e "$folder/CTestTestfile.cmake" ] || fail "the build without $library has a list of tests"
    # A plain configure leaves warnings warnings: a newer compiler than the presets' still builds.
    ! grep -q -e '-Werror' "$folder/compile_commands.json" || fail "a plain configure makes warnings errors"
    check_report_run "$folder/tovik"
    rm -rf "$run"

    status=0
    configure "$scratch/asked-without-$library" -DCMAKE_DISABLE_FIND_PACKAGE_$library=ON -DTOVIK_TESTS=ON || status=$?
    [ "$status" -ne 0 ] && said "TOVIK_TESTS=ON, but" ||
        fail "TOVIK_TESTS=ON without $library: status $status, $(cat "$scratch/configure.log")"
done
build="$scratch/without-GTest"

# A maintainer not of the form Name <address> stops the configure and says why; a good one
# passes. Each is given to the same, already configured, folder.
while IFS='|' read -r maintainer verdict; do
    status=0
    configure "$build" -DTOVIK_PACKAGE_MAINTAINER="$maintainer" || status=$?
    if [ "$verdict" = good ]; then
        [ "$status" -eq 0 ] || fail "the maintainer '$maintainer' was refused: $(cat "$scratch/configure.log")"
    else
        [ "$status" -ne 0 ] || fail "the maintainer '$maintainer' was taken"
        said "TOVIK_PACKAGE_MAINTAINER is \"$maintainer\", which is not Name <address>" ||
            fail "the configure refused '$maintainer' without saying why: $(cat "$scratch/configure.log")"
    fi
done <<'TABLE'
kim|bad
Kim <kim>|bad
Kim <kim@localhost>|bad
<kim@example.org>|bad
Kim kim@example.org|bad
Kim <kim@example.org|bad
 Kim <kim@example.org>|bad
Kim, Lee <kim@example.org>|bad
Kim <kim@example.org>, Lee <lee@example.org>|bad
Kim <kim@exa mple.org>|bad
Kim <kim@example.org>|good
José Díaz-Smith <jose.diaz+bbs@mail.example.co.uk>|good
TABLE
# Taken from DEBFULLNAME and DEBEMAIL at the first configure, and checked all the same.
status=0
DEBEMAIL=kim configure "$scratch/from-environment" -DTOVIK_TESTS=OFF || status=$?
[ "$status" -ne 0 ] || fail "DEBEMAIL=kim was taken for the maintainer"
DEBFULLNAME="Kim Lee" DEBEMAIL=kim@example.org configure "$scratch/from-environment-2" -DTOVIK_TESTS=OFF ||
    fail "DEBFULLNAME and DEBEMAIL were refused: $(cat "$scratch/configure.log")"
grep -qxF 'TOVIK_PACKAGE_MAINTAINER:STRING=Kim Lee <kim@example.org>' "$scratch/from-environment-2/CMakeCache.txt" ||
    fail "the maintainer is not taken from DEBFULLNAME and DEBEMAIL"

# The package names the maintainer of the last configure, though nothing was built since.
if command -v dpkg-deb >/dev/null; then
    for maintainer in "$first" "Bob Brown <bob@example.org>"; do
        configure "$build" -DTOVIK_PACKAGE_MAINTAINER="$maintainer" ||
            fail "the configure with '$maintainer' failed: $(cat "$scratch/configure.log")"
        rm -rf "$scratch/out"
        cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
            fail "cpack failed: $(cat "$scratch/cpack.log")"
        package=$(ls "$scratch"/out/tovik_*.deb)
        [ "$(dpkg-deb -f "$package" Maintainer)" = "$maintainer" ] ||
            fail "the package's maintainer is '$(dpkg-deb -f "$package" Maintainer)', not '$maintainer'"
        dpkg-deb --fsys-tarfile "$package" | tar -xOf - ./usr/share/doc/tovik/changelog.gz | gzip -dc |
            grep -qF " -- $maintainer  " || fail "the package's change log is not signed by '$maintainer'"
    done
fi

# Libraries installed later are found by the next configure; with the tests turned off again,
# the list of tests the folder had is gone, so that ctest runs none rather than stale ones.
configure "$build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=OFF ||
    fail "the configure with GoogleTest failed: $(cat "$scratch/configure.log")"
tests_line_is "built (TOVIK_TESTS=AUTO, GoogleTest and libvterm found)"
[ -e "$build/CTestTestfile.cmake" ] || fail "the configure with the tests wrote no list of tests"
configure "$build" -DTOVIK_TESTS=OFF || fail "the configure with TOVIK_TESTS=OFF failed: $(cat "$scratch/configure.log")"
tests_line_is "not built (TOVIK_TESTS=OFF)"
[ ! -e "$build/CTestTestfile.cmake" ] || fail "TOVIK_TESTS=OFF left the list of tests in place"
