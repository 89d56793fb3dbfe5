#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that Tovik needs, when missing, with apt-get (through sudo unless
# run as root), then builds the gzip decompressor's static archive (scripts/isal.sh) for each
# architecture built, once.
#
#   scripts/setup.sh build     what building the program needs
#   scripts/setup.sh [all]     that, and what the tests, the fuzz targets and the benchmark need
#   scripts/setup.sh cross     the cross builds for arm64 and armhf and their tests: Debian's cross
#                              compilers, the user-mode emulators, and the tests' libraries of
#                              both architectures (multiarch: arm64 and armhf are added to dpkg)
set -euo pipefail
cd "$(dirname "$0")/.."

# The decompressors that compressed caller logs are read through: zlib, liblzma, libzstd, libbz2,
# and isa-l for gzip, built from Debian's source package by scripts/isal.sh with make, dpkg-source
# (dpkg-dev) and, on x86-64, the assembler nasm.
decompressor_packages=(zlib1g-dev liblzma-dev libzstd-dev libbz2-dev)
isal_build_packages=(make dpkg-dev xz-utils)
[ "$(dpkg --print-architecture)" != amd64 ] || isal_build_packages+=(nasm)
build_packages=(cmake ninja-build g++ "${decompressor_packages[@]}" "${isal_build_packages[@]}")
test_packages=(clang libclang-rt-14-dev clang-format-14 clang-tidy-14 libgtest-dev libvterm-dev pkgconf faketime tzdata mandoc man-db
    time hyperfine ripgrep isal jq file lintian bash-completion bsdextrautils binutils git)

cross_architectures=(arm64 armhf)
cross_packages=(g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static "${isal_build_packages[@]}")
for architecture in "${cross_architectures[@]}"; do
    cross_packages+=("libgtest-dev:$architecture" "libvterm-dev:$architecture" "libstdc++6:$architecture"
        "libfaketime:$architecture")
    for package in "${decompressor_packages[@]}"; do cross_packages+=("$package:$architecture"); done
done

# The triplets (of Debian's multiarch folders) that isa-l is built for.
mode=${1:-all}
case $mode in
build) packages=("${build_packages[@]}") isal_triplets=() ;;
cross) packages=("${cross_packages[@]}") isal_triplets=(aarch64-linux-gnu) ;;
all) packages=("${build_packages[@]}" "${test_packages[@]}") isal_triplets=() ;;
*)
    echo "usage: $0 [build|all|cross]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
install_missing() {
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "$0: these packages are missing and sudo is not installed; as root, run:" >&2
            echo "    apt-get install ${missing[*]}" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    if [ "$mode" = cross ]; then
        for architecture in "${cross_architectures[@]}"; do
            dpkg --print-foreign-architectures | grep -qx "$architecture" ||
                "${sudo[@]}" dpkg --add-architecture "$architecture"
        done
    fi
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}"
}
[ ${#missing[@]} -eq 0 ] || install_missing

# The gzip decompressor, as the user who runs this (into .cache/isal/ of the clone): the build
# machine's own architecture, or arm64 (armhf reads gzip through zlib: scripts/isal.sh says why).
scripts/isal.sh "${isal_triplets[@]}"
