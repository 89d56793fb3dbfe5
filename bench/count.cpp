// SPDX-License-Identifier: MIT
// The count of clean lines alone on one thread, against the floor's compare: both over the same
// requests of a log, each request of 256 KiB copied (untimed) into a buffer that the processor's
// cache holds, as a worker reads it before it counts it. Prints the milliseconds per GiB of each,
// their ratio and the scan's name. Built with -march=native for the compare, as the floor is; the
// scans, compiled as the program compiles them, choose their instructions at run time. With lf,
// the lines of FILE end in LF alone, and the count follows that line end.
//
//   count FILE KEY [lf]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "count_cr.h"
#include "textio/lines/line_blocks.h"

namespace {

constexpr std::size_t request = 256 * 1024;
constexpr std::size_t room = 128;

// The floor's compare (bench/floor.cpp), kept out of line: inlined, its loop's speed moved with
// the code around it (9.3 or 12.1 ms per GiB for the same loop).
__attribute__((noinline)) std::uint64_t compare_with_cr(const unsigned char* data, std::size_t size) {
    return count_cr(data, size);
}

template <class Work>
double milliseconds_per_gibibyte(const std::string& log, Work work) {
    std::vector<unsigned char> buffer(room + request + room);
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        std::chrono::duration<double, std::milli> took{0};
        for (std::size_t at = 0; at + request <= log.size(); at += request) {
            std::memcpy(buffer.data() + room, log.data() + at, request);
            auto start = std::chrono::steady_clock::now();
            work(buffer.data(), room, room + request);
            took += std::chrono::steady_clock::now() - start;
        }
        best = std::min(best, took.count());
    }
    return best * double(std::uint64_t{1} << 30) / double(log.size() / request * request);
}

}  // namespace

int main(int argc, char** argv) {
    const bool lf = argc == 4 && std::string(argv[3]) == "lf";
    if (argc != 3 && !lf) {
        std::fprintf(stderr, "usage: count FILE KEY [lf]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (log.size() < request) {
        std::fprintf(stderr, "%s: shorter than one request\n", argv[1]);
        return 1;
    }
    using tovik::textio::line_ends;
    const tovik::textio::key_probe probe(argv[2], lf ? line_ends::line_feed : line_ends::carriage_return);
    const int line_end = lf ? '\n' : '\r';
    const tovik::textio::block_scanner& blocks = tovik::textio::fastest_block_scanner();
    std::uint64_t sink = 0;
    double count = milliseconds_per_gibibyte(log, [&](const unsigned char* data, std::size_t from, std::size_t end) {
        // From each line start where a scan stops, as the reader goes on.
        for (std::size_t at = from; at < end;) {
            tovik::textio::clean_lines got = blocks.count_clean_lines(data, at, end, probe);
            sink += got.lines;
            const void* next =
                std::memchr(data + std::max(got.stop, at + 1), line_end, end - std::max(got.stop, at + 1));
            if (next == nullptr) break;
            at = static_cast<std::size_t>(static_cast<const unsigned char*>(next) - data) + 1;
            if (!lf && at < end && data[at] == '\n') ++at;
        }
    });
    double compare = milliseconds_per_gibibyte(log, [&](const unsigned char* data, std::size_t from, std::size_t end) {
        sink += compare_with_cr(data + from, end - from);
    });
    std::printf("%.1f %.1f %.2f %s %llu\n", count, compare, count / compare, blocks.name,
                static_cast<unsigned long long>(sink % 2));
    return 0;
}
