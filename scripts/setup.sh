#!/usr/bin/env bash
# Installs the Debian packages that Tovik needs, when missing, with apt-get (through sudo unless
# run as root).
#
#   scripts/setup.sh build     what building the program needs
#   scripts/setup.sh [all]     that, and what the tests, the fuzz targets and the benchmark need
set -euo pipefail

build_packages=(cmake ninja-build g++)
test_packages=(clang libclang-rt-14-dev clang-format-14 clang-tidy-14 libgtest-dev libvterm-dev pkgconf faketime tzdata mandoc man-db
    time hyperfine ripgrep jq dpkg-dev file lintian bash-completion)

case ${1:-all} in
build) packages=("${build_packages[@]}") ;;
all) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
*)
    echo "usage: $0 [build|all]" >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -gt 0 ] || exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "$0: these packages are missing and sudo is not installed; as root, run:" >&2
        echo "    apt-get install ${missing[*]}" >&2
        exit 1
    fi
    sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
