# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM with the hardware floating point (Debian's armhf) with
# g++-arm-linux-gnueabihf, run under qemu-arm-static.
set(tovik_cross_triplet arm-linux-gnueabihf)
set(tovik_cross_processor armv7l)
set(tovik_cross_package_architecture armhf)
set(tovik_cross_emulator qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross_linux.cmake)
