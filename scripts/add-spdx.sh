#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the licence's SPDX line, "SPDX-License-Identifier: MIT", at the top of every file that git
# tracks in this clone and that takes a comment, written as that kind of file writes a comment:
# after the first line when that is a #! line or an editor's -*- mode line, else as the first line.
# A file that has the line already is left as it is, so running this again changes nothing.
#
#   scripts/add-spdx.sh            add the line wherever it is missing
#   scripts/add-spdx.sh --check    change nothing; list every file without the line, and every
#                                  tracked file of a kind this script has no rule for, and fail
#                                  when there is one
#
# Left out: files that cannot take a comment (JSON, YAML), data (logs, fuzz seeds, the expected
# bytes of tests/golden/), the licence itself, the Debian copyright file and change log (formats of their own; the copyright file
# names the licence in its fields), the notice of the others' code linked into the program (installed as it is, holding
# their licences) and doc/screen.svg, which tests/tools/screen_picture writes.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=add
case ${1:-} in
'') ;;
--check) mode=check ;;
*)
    echo "usage: $0 [--check]" >&2
    exit 2
    ;;
esac

identifier='SPDX-License-Identifier: MIT'

# The comment line for a file, or "skip" for a file left out, or "unknown".
comment_for() {
    local path=$1 name=${1##*/} first
    case $path in
    LICENSE | doc/screen.svg | cmake/debian/copyright | cmake/debian/changelog.in) echo skip; return ;;
    examples/* | fuzz/corpus/* | tests/golden/*) echo skip; return ;;
    esac
    case $name in
    *.json | *.yml | *.yaml | .clang-format | .clang-tidy) echo skip ;;
    *.LOG | *.log) echo skip ;;
    *.cpp | *.cc | *.h | *.hpp) echo "// $identifier" ;;
    CMakeLists.txt | *.cmake | *.sh | *.bash | *.py | *.supp | *.toml | .gitignore | .gitattributes | .editorconfig)
        echo "# $identifier" ;;
    lintian-overrides | lintian-overrides-*) echo "# $identifier" ;;
    *.md) echo "<!-- $identifier -->" ;;
    *.[1-9]) echo ".\\\" $identifier" ;;
    *)
        # A script known by its #! line, or by an editor's mode line naming a shell.
        first=$(head -n 1 -- "$path" 2>/dev/null || true)
        if [[ $first == '#!'* || $first == '#'*'-*- shell-script -*-'* ]]; then
            echo "# $identifier"
        else
            echo unknown
        fi
        ;;
    esac
}

# The line number the SPDX line belongs on: 2 after a #! line or a -*- mode line, else 1.
line_for() {
    local first
    first=$(head -n 1 -- "$1" 2>/dev/null || true)
    if [[ $first == '#!'* || $first == *'-*-'*'-*-'* ]]; then echo 2; else echo 1; fi
}

missing=()
unknown=()
added=0
while IFS= read -r -d '' path; do
    [[ -f $path && ! -L $path ]] || continue
    comment=$(comment_for "$path")
    case $comment in
    skip) continue ;;
    unknown)
        unknown+=("$path")
        continue
        ;;
    esac
    # Already there, where it belongs or within the first lines: left as it is.
    if head -n 5 -- "$path" | tr -d '\r' | grep -qxF -- "$comment"; then
        if [ "$mode" = check ]; then
            line=$(line_for "$path")
            [ "$(sed -n "${line}p" -- "$path" | tr -d '\r')" = "$comment" ] || missing+=("$path (not on line $line)")
        fi
        continue
    fi
    if [ "$mode" = check ]; then
        missing+=("$path")
        continue
    fi
    # A file of CR LF lines gets a CR LF line.
    ending=''
    if head -n 1 -- "$path" | grep -q $'\r$'; then ending=$'\r'; fi
    # The text as sed's a and i commands take it: a backslash doubled.
    text=${comment//\\/\\\\}$ending
    if [ ! -s "$path" ]; then
        printf '%s%s\n' "$comment" "$ending" >"$path"
    elif [ "$(line_for "$path")" = 2 ]; then
        sed -i "1a\\
$text" -- "$path"
    else
        sed -i "1i\\
$text" -- "$path"
    fi
    added=$((added + 1))
done < <(git ls-files -z)

if [ "$mode" = add ]; then
    echo "$added files given the SPDX line"
    for path in "${unknown[@]}"; do echo "no rule for $path: left as it is" >&2; done
    exit 0
fi
status=0
for path in "${missing[@]}"; do
    echo "no SPDX line: $path"
    status=1
done
for path in "${unknown[@]}"; do
    echo "no rule for $path: add its kind of comment (or a reason to leave it out) to $0"
    status=1
done
exit "$status"
