#!/usr/bin/env bash
# Times tovik on generated caller logs beside grep -F, rg -F, wc -l and cat (and dd bs=512 where
# every line matches), all with the log in the page cache and their output to /dev/null, and
# measures tovik's peak resident memory. Run from anywhere in a clone:
#
#   bench/run.sh
#
# TOVIK_BENCH_RUNS (default 10) sets the timed runs per command; TOVIK_BENCH_SIZE (default
# 1073741824) the size of the large typical log. The logs are written to a temporary directory
# that is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${TOVIK_BENCH_RUNS:-10}
large=${TOVIK_BENCH_SIZE:-1073741824}
small=16777216
hard=268435456

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
tovik=$PWD/build/tovik

work=$(mktemp -d "${TMPDIR:-/tmp}/tovik-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 -o "$work/generate_log" bench/generate_log.cpp

echo "Generating logs in $work ..."
"$work/generate_log" typical "$small" >"$work/SMALL.LOG"
"$work/generate_log" typical "$large" >"$work/TYPICAL.LOG"
"$work/generate_log" every "$hard" >"$work/EVERY.LOG"
"$work/generate_log" long "$hard" >"$work/LONG.LOG"
"$work/generate_log" cr "$hard" >"$work/CR.LOG"

# tovik runs in a fresh directory beside the logs and names them as ../NAME.LOG: the names the
# tool takes are DOS names, which a temporary directory's own name need not be.
run_dir=$work/run
summary=$work/summary
: >"$summary"

size_of() { echo "$(($(stat -c %s "$1") / 1048576)) MiB"; }

# bench NAME LOG DATE [dd]: hyperfine over the commands, then the medians and the ratios.
bench() {
    local name=$1 log=$2 date=$3 with_dd=${4:-}
    local commands=(
        -n tovik "cd '$run_dir' && '$tovik' ../$(basename "$log") $date"
        -n "grep -F" "grep -F $date '$log'"
        -n "rg -F" "rg -F $date '$log'"
        -n "wc -l" "wc -l '$log'"
        -n cat "cat '$log'"
    )
    if [ -n "$with_dd" ]; then
        commands+=(-n "dd bs=512" "dd if='$log' of='$run_dir/OUT' bs=512 status=none")
    fi
    echo
    echo "== $name: $(size_of "$log"), tovik ../$(basename "$log") $date"
    # tovik must succeed; grep and rg end with status 1 where no line matches.
    rm -rf "$run_dir" && mkdir "$run_dir"
    (cd "$run_dir" && "$tovik" "../$(basename "$log")" "$date" >/dev/null) || {
        echo "tovik failed on $log" >&2
        exit 1
    }
    if ! hyperfine --style basic --warmup 3 --runs "$runs" --output null --ignore-failure \
        --prepare "rm -rf '$run_dir' && mkdir '$run_dir'" \
        --export-csv "$work/$name.csv" "${commands[@]}" >"$work/hyperfine.out" 2>&1; then
        cat "$work/hyperfine.out" >&2
        exit 1
    fi
    awk -F, -v name="$name" -v out="$summary" '
        NR == 1 { next }
        { command[NR] = $1; median[NR] = $4 }
        $1 == "tovik" { mine = $4 }
        END {
            for (i = 2; i <= NR; i++) {
                line = sprintf("  %-10s median %8.1f ms", command[i], median[i] * 1000)
                if (command[i] != "tovik") line = line sprintf("   tovik/%s = %.2f", command[i], mine / median[i])
                print line
                print name "," command[i] "," median[i] >> out
            }
        }' "$work/$name.csv"
}

# peak_rss LOG DATE: tovik's peak resident memory in KiB.
peak_rss() {
    rm -rf "$run_dir" && mkdir "$run_dir"
    (cd "$run_dir" && /usr/bin/time -f %M -o "$work/rss" "$tovik" "../$(basename "$1")" "$2" >/dev/null)
    cat "$work/rss"
}

# The typical date is the log's last day: the report a sysop runs for the day just ended. GNU
# grep stops at its first match when its output is /dev/null, so with this date it, too, reads
# the whole log.
bench "typical 16 MiB" "$work/SMALL.LOG" 12-31-92
bench "typical" "$work/TYPICAL.LOG" 12-31-92
bench "every line matches" "$work/EVERY.LOG" 02-14-91 dd
bench "20,000-byte lines" "$work/LONG.LOG" 02-14-91
bench "nothing but CR" "$work/CR.LOG" 02-14-91

small_rss=$(peak_rss "$work/SMALL.LOG" 12-31-92)
large_rss=$(peak_rss "$work/TYPICAL.LOG" 12-31-92)
echo
echo "== peak resident memory of tovik (GNU time %M)"
echo "  $(size_of "$work/SMALL.LOG") log: $small_rss KiB; $(size_of "$work/TYPICAL.LOG") log: $large_rss KiB"

median_of() { awk -F, -v name="$1" -v command="$2" '$1 == name && $2 == command { print $3 }' "$summary"; }
check() {  # check TEXT HOLDS
    if [ "$2" = 1 ]; then echo "  holds:  $1"; else echo "  misses: $1"; fi
}
t=$(median_of typical tovik)
every=$(median_of "every line matches" tovik)
echo
echo "== targets (typical log of $(size_of "$work/TYPICAL.LOG"), medians of the same run)"
check "tovik <= 0.25 x grep -F" "$(awk -v a="$t" -v b="$(median_of typical "grep -F")" 'BEGIN { print (a <= 0.25 * b) }')"
check "tovik <= wc -l" "$(awk -v a="$t" -v b="$(median_of typical "wc -l")" 'BEGIN { print (a <= b) }')"
check "tovik <= 1.5 x rg -F" "$(awk -v a="$t" -v b="$(median_of typical "rg -F")" 'BEGIN { print (a <= 1.5 * b) }')"
check "every line matching: tovik <= 1.25 x dd bs=512" \
    "$(awk -v a="$every" -v b="$(median_of "every line matches" "dd bs=512")" 'BEGIN { print (a <= 1.25 * b) }')"
check "peak resident memory <= 8 MiB" "$(awk -v a="$large_rss" -v b="$small_rss" 'BEGIN { print (a <= 8192 && b <= 8192) }')"
check "less than 1 MiB more on the large log than on the 16 MiB one" \
    "$(awk -v a="$large_rss" -v b="$small_rss" 'BEGIN { print (a - b < 1024) }')"
