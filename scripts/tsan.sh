#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the thread-sanitizer preset (build-tsan/) and runs under it the tests of the reader and
# of the reads ahead (their worker threads), of the decompressing source (the threads of the xz
# decoder), and every run of the program (end to end and on a
# terminal), which reads large logs ahead. A data race or a lock-order inversion fails the test that met it.
#
#   scripts/tsan.sh [CTEST ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

cmake --preset tsan -DTOVIK_TESTS=ON >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs" -R '^(LineReader|ReadAhead|ReadLine|OpenInputFile|Request|BlockScanners|PlatformWaits|RequestSource|ReadAheadOnDisk|DecompressingSource|LogSource)\.' "$@"
ctest --preset tsan -j "$jobs" -L 'e2e|terminal' "$@"
