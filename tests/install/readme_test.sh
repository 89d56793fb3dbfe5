#!/bin/sh
# SPDX-License-Identifier: MIT
# The README stays true to the clone: every file it links to or names in a command exists (the
# scripts executable), every preset it names is one, the help it quotes is the program's, and
# every line of the sample run it shows is a line of the program's run on the sample log. In a
# cross build the program runs under the emulator that TOVIK_EMULATOR names.
set -eu
source=$(cd "$1" && pwd)
program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
readme="$source/README.md"
build=
. "$source/tests/install/scratch.sh"

# Links, then paths in the commands (indented lines), that lead into the clone.
sed -n 's/.*](\([^)#]*\)).*/\1/p' "$readme" | grep -v '^[a-z]*:' >"$scratch/paths" || true
grep '^    ' "$readme" | grep -oE '(^|[ `(])(scripts|examples|doc|bench|cmake|completion)/[A-Za-z0-9._/-]*[A-Za-z0-9_]' |
    sed 's/^[ `(]//' >>"$scratch/paths" || true
[ -s "$scratch/paths" ] || fail "no path found in README.md"
while read -r path; do
    [ -e "$source/$path" ] || fail "README.md names $path, which is not in the clone"
    case $path in
    scripts/*) [ -x "$source/$path" ] || fail "README.md runs $path, which is not executable" ;;
    esac
done <"$scratch/paths"
for preset in $(grep -oE -- '--preset [a-z0-9-]+' "$readme" | cut -d ' ' -f 2 | sort -u); do
    grep -q "\"name\": \"$preset\"" "$source/CMakePresets.json" || fail "README.md names the preset $preset, which is not one"
done

# The usage lines quoted are the program's own.
help=$(${TOVIK_EMULATOR:-} "$program" --help </dev/null)
for option in '-h | --help' '-V | --version'; do
    grep -qF -- "tovik $option" "$readme" && echo "$help" | grep -qF -- "$option" ||
        fail "README.md and --help disagree on $option"
done

# The sample run shown: each line of the block after the run-sample command, but the date of the
# run and the elisions, is a line of the run's standard output.
cp "$source/examples/CALLERS.LOG" "$scratch/"
(cd "$scratch" && ${TOVIK_EMULATOR:-} "$program" CALLERS.LOG 02-14-92 </dev/null | tr -d '\r' >"$scratch/screen")
awk '/^    Searching CALLERS.LOG/ { shown = 1 } shown && !/^    / && !/^$/ { exit } shown' "$readme" |
    sed 's/^    //' >"$scratch/shown"
[ -s "$scratch/shown" ] || fail "README.md shows no sample run"
while IFS= read -r line; do
    case $line in
    '' | '...' | 'This report compiled on '* | 'exit status: '*) continue ;;
    esac
    grep -qxF -- "$line" "$scratch/screen" || fail "README.md shows the line '$line', which the sample run does not write"
done <"$scratch/shown"
