# SPDX-License-Identifier: MIT
# Sourced by the install and package checks: a scratch directory removed at exit; the build
# folder's install_manifest.txt (which every install rewrites) put back as it was found, and any
# install record that a check left in the build folder's install-records/ (one that failed before
# its uninstall) removed. With build empty, no build folder of the suite is touched.
scratch=$(mktemp -d)
mkdir "$scratch/saved"
if [ -n "$build" ]; then
    [ ! -e "$build/install_manifest.txt" ] || cp -p "$build/install_manifest.txt" "$scratch/saved/"
    ls "$build/install-records" >"$scratch/saved/records" 2>/dev/null || true
fi
put_back() {
    if [ -n "$build" ]; then
        if [ -e "$scratch/saved/install_manifest.txt" ]; then
            mv -f "$scratch/saved/install_manifest.txt" "$build/install_manifest.txt"
        else
            rm -f "$build/install_manifest.txt"
        fi
        for record in $(ls "$build/install-records" 2>/dev/null); do
            grep -qxF "$record" "$scratch/saved/records" || rm -f "$build/install-records/$record"
        done
    fi
    rm -rf "$scratch"
}
trap put_back EXIT

# Whether a log of CMake's holds the text, CMake's wrapping of its messages undone.
said() {
    tr '\n' ' ' <"$2" | tr -s ' ' | grep -qF "$1"
}

# What a prefix holds: every path, with its type and mode, and every file's checksum.
snapshot() {
    (cd "$1" && find . -printf '%p %y %m\n' | LC_ALL=C sort && find . -type f -exec md5sum {} + | LC_ALL=C sort)
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs a program in a fresh directory on a three-line caller log, with standard input and output
# redirected, and checks the exit status and the report file it leaves, and that --version names
# the program. In a cross build the program runs under the emulator that TOVIK_EMULATOR names.
check_report_run() {
    program=$1
    run="$scratch/run"
    mkdir "$run"
    printf 'ANN LEE      DALLAS TX  02-14-92 18:51\r\nBOB BROWN    TYLER TX   02-15-92 15:05\r\nLEO PARK     WACO TX    02-14-92 22:24\r\n' >"$run/callers.log"
    status=0
    (cd "$run" && ${TOVIK_EMULATOR:-} "$program" CALLERS.LOG 02-14-92 </dev/null >"$run/screen") || status=$?
    [ "$status" -eq 0 ] || fail "$program exited $status: $(cat "$run/screen")"
    [ -f "$run/Tovik.REP" ] || fail "$program wrote no Tovik.REP"
    cr=$(printf '\r')
    for line in 'ANN LEE      DALLAS TX  02-14-92 18:51' 'LEO PARK     WACO TX    02-14-92 22:24' \
        ' 2 callers on 02-14-92' ' 3 total callers reviewed'; do
        grep -qxF "$line$cr" "$run/Tovik.REP" || fail "Tovik.REP lacks the line '$line'"
    done
    ! grep -qF 'BOB BROWN' "$run/Tovik.REP" || fail "Tovik.REP holds a line of another day"

    version=$(cd "$run" && ${TOVIK_EMULATOR:-} "$program" --version </dev/null) || fail "$program --version failed"
    case $version in
    "Tovik "[0-9]*) ;;
    *) fail "$program --version printed '$version'" ;;
    esac

    status=0
    (cd "$run" && ${TOVIK_EMULATOR:-} "$program" NOSUCH.LOG 02-14-92 </dev/null >"$run/screen") || status=$?
    [ "$status" -eq 255 ] || fail "$program on a missing log exited $status, not 255"
    grep -qF "File not found in module TOVIK01  at address " "$run/screen" ||
        fail "$program on a missing log did not report error 53"
}
