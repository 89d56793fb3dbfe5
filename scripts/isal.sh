#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the gzip decompressor that compressed caller logs are read through: Debian's source
# package of isa-l (libisal), fetched with apt-get from Debian's own archive and checked by
# dpkg-source, built with its own makefile as a static archive of position-independent code, so
# that the program, linked statically, still loads no library at start. Debian ships isa-l only
# as a shared library. Built once for each architecture into .cache/isal/<triplet>/, where
# cmake/compression_libraries.cmake finds it (without it the program reads gzip through zlib):
#
#   .cache/isal/<triplet>/lib/libisal.a          the archive
#   .cache/isal/<triplet>/include/isa-l/*.h      its headers
#   .cache/isal/<triplet>/LICENSE                its licence, installed with the program's notices
#   .cache/isal/<triplet>/version                the Debian version it was built from
#
#   scripts/isal.sh [TRIPLET]...   x86_64-linux-gnu or aarch64-linux-gnu; the build machine's own
#                                  when none is named
#
# Other targets, 32-bit ARM (armhf) among them, read gzip through zlib, and nothing is built for
# them: isa-l has no assembly code for armhf, and its portable C code decompresses at less than half
# zlib's speed (measured on x86-64: bench/README.md).
#
# Needs apt-get, dpkg-source (dpkg-dev), make, the C compiler of each triplet and, for x86-64,
# nasm (scripts/setup.sh installs them). No root is needed: the list of source packages is kept
# in .cache/isal/apt/, apart from the system's.
set -euo pipefail
cd "$(dirname "$0")/.."

# The source package, pinned: its version and the SHA-256 of its .dsc, whose own checksums
# dpkg-source holds the tarballs to. apt-get checks the .dsc against the archive's signed index.
version=2.30.0-5
upstream_version=${version%-*}
dsc=libisal_$version.dsc
dsc_sha256=f0376ddb24f0126641161054002a251ba48b52c2e28fe29cc7b5106e9f0938a8
suite=bookworm

cache=$PWD/.cache/isal
triplets=("$@")
[ ${#triplets[@]} -gt 0 ] || triplets=("$(gcc -dumpmachine | sed 's/-pc-/-/; s/-unknown-/-/')")

# The archive is built from the unpacked source into the triplet's folder; a folder holding the
# pinned version is kept as it is.
build_for() {
    local triplet=$1 target=$cache/$1
    if [ -f "$target/lib/libisal.a" ] && [ "$(cat "$target/version" 2>/dev/null)" = "$version" ]; then
        return
    fi
    local make_settings=(units=igzip DEBUG= "CC=$triplet-gcc" "AR=$triplet-ar")
    case $triplet in
    x86_64-linux-gnu) make_settings+=(host_cpu=x86_64 arch= "CFLAGS_=-Wall -fPIC") ;;
    aarch64-linux-gnu) make_settings+=(host_cpu=aarch64 arch=aarch64 "CFLAGS_aarch64=-Wall -fPIC") ;;
    arm-linux-gnueabihf)
        echo "isa-l for $triplet: not built; gzip is read through zlib there (isa-l's portable C code is slower)"
        return
        ;;
    *)
        echo "isa-l for $triplet: not built (isa-l is built for x86_64-linux-gnu and aarch64-linux-gnu); gzip is read through zlib"
        return
        ;;
    esac
    fetch_source
    local work
    work=$(mktemp -d "$cache/build-$triplet.XXXXXX")
    cp -a "$cache/source/libisal-$upstream_version/." "$work/"
    local started=$SECONDS
    if ! make -C "$work" -f Makefile.unx -j "$(nproc)" "${make_settings[@]}" lib >"$work.log" 2>&1; then
        tail -n 30 "$work.log" >&2
        echo "$0: building isa-l for $triplet failed (the whole output: ${work#"$PWD"/}.log)" >&2
        exit 1
    fi
    rm -rf "$target"
    mkdir -p "$target/lib" "$target/include/isa-l"
    cp "$work/bin/isa-l.a" "$target/lib/libisal.a"
    cp "$work/include/igzip_lib.h" "$work/include/crc.h" "$target/include/isa-l/"
    cp "$work/LICENSE" "$target/LICENSE"
    echo "$version" >"$target/version"
    rm -rf "$work" "$work.log"
    echo "isa-l $version for $triplet: built in ${target#"$PWD"/} in $((SECONDS - started)) s"
}

# The source package, fetched and unpacked once.
fetch_source() {
    local source=$cache/source
    [ -f "$source/libisal-$upstream_version/Makefile.unx" ] && return
    rm -rf "$source" "$cache/apt"
    mkdir -p "$source" "$cache/apt/sources" "$cache/apt/lists/partial"
    cat >"$cache/apt/sources/debian-source.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    local apt=(apt-get -q -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$cache/apt/sources"
        -o "Dir::State::Lists=$cache/apt/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
    # As root apt-get downloads as its own user, who cannot write into the clone.
    [ "$(id -u)" -ne 0 ] || apt+=(-o "APT::Sandbox::User=root")
    "${apt[@]}" update >/dev/null
    (cd "$source" && "${apt[@]}" source --download-only "libisal=$version" >/dev/null)
    echo "$dsc_sha256  $dsc" | (cd "$source" && sha256sum --check --quiet)
    # dpkg-source verifies every tarball against the .dsc's checksums and fails on a mismatch. The
    # .dsc's own signature is the maintainer's, whose key is not installed: it was checked by apt
    # through the archive's signed index instead, and dpkg-source only warns of it.
    if ! (cd "$source" && dpkg-source -x "$dsc" "libisal-$upstream_version") >"$source/unpack.log" 2>&1; then
        cat "$source/unpack.log" >&2
        exit 1
    fi
    [ -f "$source/libisal-$upstream_version/Makefile.unx" ] || {
        echo "$0: unpacking $dsc failed" >&2
        exit 1
    }
}

mkdir -p "$cache"
for triplet in "${triplets[@]}"; do
    build_for "$triplet"
done
