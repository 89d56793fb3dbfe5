#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with Clang 14 (libFuzzer with the address and undefined-behaviour
# sanitizers) in build-fuzz/ and runs each of them, side by side, for a bounded time.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]     (default: 60 seconds, every target in fuzz/)
#
# Each target starts from its seeds in fuzz/corpus/TARGET/ and keeps what it finds in
# build-fuzz/corpus/TARGET/, so a later run goes on from there. A failing input is written to
# build-fuzz/artifacts/; replay it with build-fuzz/fuzz/fuzz_TARGET FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
scripts/setup.sh

build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOVIK_FUZZ=ON -DTOVIK_TESTS=OFF -DTOVIK_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for source in fuzz/*_fuzz.cpp; do
        name=$(basename "$source" _fuzz.cpp)
        targets+=("$name")
    done
fi

# Inputs longer than a target can use only slow it down.
max_length() {
    case "$1" in
    count_text) echo 16 ;;
    file_name) echo 400 ;;
    display_model) echo 2048 ;;
    *) echo 8192 ;;
    esac
}

mkdir -p "$build/artifacts" "$build/logs"
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$build/corpus/$target" "fuzz/corpus/$target"
    # A single input that runs for more than 25 seconds is a hang, and fails the target.
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=25 -max_len="$(max_length "$target")" \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$build/corpus/$target" "fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1 &
    pids+=($!)
done

failed=0
for index in "${!targets[@]}"; do
    target=${targets[$index]}
    log="$build/logs/$target.log"
    if wait "${pids[$index]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
        echo "fuzz $target: clean, ${runs:-?} runs in ${seconds} s, ${rate:-?} exec/s"
    else
        failed=1
        echo "fuzz $target: FAILED (log $log)"
        tail -n 40 "$log"
    fi
done
exit "$failed"
