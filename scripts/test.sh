#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole test suite from a fresh machine: set-up, the release build and its tests, then the
# same tests built with the address and undefined-behaviour sanitizers. The tests are asked for
# (TOVIK_TESTS=ON), so a library missing stops the configure rather than leaving them out.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc)

cmake --preset release -DTOVIK_TESTS=ON
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

cmake --preset sanitize -DTOVIK_TESTS=ON
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"
