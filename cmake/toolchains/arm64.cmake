# SPDX-License-Identifier: MIT
# Cross build for 64-bit ARM (Debian's arm64) with g++-aarch64-linux-gnu, run under qemu-aarch64-static.
set(tovik_cross_triplet aarch64-linux-gnu)
set(tovik_cross_processor aarch64)
set(tovik_cross_package_architecture arm64)
set(tovik_cross_emulator qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux.cmake)
