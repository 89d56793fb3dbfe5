// SPDX-License-Identifier: MIT
// The floors of a reader of a log in the page cache on a number of threads, each thread comparing
// every byte of its own stretch with CR once, the CR bytes counted. The map floor maps the file:
// no reader that looks at every byte does less. The copy floor reads its stretch with pread in
// 256 KiB chunks into a buffer of its own: no reader that copies each byte out of the page cache
// once does less (where the system holds the log in large pages, mapping costs almost nothing,
// and only the copy floor bounds a copying reader). Prints the count.
//
//   floor FILE THREADS [copy]

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "count_cr.h"

namespace {

// The stretch data[begin, end) of the file read in chunks into a buffer of the thread's own.
std::uint64_t copy_and_count(int file, std::size_t begin, std::size_t end) {
    constexpr std::size_t chunk = 256 * 1024;
    std::vector<unsigned char> buffer(chunk);
    std::uint64_t count = 0;
    for (std::size_t at = begin; at < end;) {
        ssize_t got = ::pread(file, buffer.data(), std::min(chunk, end - at), static_cast<off_t>(at));
        if (got <= 0) break;
        count += count_cr(buffer.data(), static_cast<std::size_t>(got));
        at += static_cast<std::size_t>(got);
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const bool copy = argc == 4 && std::string_view(argv[3]) == "copy";
    if (argc != 3 && !copy) {
        std::fprintf(stderr, "usage: floor FILE THREADS [copy]\n");
        return 2;
    }
    int file = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || ::fstat(file, &status) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    auto size = static_cast<std::size_t>(status.st_size);
    unsigned threads = static_cast<unsigned>(std::max(1L, std::strtol(argv[2], nullptr, 10)));
    if (size == 0) {
        std::printf("0\n");
        return 0;
    }
    std::vector<std::uint64_t> counts(threads);
    std::vector<std::thread> running;
    std::size_t stretch = (size + threads - 1) / threads;
    if (copy) {
        for (unsigned number = 0; number < threads; ++number) {
            std::size_t begin = std::min(size, number * stretch);
            std::size_t end = std::min(size, begin + stretch);
            running.emplace_back(
                [&counts, number, file, begin, end] { counts[number] = copy_and_count(file, begin, end); });
        }
        std::uint64_t total = 0;
        for (unsigned number = 0; number < threads; ++number) {
            running[number].join();
            total += counts[number];
        }
        std::printf("%llu\n", static_cast<unsigned long long>(total));
        return 0;
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
    if (mapped == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    const auto* data = static_cast<const unsigned char*>(mapped);
    for (unsigned number = 0; number < threads; ++number) {
        std::size_t begin = std::min(size, number * stretch);
        std::size_t end = std::min(size, begin + stretch);
        running.emplace_back(
            [&counts, number, data, begin, end] { counts[number] = count_cr(data + begin, end - begin); });
    }
    std::uint64_t total = 0;
    for (unsigned number = 0; number < threads; ++number) {
        running[number].join();
        total += counts[number];
    }
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return 0;
}
