// SPDX-License-Identifier: MIT
// The floor of a reader of a log in the page cache on a number of threads: the file mapped, each
// thread comparing every byte of its own stretch with CR once, the CR bytes counted. No reader
// that looks at every byte does less. Prints the count.
//
//   floor FILE THREADS

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace {

std::uint64_t count_cr(const unsigned char* data, std::size_t size) {
    std::uint64_t count = 0;
    std::size_t at = 0;
#if defined(__AVX2__)
    const __m256i cr = _mm256_set1_epi8('\r');
    for (; at + 32 <= size; at += 32) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, cr)));
        count += static_cast<std::uint64_t>(__builtin_popcount(mask));
    }
#endif
    for (; at < size; ++at) count += data[at] == '\r' ? 1 : 0;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor FILE THREADS\n");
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
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
    if (mapped == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    const auto* data = static_cast<const unsigned char*>(mapped);
    std::vector<std::uint64_t> counts(threads);
    std::vector<std::thread> running;
    std::size_t stretch = (size + threads - 1) / threads;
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
