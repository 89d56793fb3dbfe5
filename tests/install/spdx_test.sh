#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The licence's SPDX lines.
#
#   spdx_test.sh SOURCE lines     every tracked file that takes a comment has its line
#                                 (scripts/add-spdx.sh --check on the clone itself)
#   spdx_test.sh SOURCE script    scripts/add-spdx.sh on a copy of the tracked files, with a few
#                                 files of the awkward kinds added: each file it changes gains the
#                                 one line in its own comment form and nothing else, #! lines and
#                                 modes stay, the files that take no comment are left alone, the
#                                 check passes on the result, and a second run changes nothing
set -eu
source=$(cd "$1" && pwd)
what=$2
command -v git >/dev/null || { echo "git is not installed"; exit 77; }
git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "$source is not a git clone"; exit 77; }

if [ "$what" = lines ]; then
    exec "$source/scripts/add-spdx.sh" --check
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
copy="$scratch/copy"
mkdir "$copy"
(cd "$source" && git ls-files -z | while IFS= read -r -d '' path; do
    [ -f "$path" ] || continue
    mkdir -p "$copy/$(dirname "$path")"
    cp -p "$path" "$copy/$path"
done)
# The script as it stands in the clone, committed or not.
cp -p "$source/scripts/add-spdx.sh" "$copy/scripts/add-spdx.sh"
cd "$copy"
printf '#!/bin/sh\r\necho one\r\n' >crlf.sh
chmod 755 crlf.sh
: >empty.h
printf '.Dd January 1, 2026\n.Dt PAGE 7\n' >page.7
printf '{ "a": 1 }\n' >settings.json
printf 'no final newline' >last.cmake
git init -q
git add -A
git -c user.name=test -c user.email=test@example.org commit -qm copy

run() {
    scripts/add-spdx.sh "$@" >"$scratch/out" 2>&1
}
run --check && fail "--check passed on files without the line"
run || fail "add-spdx.sh failed: $(cat "$scratch/out")"
run --check || fail "--check after add-spdx.sh: $(cat "$scratch/out")"

# Each changed file gains one line and loses none, and no mode changes.
git diff --numstat >"$scratch/numstat"
[ -s "$scratch/numstat" ] || fail "add-spdx.sh changed nothing"
awk '$1 != 1 || $2 != 0 { print; bad = 1 } END { exit bad }' "$scratch/numstat" >"$scratch/bad" ||
    fail "files changed by more than one added line: $(cat "$scratch/bad")"
! git diff --summary | grep -q 'mode change' || fail "modes changed: $(git diff --summary)"
git diff >"$scratch/first.diff"

expect_line() {
    local path=$1 number=$2 text=$3
    [ "$(sed -n "${number}p" "$path")" = "$text" ] || fail "$path line $number: '$(sed -n "${number}p" "$path")', not '$text'"
}
expect_line src/main.cpp 1 '// SPDX-License-Identifier: MIT'
expect_line CMakeLists.txt 1 '# SPDX-License-Identifier: MIT'
expect_line scripts/test.sh 1 '#!/usr/bin/env bash'
expect_line scripts/test.sh 2 '# SPDX-License-Identifier: MIT'
expect_line completion/tovik 2 '# SPDX-License-Identifier: MIT'
expect_line doc/tovik.1 1 '.\" SPDX-License-Identifier: MIT'
expect_line page.7 1 '.\" SPDX-License-Identifier: MIT'
expect_line README.md 1 '<!-- SPDX-License-Identifier: MIT -->'
expect_line crlf.sh 2 $'# SPDX-License-Identifier: MIT\r'
expect_line empty.h 1 '// SPDX-License-Identifier: MIT'
expect_line last.cmake 2 'no final newline'
[ "$(tail -c 1 last.cmake)" = e ] || fail "last.cmake was given a final newline"
for path in CMakePresets.json settings.json examples/CALLERS.LOG LICENSE doc/screen.svg cmake/debian/copyright; do
    git diff --quiet -- "$path" || fail "$path, which takes no SPDX line, was changed"
done

run || fail "the second add-spdx.sh failed: $(cat "$scratch/out")"
git diff >"$scratch/second.diff"
cmp -s "$scratch/first.diff" "$scratch/second.diff" || fail "a second run changed more: $(diff "$scratch/first.diff" "$scratch/second.diff")"

# A tracked file of a kind without a rule fails the check, by name.
echo 'text' >notes.xyz
git add notes.xyz
run --check && fail "--check passed with notes.xyz, a kind of file it has no rule for"
grep -q 'no rule for notes.xyz' "$scratch/out" || fail "--check did not name notes.xyz: $(cat "$scratch/out")"
exit 0
