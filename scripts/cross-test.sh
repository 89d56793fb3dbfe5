#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The cross builds for 64-bit ARM (arm64) and 32-bit ARM (armhf) with Debian's cross compilers, and
# the whole test suite of each under the user-mode emulator (qemu-aarch64-static, qemu-arm-static),
# after installing what they need (scripts/setup.sh cross).
#
#   scripts/cross-test.sh [arm64|armhf]...   the targets named, both when none is
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh cross
jobs=$(nproc)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(arm64 armhf)
for target in "${targets[@]}"; do
    case $target in
    arm64 | armhf) ;;
    *)
        echo "usage: $0 [arm64|armhf]..." >&2
        exit 2
        ;;
    esac
    cmake --preset "$target" -DTOVIK_TESTS=ON
    cmake --build --preset "$target" -j "$jobs"
    ctest --preset "$target" -j "$jobs"
done
