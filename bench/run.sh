#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times tovik beside grep -F, rg -F, wc -l, cat, dd and the floors (bench/floor.cpp: as many threads
# as tovik runs, every byte compared with CR once, the log mapped or copied out of the page cache
# in 256 KiB chunks; bench/count.cpp: the count alone on one thread) on generated caller logs and on
# the bundled sample log, every command's output through a pipe and every log in the page cache,
# the 1 GiB and 16 MiB typical logs once more on two processors (taskset); measures
# tovik's peak resident memory on each log; prints the goals with their ratios and whether they
# hold. Run from anywhere in a clone:
#
#   bench/run.sh
#
# TOVIK_BENCH_RUNS (default 10) sets the timed runs per command on the generated logs but the
# 16 MiB one, TOVIK_BENCH_SMALL_RUNS (default 200) those on the 16 MiB log, whose few milliseconds
# a busy machine shifts run by run, TOVIK_BENCH_SAMPLE_RUNS (default 1000) those on the sample log, TOVIK_BENCH_SIZE (default
# 1073741824) the size of the large typical log; TOVIK_BENCH_ONLY=compressed runs the rows of the
# compressed logs (the 256 MiB typical log in each format against its decompressor and rg -z) and
# the sample log's alone; TOVIK_BENCH_GZIP_ZLIB=1 builds the program a second time with zlib as its
# gzip decoder (in build-bench-zlib/) and times it in the gzip row beside the one released;
# TOVIK_BENCH_ONLY=lf runs those of the line ends alone (the large typical log beside the same lines
# ended by LF alone, in one hyperfine run, and the count alone of each).
# The logs are written to a temporary directory that is removed at the end. See bench/README.md for
# the method.
#
# A goal that does not hold is printed as NO; the script fails only when a command fails.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${TOVIK_BENCH_RUNS:-10}
small_runs=${TOVIK_BENCH_SMALL_RUNS:-200}
sample_runs=${TOVIK_BENCH_SAMPLE_RUNS:-1000}
large=${TOVIK_BENCH_SIZE:-1073741824}
small=16777216
hard=268435456
only=${TOVIK_BENCH_ONLY:-}

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
tovik=$PWD/build/tovik
tovik_zlib=
if [ "${TOVIK_BENCH_GZIP_ZLIB:-0}" = 1 ]; then
    cmake -S . -B build-bench-zlib -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIK_TESTS=OFF -DTOVIK_GZIP_DECODER=zlib >/dev/null
    cmake --build build-bench-zlib -j "$(nproc)" --target tovik >/dev/null
    tovik_zlib=$PWD/build-bench-zlib/tovik
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tovik-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
c++ -O2 -std=c++20 -o "$work/generate_log" bench/generate_log.cpp
c++ -O3 -march=native -std=c++20 -pthread -o "$work/floor" bench/floor.cpp
floor=$work/floor
# The count alone: the block scans as the program runs them (their object in the release build's
# library, the flags the same), the compare as the floor.
c++ -O3 -march=native -std=c++20 -Isrc -o "$work/count" bench/count.cpp build/libtovik_lines.a \
    build/libtovik_platform.a build/libtovik_errors.a

echo "Generating logs in $work ..."
cp examples/CALLERS.LOG "$work/CALLERS.LOG"
"$work/generate_log" typical "$small" >"$work/SMALL.LOG"
if [ "$only" != compressed ]; then
    "$work/generate_log" typical "$large" >"$work/TYPICAL.LOG"
    "$work/generate_log" lf "$large" >"$work/LF.LOG"
    "$work/generate_log" lf "$small" >"$work/SMALLLF.LOG"
fi
if [ -z "$only" ]; then
    "$work/generate_log" every "$hard" >"$work/EVERY.LOG"
    "$work/generate_log" long "$hard" >"$work/LONG.LOG"
    "$work/generate_log" cr "$hard" >"$work/CR.LOG"
fi
# The 256 MiB typical log compressed as logrotate and the formats' programs leave it, at their
# default levels; xz on every processor, which writes a file of many blocks.
if [ "$only" != lf ]; then
"$work/generate_log" typical "$hard" >"$work/T256.LOG"
gzip -c "$work/T256.LOG" >"$work/T256.GZ"
ln -s T256.GZ "$work/t256.gz"
xz -c -T0 "$work/T256.LOG" >"$work/T256.XZ"
zstd -q -c "$work/T256.LOG" >"$work/T256.ZST"
bzip2 -c "$work/T256.LOG" >"$work/T256.BZ2"
fi

echo
echo "== machine and tools"
echo "  $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores, Linux $(uname -r)"
echo "  $(hyperfine --version); $(grep --version | head -1); $(rg --version | head -1); $(wc --version | head -1)"
echo "  $(gzip --version | head -1); igzip $(igzip --version 2>&1 | head -1 | grep -oE '[0-9][0-9.]*' | head -1); zstd $(zstd --version | grep -oE '[0-9]+\.[0-9.]+' | head -1); $(xz --version | head -1); bzip2 $(bzip2 --help 2>&1 | head -1 | grep -oE '[0-9]+\.[0-9.]+' | head -1)"
echo "  tovik: $(file -b "$tovik" | grep -oE '(static-pie|statically|dynamically) linked')"
echo "  load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

# The threads tovik runs on a log of the size with the processors: the run's own, and a worker
# for each 4 MiB, at most one for each processor beside the run's and at most 8 (machine_workers).
threads_for() {
    local bytes=$1 processors=$2 workers
    workers=$((bytes / 4194304))
    [ "$workers" -lt 1 ] && workers=1
    [ "$workers" -gt 8 ] && workers=8
    [ "$workers" -gt $((processors - 1)) ] && workers=$((processors - 1))
    [ "$bytes" -lt 16777216 ] && workers=0
    echo $((workers + 1))
}
# The two processors of the rows on two processors: the last two.
pair="$(($(nproc) - 2)),$(($(nproc) - 1))"

# Every command runs in this directory, with no shell between hyperfine and it, and names the
# logs as ../NAME.LOG: the names tovik takes are DOS names, which a temporary directory's own
# name need not be. Before each run the files written by the one before are removed, so that
# tovik always creates its report file and dd its output file afresh.
run_dir=$work/run
mkdir "$run_dir"
summary=$work/summary
: >"$summary"

size_of() {
    local bytes
    bytes=$(stat -c %s "$1")
    if [ "$bytes" -ge 1073741824 ] && [ $((bytes % 1073741824)) -eq 0 ]; then
        echo "$((bytes / 1073741824)) GiB"
    elif [ "$bytes" -ge 1048576 ]; then
        echo "$((bytes / 1048576)) MiB"
    else
        echo "$(wc -l <"$1") lines"
    fi
}

# bench KEY LOG DATE RUNS WARMUP COMMAND...: one hyperfine run over tovik and the named commands
# (grep, rg, wc, cat, dd-1M, dd-512, dd-both), then each median and tovik's ratio to it. Every
# command's output goes through a pipe, or where bench_output=null is set, to /dev/null.
bench() {
    local key=$1 log=$2 date=$3 timed_runs=$4 warmup=$5
    shift 5
    local name
    name=$(basename "$log")
    local commands=(-n tovik "'$tovik' ../$name $date")
    for command in "$@"; do
        case $command in
        grep) commands+=(-n "grep -F" "grep -F $date ../$name") ;;
        rg) commands+=(-n "rg -F" "rg -F $date ../$name") ;;
        wc) commands+=(-n "wc -l" "wc -l ../$name") ;;
        cat) commands+=(-n cat "cat ../$name") ;;
        dd-1M) commands+=(-n "dd bs=1M" "dd if=../$name of=/dev/null bs=1M status=none") ;;
        dd-512) commands+=(-n "dd bs=512" "dd if=../$name of=OUT bs=512 status=none") ;;
        dd-both) commands+=(-n "dd 512+pipe"
            "sh -c 'dd if=../$name of=OUT bs=512 status=none && dd if=../$name bs=64K status=none'") ;;
        # The same lines ended by LF alone, a log of the same size.
        lf-log) commands+=(-n "tovik LF log" "'$tovik' ../LF.LOG $date") ;;
        floor) commands+=(-n floor "'$floor' ../$name $(threads_for "$(stat -c %s "$log")" "${bench_processors:-$(nproc)}")") ;;
        copy-floor) commands+=(-n "copy floor" "'$floor' ../$name $(threads_for "$(stat -c %s "$log")" "${bench_processors:-$(nproc)}") copy") ;;
        # rg -z knows a compressed file by its name's extension, in small letters.
        rg-z) commands+=(-n "rg -z -F" "rg -z -F $date ../${name,,}") ;;
        igzip) commands+=(-n "igzip -dc" "igzip -dc ../$name") ;;
        gzip) commands+=(-n "gzip -dc" "gzip -dc ../$name") ;;
        zstd) commands+=(-n "zstd -dc" "zstd -q -dc ../$name") ;;
        xz) commands+=(-n "xz -dc -T0" "xz -dc -T0 ../$name") ;;
        bzip2) commands+=(-n "bzip2 -dc" "bzip2 -dc ../$name") ;;
        tovik-zlib) [ -z "$tovik_zlib" ] || commands+=(-n "tovik, zlib" "'$tovik_zlib' ../$name $date") ;;
        *) echo "unknown command $command" >&2 && exit 1 ;;
        esac
    done
    echo
    echo "== $key: $(size_of "$log"), tovik ../$name $date${bench_cpus:+, on processors $bench_cpus (taskset)}"
    local pinned=()
    [ -n "${bench_cpus:-}" ] && pinned=(taskset -c "$bench_cpus")
    # Failures are looked at below, command by command: grep and rg end with status 1 where no
    # line holds the date, and that is no failure.
    if ! (cd "$run_dir" && "${pinned[@]}" hyperfine -N --style basic --output="${bench_output:-pipe}" --warmup "$warmup" --runs "$timed_runs" \
        --ignore-failure --prepare "rm -f Tovik.REP OUT" --export-json "$work/$key.json" "${commands[@]}") \
        >"$work/hyperfine.out" 2>&1; then
        cat "$work/hyperfine.out" >&2
        exit 1
    fi
    rm -f "$run_dir/Tovik.REP" "$run_dir/OUT"
    jq -r '.results[] | [.command, .median, (.exit_codes | unique | map(tostring) | join(","))] | @tsv' \
        "$work/$key.json" >"$work/$key.tsv"
    awk -F'\t' -v key="$key" -v out="$summary" '
        $1 == "tovik" { mine = $2 }
        { command[NR] = $1; median[NR] = $2; codes[NR] = $3 }
        END {
            failed = 0
            for (i = 1; i <= NR; i++) {
                allowed = (command[i] == "grep -F" || command[i] == "rg -F") ? "^(0|1|0,1)$" : "^0$"
                if (codes[i] !~ allowed) {
                    printf "%s on %s ended with status %s\n", command[i], key, codes[i] > "/dev/stderr"
                    failed = 1
                }
                line = sprintf("  %-12s median %10.2f ms", command[i], median[i] * 1000)
                if (command[i] != "tovik") line = line sprintf("   tovik/%s = %.2f", command[i], mine / median[i])
                print line
                print key "\t" command[i] "\t" median[i] >> out
            }
            exit failed
        }' "$work/$key.tsv"
}

# peak_rss LOG DATE: tovik's peak resident memory in KiB, its screen lines to a pipe.
peak_rss() {
    rm -f "$run_dir/Tovik.REP"
    (cd "$run_dir" && /usr/bin/time -f %M -o "$work/rss" "$tovik" "../$(basename "$1")" "$2" | cat >/dev/null)
    rm -f "$run_dir/Tovik.REP"
    cat "$work/rss"
}

# The date searched in the typical logs is their last day: the report a sysop runs for the day
# just ended. Every command's output goes through a pipe that hyperfine reads: with its output on
# /dev/null, GNU grep would stop at its first match.
# The count alone on one thread against the floor's compare, in ms per GiB, on the CR LF log and
# on the LF log.
count_alone() {
    read -r count_ms compare_ms r_count count_scan _ < <(taskset -c "${pair%%,*}" "$work/count" "$work/SMALL.LOG" 12-31-92)
    read -r lf_count_ms _ r_lf_count _ < <(taskset -c "${pair%%,*}" "$work/count" "$work/SMALLLF.LOG" 12-31-92 lf)
    echo
    echo "== the count alone, one thread, requests in the cache: $count_ms ms per GiB ($count_scan) against the floor's compare $compare_ms ms; LF log $lf_count_ms ms ($r_lf_count)"
}
lf_goals() {
    r_lf=$(awk -v a="$(median_of typical "tovik LF log")" -v b="$(median_of typical tovik)" 'BEGIN { printf "%.2f", a / b }')
    goal "$(size_of "$work/TYPICAL.LOG") typical log with LF line ends: tovik <= 1.05 x the CR LF log" "$r_lf" 1.05 "$r_lf"
}
if [ "$only" = lf ]; then
bench typical "$work/TYPICAL.LOG" 12-31-92 "$runs" 3 lf-log
fi
[ "$only" != lf ] && bench sample "$work/CALLERS.LOG" 02-14-92 "$sample_runs" 100 wc grep
if [ -z "$only" ]; then
bench "typical 16 MiB" "$work/SMALL.LOG" 12-31-92 "$small_runs" 10 grep rg wc cat dd-1M floor copy-floor
bench typical "$work/TYPICAL.LOG" 12-31-92 "$runs" 3 grep rg wc cat dd-1M floor copy-floor lf-log
# A report for a day in the middle of the log: the reads ahead wait through the day's lines and
# read ahead again after them.
bench "typical, a day in the middle" "$work/TYPICAL.LOG" 07-01-91 "$runs" 3 rg
# The same on two processors, where tovik runs one worker beside the run and rg its own threads
# for two, against the floor on two threads.
bench_cpus=$pair bench_processors=2 bench "typical 16 MiB, 2 processors" "$work/SMALL.LOG" 12-31-92 "$small_runs" 10 rg floor
bench_cpus=$pair bench_processors=2 bench "typical, 2 processors" "$work/TYPICAL.LOG" 12-31-92 "$runs" 3 rg dd-1M floor copy-floor
# Where every line matches, tovik writes the report file (the log's bytes and a few more) in
# 512-byte writes and its screen lines, the same bytes again, through the pipe in writes of up to
# 64 KiB. "dd bs=512" writes the log to a file beside the report in 512-byte writes, and nothing
# to the pipe; "dd 512+pipe" writes the same bytes as tovik: that file, then the log again to
# the pipe in 64 KiB writes. The goal is measured against the latter.
bench "every line matches" "$work/EVERY.LOG" 02-14-91 "$runs" 3 grep rg wc cat dd-1M dd-512 dd-both
# The same with the screen lines to /dev/null, where tovik's writes are only those of the report
# file, beside dd writing the log's bytes to a file in the same 512-byte writes: the goal.
bench_output=null bench "every line matches, screen to the null device" "$work/EVERY.LOG" 02-14-91 "$runs" 3 dd-512
bench "20,000-byte lines" "$work/LONG.LOG" 02-14-91 "$runs" 3 grep rg wc cat dd-1M
bench "nothing but CR" "$work/CR.LOG" 02-14-91 "$runs" 3 grep rg wc cat dd-1M
fi
# A compressed log against its format's decompressor alone, its output through the same pipe, and
# gzip also against rg -z, which decompresses and searches.
if [ "$only" != lf ]; then
bench "typical 256 MiB, gzip" "$work/T256.GZ" 12-31-92 "$runs" 1 rg-z igzip gzip tovik-zlib
bench "typical 256 MiB, zstd" "$work/T256.ZST" 12-31-92 "$runs" 1 zstd
bench "typical 256 MiB, xz" "$work/T256.XZ" 12-31-92 "$runs" 1 xz
bench "typical 256 MiB, bzip2" "$work/T256.BZ2" 12-31-92 "$((runs < 5 ? runs : 5))" 1 bzip2
fi

echo
echo "== peak resident memory of tovik (GNU time %M), screen lines to a pipe"
rss=$work/rss.tsv
: >"$rss"
entries=("CALLERS.LOG 02-14-92" "SMALL.LOG 12-31-92")
[ "$only" != compressed ] && entries+=("TYPICAL.LOG 12-31-92" "LF.LOG 12-31-92")
[ -z "$only" ] && entries+=("T256.LOG 12-31-92" "EVERY.LOG 02-14-91" "LONG.LOG 02-14-91" "CR.LOG 02-14-91")
[ "$only" != lf ] && entries+=("T256.GZ 12-31-92" "T256.ZST 12-31-92" "T256.XZ 12-31-92" "T256.BZ2 12-31-92")
for entry in "${entries[@]}"; do
    read -r log date <<<"$entry"
    kib=$(peak_rss "$work/$log" "$date")
    printf '  %-12s %-10s %6d KiB\n' "$log" "$(size_of "$work/$log")" "$kib"
    printf '%s\t%s\n' "$log" "$kib" >>"$rss"
done

median_of() { awk -F'\t' -v key="$1" -v command="$2" '$1 == key && $2 == command { print $3 }' "$summary"; }
rss_of() { awk -F"\t" -v name="$1" '$1 == name { print $2 }' "$rss"; }
# goal TEXT VALUE LIMIT SHOWN: the goal holds when VALUE <= LIMIT.
goal() {
    awk -v text="$1" -v value="$2" -v limit="$3" -v shown="$4" 'BEGIN {
        printf "  %-72s %12s   %s\n", text, shown, (value <= limit ? "yes" : "NO")
    }'
}
ratio() { awk -v a="$(median_of "$1" tovik)" -v b="$(median_of "$1" "$2")" 'BEGIN { printf "%.2f", a / b }'; }
# ratio2 KEY A B: A's median over B's.
ratio2() { awk -v a="$(median_of "$1" "$2")" -v b="$(median_of "$1" "$3")" 'BEGIN { printf "%.2f", a / b }'; }

if [ "$only" = lf ]; then
    count_alone
    echo
    echo "== goals (medians of this run; ratio: tovik's time over the other's)"
    printf '  %-72s %12s   %s\n' goal "ratio/value" holds
    lf_goals
    goal "the count alone, one thread: <= 1.3 x the floor's compare" "$r_count" 1.3 "$r_count"
    echo "  load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi

r_gzip_rg=$(ratio "typical 256 MiB, gzip" "rg -z -F")
r_gzip=$(ratio "typical 256 MiB, gzip" "igzip -dc")
r_gzip_zlib=$(ratio "typical 256 MiB, gzip" "gzip -dc")
r_zstd=$(ratio "typical 256 MiB, zstd" "zstd -dc")
r_xz=$(ratio "typical 256 MiB, xz" "xz -dc -T0")
r_bzip2=$(ratio "typical 256 MiB, bzip2" "bzip2 -dc")
compressed_goals() {
    goal "256 MiB typical log, gzip: tovik <= 0.3 x rg -z -F" "$r_gzip_rg" 0.3 "$r_gzip_rg"
    goal "256 MiB typical log, gzip: tovik <= 1.2 x igzip -dc" "$r_gzip" 1.2 "$r_gzip"
    goal "256 MiB typical log, zstd: tovik <= 1.2 x zstd -dc" "$r_zstd" 1.2 "$r_zstd"
    goal "256 MiB typical log, xz of $(xz --robot -l "$work/T256.XZ" | awk '$1 == "totals" { print $3 }') blocks: tovik <= 1.2 x xz -dc -T0" "$r_xz" 1.2 "$r_xz"
    goal "256 MiB typical log, bzip2: tovik <= 1.2 x bzip2 -dc" "$r_bzip2" 1.2 "$r_bzip2"
    [ -z "$tovik_zlib" ] || echo "  (gzip read through zlib: tovik, zlib/igzip -dc $(ratio2 "typical 256 MiB, gzip" "tovik, zlib" "igzip -dc"), /rg -z -F $(ratio2 "typical 256 MiB, gzip" "tovik, zlib" "rg -z -F"))"
    echo "  (gzip: tovik/gzip -dc $r_gzip_zlib; peak memory: gzip $(rss_of T256.GZ) KiB, zstd $(rss_of T256.ZST) KiB, xz $(rss_of T256.XZ) KiB, bzip2 $(rss_of T256.BZ2) KiB)"
}
if [ "$only" = compressed ]; then
    echo
    echo "== goals (medians of this run; ratio: tovik's time over the other's)"
    printf '  %-72s %12s   %s\n' goal "ratio/value" holds
    compressed_goals
    r_sample=$(ratio sample "wc -l")
    goal "sample log ($(size_of "$work/CALLERS.LOG")): tovik <= 1.0 x wc -l" "$r_sample" 1.0 "$r_sample"
    echo "  load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi

large_name=$(size_of "$work/TYPICAL.LOG")
r_rg=$(ratio typical "rg -F")
r_floor=$(ratio typical floor)
r_copy=$(ratio typical "copy floor")
r_two_copy=$(ratio "typical, 2 processors" "copy floor")
r_middle=$(ratio "typical, a day in the middle" "rg -F")
count_alone
r_two_floor=$(ratio "typical, 2 processors" floor)
r_two_rg=$(ratio "typical, 2 processors" "rg -F")
r_small_two_floor=$(ratio "typical 16 MiB, 2 processors" floor)
r_small_two_rg=$(ratio "typical 16 MiB, 2 processors" "rg -F")
r_small_floor=$(ratio "typical 16 MiB" floor)
threads_large=$(threads_for "$(stat -c %s "$work/TYPICAL.LOG")" "$(nproc)")
r_dd=$(ratio typical "dd bs=1M")
r_small=$(ratio "typical 16 MiB" "rg -F")
r_sample=$(ratio sample "wc -l")
r_every=$(ratio "every line matches, screen to the null device" "dd bs=512")
r_every_pipe=$(ratio "every line matches" "dd 512+pipe")
most=$(grep -vE "^T256\.(GZ|ZST|XZ|BZ2)" "$rss" | sort -t$'\t' -k2 -n | tail -1 | cut -f2)
# Growth with the log's size, between two logs that both fill every room of the reads ahead: on
# the 16 MiB log the workers touch only some of the rooms, as many as the scheduling makes them.
growth=$(($(rss_of TYPICAL.LOG) - $(rss_of T256.LOG)))

echo
echo "== goals (medians of this run; ratio: tovik's time over the other's)"
printf '  %-72s %12s   %s\n' goal "ratio/value" holds
goal "$large_name typical log: tovik <= 1.1 x the copy floor on $threads_large threads" "$r_copy" 1.1 "$r_copy"
goal "$large_name typical log: tovik <= 0.35 x rg -F" "$r_rg" 0.35 "$r_rg"
goal "$large_name typical log, 2 processors: tovik <= 1.3 x the copy floor on 2 threads" "$r_two_copy" 1.3 "$r_two_copy"
goal "$large_name typical log, 2 processors: tovik <= 0.8 x rg -F" "$r_two_rg" 0.8 "$r_two_rg"
goal "the count alone, one thread: <= 1.3 x the floor's compare" "$r_count" 1.3 "$r_count"
lf_goals
goal "$large_name typical log, a day in the middle: tovik <= 0.35 x rg -F" "$r_middle" 0.35 "$r_middle"
goal "$large_name typical log: tovik <= 1.3 x the floor on $threads_large threads" "$r_floor" 1.3 "$r_floor"
goal "$large_name typical log: tovik <= 0.4 x rg -F" "$r_rg" 0.4 "$r_rg"
goal "$large_name typical log, 2 processors: tovik <= 1.3 x the floor on 2 threads" "$r_two_floor" 1.3 "$r_two_floor"
goal "$large_name typical log, 2 processors: tovik <= 1.0 x rg -F" "$r_two_rg" 1.0 "$r_two_rg"
goal "$large_name typical log: tovik <= 0.5 x rg -F" "$r_rg" 0.5 "$r_rg"
goal "$large_name typical log: tovik <= 1.2 x dd bs=1M" "$r_dd" 1.2 "$r_dd"
goal "16 MiB typical log: tovik <= 0.8 x rg -F" "$r_small" 0.8 "$r_small"
goal "sample log ($(size_of "$work/CALLERS.LOG")): tovik <= 1.0 x wc -l" "$r_sample" 1.0 "$r_sample"
goal "every line matches, $(size_of "$work/EVERY.LOG"), screen to /dev/null: <= 1.25 x dd bs=512" "$r_every" 1.25 "$r_every"
compressed_goals
goal "peak resident memory <= 8 MiB on every log" "$most" 8192 "$most KiB"
goal "growth from the 256 MiB to the $large_name log < 1 MiB" "$growth" 1023 "$growth KiB"
echo "  (every line matches, screen lines through the pipe, against dd 512+pipe writing the same bytes: $r_every_pipe)"
echo "  (16 MiB typical log: tovik/floor $r_small_floor; on 2 processors tovik/floor $r_small_two_floor, tovik/rg -F $r_small_two_rg)"
echo "  load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
