#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the C++ sources: their format against .clang-format (clang-format --dry-run -Werror on
# every tracked .cpp and .h file) and the checks of .clang-tidy over the compile database of a
# Clang 14 build configured in build-lint/ (nothing is built).
#
#   scripts/lint.sh            both checks
#   TOVIK_LINT_FORMAT=0 scripts/lint.sh    clang-tidy alone, for a tree not yet formatted
#
# Fails, listing what it found, when either check does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

status=0
mapfile -t sources < <(git ls-files '*.cpp' '*.h')

if [ "${TOVIK_LINT_FORMAT:-1}" != 0 ]; then
    if clang-format-14 --dry-run -Werror "${sources[@]}"; then
        echo "lint: format clean (${#sources[@]} files)"
    else
        echo "lint: files differ from .clang-format (clang-format-14 -i FILE shows how)" >&2
        status=1
    fi
fi

build=build-lint
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The files of the compile database that are the project's own, and every header of the project they include: the layers
# include through src/ itself, so each header is checked under its own path.
own="^$PWD/(src|tests|fuzz|bench)/"
if run-clang-tidy-14 -p "$build" -j "$(nproc)" -quiet -header-filter="$own" "$own" >"$build/clang-tidy.log" 2>&1 &&
    ! grep -qE '(warning|error): ' "$build/clang-tidy.log"; then
    echo "lint: clang-tidy clean"
else
    grep -E -A3 '(warning|error): ' "$build/clang-tidy.log" >&2 || tail -n 40 "$build/clang-tidy.log" >&2
    echo "lint: clang-tidy found the above (full log: $build/clang-tidy.log)" >&2
    status=1
fi
exit "$status"
