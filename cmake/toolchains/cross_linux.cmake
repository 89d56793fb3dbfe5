# SPDX-License-Identifier: MIT
# What the cross builds for Debian's ARM targets share; included by arm64.cmake and armhf.cmake
# after they set tovik_cross_triplet (the GNU triplet of the compilers and of Debian's multiarch
# folders), tovik_cross_processor, tovik_cross_package_architecture and tovik_cross_emulator.
#
# The compilers are Debian's cross compilers (g++-<triplet>); the libraries the tests link
# (GoogleTest, libvterm) come from Debian's multiarch packages of the target architecture
# (libgtest-dev:<arch>, libvterm-dev:<arch>), found under /usr/lib/<triplet>. Programs and tests
# run under the user-mode emulator, which CTest and the test support put before every program of
# the target that they start.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${tovik_cross_processor})
set(CMAKE_LIBRARY_ARCHITECTURE ${tovik_cross_triplet})

set(CMAKE_C_COMPILER ${tovik_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${tovik_cross_triplet}-g++)

find_program(tovik_cross_emulator_path ${tovik_cross_emulator})
if(NOT tovik_cross_emulator_path)
  message(FATAL_ERROR "${tovik_cross_emulator} is not installed (scripts/setup.sh cross installs it)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${tovik_cross_emulator_path})

# Headers and libraries of the target only; programs (the build's own tools) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${tovik_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads the target's .pc files, not the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${tovik_cross_triplet}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The Debian package's architecture.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${tovik_cross_package_architecture} CACHE STRING
    "Architecture of the Debian package")
