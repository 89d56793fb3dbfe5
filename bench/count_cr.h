// SPDX-License-Identifier: MIT
#pragma once
// The floor's compare: every byte of data[0, size) compared with CR once, the CRs counted (AVX2
// where the build has it). Shared by the floor and the count bench, so both time the same loop.

#include <cstddef>
#include <cstdint>

#if defined(__AVX2__)
#include <immintrin.h>
#endif

inline std::uint64_t count_cr(const unsigned char* data, std::size_t size) {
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
