#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes doc/screen.svg, the README's picture of a run on the screen, again: the release build's
# screen_picture runs build/tovik on examples/CALLERS.LOG on an 80 by 25 pseudo-terminal at a
# fixed date and draws what the terminal emulator shows. The test suite checks that the committed
# picture is still the one this makes.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release -DTOVIK_TESTS=ON >/dev/null
cmake --build --preset release --target tovik screen_picture -j "$(nproc)" >/dev/null
build/tests/tools/screen_picture doc/screen.svg
echo "doc/screen.svg made again"
