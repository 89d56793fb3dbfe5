// SPDX-License-Identifier: MIT
#include "textio/callerlog/line_blocks.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#elif defined(__arm__) && defined(__ARM_FP)
#include <arm_neon.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>
#define TOVIK_ARM32_NEON 1
#endif

#include "textio/callerlog/line_bytes.h"

namespace tovik::textio {
namespace {

using namespace line_bytes;

constexpr std::size_t chunk_size = scan_chunk_size;
// A byte x stops a scan when x & E5h is 0: NUL, LF, 1Ah and five control bytes that lines rarely
// hold. A byte right after a CR is first raised by F0h (modulo 256): 1Ah still stops the scan, as
// it ends the file, while an LF (the line end), a CR (an empty line) and a NUL (it starts the
// next line, which drops it) pass; a blank, '"', '(' or '*' there stops it instead, which costs no
// more than reading that line byte by byte.
constexpr unsigned char rare_bits = 0xE5;
constexpr unsigned char after_return = 0xF0;
// 32 chunks of 64 bytes: a byte lane of a vector tally counts at most 128 CRs in a block, and a
// line of longest_counted_line bytes always covers a whole block.
constexpr int chunks_per_block = 32;
static_assert(2 * chunk_size * chunks_per_block == longest_counted_line);

// Letters, digits and bytes outside printable ASCII tell lines apart; separators such as '-', ':'
// or ',' stand in every date, time and list of a log, and blanks stand everywhere.
int probe_rank(unsigned char byte) {
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) return 0;
    if (byte < 0x21 || byte > 0x7E) return byte == ' ' ? 2 : 0;
    return 1;
}

[[maybe_unused]] bool key_stands_in(const key_probe& probe, const unsigned char* data, std::size_t at,
                                    std::uint64_t places, std::size_t end) {
    for (; places != 0; places &= places - 1) {
        if (probe.holds_key_at(data, at + static_cast<std::size_t>(__builtin_ctzll(places)), end)) return true;
    }
    return false;
}

// The lines counted end at CRs in data[from, stop); the next line starts behind the last of them
// and the LF that belongs to its end. The bytes are read again here: where they changed since they
// were counted (a view of a file rewritten or cut short meanwhile) and no CR stands there any more,
// no line is counted, and the search never leaves data[from, stop).
clean_lines finish(const unsigned char* data, std::size_t from, std::uint64_t lines, std::size_t stop) {
    clean_lines result{lines, from, stop};
    if (lines == 0) return result;
    std::size_t last = stop;
    while (last > from && data[last - 1] != carriage_return) --last;
    if (last == from) return {0, from, stop};
    result.next = last + (data[last] == line_feed ? 1 : 0);
    return result;
}

// The plain implementation, and the one that says what the others compute.
bool chunk_needs_rules(const unsigned char* data, std::size_t at, std::size_t end, const key_probe& probe) {
    for (std::size_t index = at; index < at + chunk_size; ++index) {
        unsigned char byte = data[index];
        auto judged = static_cast<unsigned char>(data[index - 1] == carriage_return ? byte + after_return : byte);
        if ((judged & rare_bits) == 0) return true;
        if (byte == static_cast<unsigned char>(probe.key()[0]) && probe.holds_key_at(data, index, end)) return true;
    }
    return false;
}

clean_lines count_clean_lines_plain(const unsigned char* data, std::size_t from, std::size_t end,
                                    const key_probe& probe) {
    const std::size_t limit = end > from ? end - 1 : from;
    std::uint64_t counted = 0;
    std::size_t at = from;
    for (;;) {
        std::size_t block_start = at;
        std::uint64_t block_lines = 0;
        int chunks = 0;
        for (; chunks < chunks_per_block && at + chunk_size <= limit; ++chunks, at += chunk_size) {
            if (chunk_needs_rules(data, at, end, probe)) return finish(data, from, counted + block_lines, at);
            block_lines += static_cast<std::uint64_t>(std::count(data + at, data + at + chunk_size, carriage_return));
        }
        if (chunks < chunks_per_block) return finish(data, from, counted + block_lines, at);
        if (block_lines == 0) return finish(data, from, counted, block_start);
        counted += block_lines;
    }
}

std::size_t find_line_byte_plain(const unsigned char* data, std::size_t size) {
    for (std::size_t index = 0; index < size; ++index) {
        unsigned char byte = data[index];
        if (byte == carriage_return || byte == line_feed || byte == nul || byte == end_of_file_mark) return index;
    }
    return size;
}

std::size_t find_key_plain(const unsigned char* data, std::size_t size, const key_probe& probe) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t found = bytes.find(probe.key());
    return found == std::string_view::npos ? size : found;
}

// The places from start on that the vector loops left, one by one.
[[maybe_unused]] std::size_t find_key_rest(const unsigned char* data, std::size_t start, std::size_t size,
                                           const key_probe& probe) {
    std::size_t found = find_key_plain(data + start, size - start, probe);
    return found == size - start ? size : start + found;
}

#if defined(__x86_64__)

// SSE2 is part of every x86-64 processor.
__m128i load16(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

std::uint64_t mask16(__m128i lanes) { return static_cast<std::uint16_t>(_mm_movemask_epi8(lanes)); }

clean_lines count_clean_lines_sse2(const unsigned char* data, std::size_t from, std::size_t end,
                                   const key_probe& probe) {
    const std::size_t limit = end > from ? end - 1 : from;
    const __m128i cr = _mm_set1_epi8(static_cast<char>(carriage_return));
    const __m128i rare = _mm_set1_epi8(static_cast<char>(rare_bits));
    const __m128i raise = _mm_set1_epi8(static_cast<char>(after_return));
    const __m128i zero = _mm_setzero_si128();
    __m128i key[key_probe::probe_count];
    const unsigned char* probe_at[key_probe::probe_count];
    for (std::size_t probe_index = 0; probe_index < key_probe::probe_count; ++probe_index) {
        key[probe_index] = _mm_set1_epi8(static_cast<char>(probe.byte(probe_index)));
        probe_at[probe_index] = data + probe.offset(probe_index);
    }
    std::uint64_t counted = 0;
    std::size_t at = from;
    for (;;) {
        std::size_t block_start = at;
        __m128i tally = zero;
        int chunks = 0;
        bool stopped = false;
        for (; chunks < chunks_per_block && at + chunk_size <= limit; ++chunks, at += chunk_size) {
            __m128i odd[4];
            __m128i places[4];
            __m128i returns[4];
            for (std::size_t part = 0; part < 4; ++part) {
                std::size_t offset = at + 16 * part;
                __m128i bytes = load16(data + offset);
                __m128i before = load16(data + offset - 1);
                returns[part] = _mm_cmpeq_epi8(bytes, cr);
                __m128i judged = _mm_add_epi8(bytes, _mm_and_si128(_mm_cmpeq_epi8(before, cr), raise));
                odd[part] = _mm_cmpeq_epi8(_mm_and_si128(judged, rare), zero);
                places[part] = _mm_and_si128(
                    _mm_and_si128(_mm_cmpeq_epi8(bytes, key[0]), _mm_cmpeq_epi8(load16(probe_at[1] + offset), key[1])),
                    _mm_cmpeq_epi8(load16(probe_at[2] + offset), key[2]));
            }
            __m128i any =
                _mm_or_si128(_mm_or_si128(_mm_or_si128(odd[0], odd[1]), _mm_or_si128(odd[2], odd[3])),
                             _mm_or_si128(_mm_or_si128(places[0], places[1]), _mm_or_si128(places[2], places[3])));
            if (_mm_movemask_epi8(any) != 0) [[unlikely]] {
                std::uint64_t odd_mask =
                    mask16(odd[0]) | mask16(odd[1]) << 16 | mask16(odd[2]) << 32 | mask16(odd[3]) << 48;
                std::uint64_t place_mask =
                    mask16(places[0]) | mask16(places[1]) << 16 | mask16(places[2]) << 32 | mask16(places[3]) << 48;
                if (odd_mask != 0 || key_stands_in(probe, data, at, place_mask, end)) {
                    stopped = true;
                    break;
                }
            }
            tally = _mm_sub_epi8(_mm_sub_epi8(tally, returns[0]), returns[1]);
            tally = _mm_sub_epi8(_mm_sub_epi8(tally, returns[2]), returns[3]);
        }
        __m128i sums = _mm_sad_epu8(tally, zero);
        auto block_lines = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        if (stopped || chunks < chunks_per_block) return finish(data, from, counted + block_lines, at);
        if (block_lines == 0) return finish(data, from, counted, block_start);
        counted += block_lines;
    }
}

std::size_t find_line_byte_sse2(const unsigned char* data, std::size_t size) {
    const __m128i cr = _mm_set1_epi8(static_cast<char>(carriage_return));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(line_feed));
    const __m128i mark = _mm_set1_epi8(static_cast<char>(end_of_file_mark));
    const __m128i zero = _mm_setzero_si128();
    std::size_t index = 0;
    for (; index + 16 <= size; index += 16) {
        __m128i bytes = load16(data + index);
        __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                                     _mm_or_si128(_mm_cmpeq_epi8(bytes, zero), _mm_cmpeq_epi8(bytes, mark)));
        int mask = _mm_movemask_epi8(found);
        if (mask != 0) return index + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    return index + find_line_byte_plain(data + index, size - index);
}

std::size_t find_key_sse2(const unsigned char* data, std::size_t size, const key_probe& probe) {
    const std::size_t last_place = probe.key().size() <= size ? size - probe.key().size() : 0;
    const std::size_t reach = std::max(probe.offset(1), probe.offset(2)) + 16;
    const __m128i key0 = _mm_set1_epi8(static_cast<char>(probe.byte(0)));
    const __m128i key1 = _mm_set1_epi8(static_cast<char>(probe.byte(1)));
    const __m128i key2 = _mm_set1_epi8(static_cast<char>(probe.byte(2)));
    std::size_t at = 0;
    for (; at + reach <= size && at <= last_place; at += 16) {
        __m128i places = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load16(data + at), key0),
                                                     _mm_cmpeq_epi8(load16(data + at + probe.offset(1)), key1)),
                                       _mm_cmpeq_epi8(load16(data + at + probe.offset(2)), key2));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(places)); mask != 0; mask &= mask - 1) {
            std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(mask));
            if (probe.holds_key_at(data, place, size)) return place;
        }
    }
    return find_key_rest(data, at, size, probe);
}

#define TOVIK_AVX2 __attribute__((target("avx2")))

TOVIK_AVX2 __m256i load32(const unsigned char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

TOVIK_AVX2 std::uint64_t mask32(__m256i lanes) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes)); }

TOVIK_AVX2 clean_lines count_clean_lines_avx2(const unsigned char* data, std::size_t from, std::size_t end,
                                              const key_probe& probe) {
    const std::size_t limit = end > from ? end - 1 : from;
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(carriage_return));
    const __m256i rare = _mm256_set1_epi8(static_cast<char>(rare_bits));
    const __m256i raise = _mm256_set1_epi8(static_cast<char>(after_return));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i key0 = _mm256_set1_epi8(static_cast<char>(probe.byte(0)));
    const __m256i key1 = _mm256_set1_epi8(static_cast<char>(probe.byte(1)));
    const __m256i key2 = _mm256_set1_epi8(static_cast<char>(probe.byte(2)));
    const unsigned char* at1 = data + probe.offset(1);
    const unsigned char* at2 = data + probe.offset(2);
    std::uint64_t counted = 0;
    std::size_t at = from;
    for (;;) {
        std::size_t block_start = at;
        __m256i tally = zero;
        int chunks = 0;
        bool stopped = false;
        for (; chunks < chunks_per_block && at + chunk_size <= limit; ++chunks, at += chunk_size) {
            __m256i low = load32(data + at);
            __m256i high = load32(data + at + 32);
            __m256i low_cr = _mm256_cmpeq_epi8(low, cr);
            __m256i high_cr = _mm256_cmpeq_epi8(high, cr);
            __m256i low_judged =
                _mm256_add_epi8(low, _mm256_and_si256(_mm256_cmpeq_epi8(load32(data + at - 1), cr), raise));
            __m256i high_judged =
                _mm256_add_epi8(high, _mm256_and_si256(_mm256_cmpeq_epi8(load32(data + at + 31), cr), raise));
            __m256i low_odd = _mm256_cmpeq_epi8(_mm256_and_si256(low_judged, rare), zero);
            __m256i high_odd = _mm256_cmpeq_epi8(_mm256_and_si256(high_judged, rare), zero);
            __m256i low_key = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpeq_epi8(low, key0), _mm256_cmpeq_epi8(load32(at1 + at), key1)),
                _mm256_cmpeq_epi8(load32(at2 + at), key2));
            __m256i high_key = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpeq_epi8(high, key0), _mm256_cmpeq_epi8(load32(at1 + at + 32), key1)),
                _mm256_cmpeq_epi8(load32(at2 + at + 32), key2));
            __m256i any = _mm256_or_si256(_mm256_or_si256(low_odd, high_odd), _mm256_or_si256(low_key, high_key));
            if (!_mm256_testz_si256(any, any)) [[unlikely]] {
                std::uint64_t odd_mask = mask32(low_odd) | mask32(high_odd) << 32;
                std::uint64_t place_mask = mask32(low_key) | mask32(high_key) << 32;
                if (odd_mask != 0 || key_stands_in(probe, data, at, place_mask, end)) {
                    stopped = true;
                    break;
                }
            }
            tally = _mm256_sub_epi8(_mm256_sub_epi8(tally, low_cr), high_cr);
        }
        __m256i sums = _mm256_sad_epu8(tally, zero);
        __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        auto block_lines = static_cast<std::uint64_t>(_mm_cvtsi128_si64(halves)) +
                           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
        if (stopped || chunks < chunks_per_block) return finish(data, from, counted + block_lines, at);
        if (block_lines == 0) return finish(data, from, counted, block_start);
        counted += block_lines;
    }
}

TOVIK_AVX2 __m256i line_bytes_avx2(__m256i bytes) {
    const __m256i cr = _mm256_set1_epi8(static_cast<char>(carriage_return));
    const __m256i lf = _mm256_set1_epi8(static_cast<char>(line_feed));
    const __m256i mark = _mm256_set1_epi8(static_cast<char>(end_of_file_mark));
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, cr), _mm256_cmpeq_epi8(bytes, lf)),
                           _mm256_or_si256(_mm256_cmpeq_epi8(bytes, zero), _mm256_cmpeq_epi8(bytes, mark)));
}

TOVIK_AVX2 std::size_t find_line_byte_avx2(const unsigned char* data, std::size_t size) {
    std::size_t index = 0;
    for (; index + 64 <= size; index += 64) {
        __m256i low = line_bytes_avx2(load32(data + index));
        __m256i high = line_bytes_avx2(load32(data + index + 32));
        __m256i any = _mm256_or_si256(low, high);
        if (!_mm256_testz_si256(any, any)) {
            std::uint64_t mask = mask32(low) | mask32(high) << 32;
            return index + static_cast<std::size_t>(__builtin_ctzll(mask));
        }
    }
    for (; index + 32 <= size; index += 32) {
        auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(line_bytes_avx2(load32(data + index))));
        if (mask != 0) return index + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    return index + find_line_byte_sse2(data + index, size - index);
}

TOVIK_AVX2 std::size_t find_key_avx2(const unsigned char* data, std::size_t size, const key_probe& probe) {
    const std::size_t last_place = probe.key().size() <= size ? size - probe.key().size() : 0;
    const std::size_t reach = std::max(probe.offset(1), probe.offset(2)) + 64;
    const __m256i key0 = _mm256_set1_epi8(static_cast<char>(probe.byte(0)));
    const __m256i key1 = _mm256_set1_epi8(static_cast<char>(probe.byte(1)));
    const __m256i key2 = _mm256_set1_epi8(static_cast<char>(probe.byte(2)));
    const unsigned char* at1 = data + probe.offset(1);
    const unsigned char* at2 = data + probe.offset(2);
    // 64 places at a time while every probe's bytes lie within the data.
    const std::size_t vector_end = size >= reach ? std::min(size - reach, last_place) + 1 : 0;
    std::size_t at = 0;
    for (; at < vector_end; at += 64) {
        __m256i low = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(load32(data + at), key0), _mm256_cmpeq_epi8(load32(at1 + at), key1)),
            _mm256_cmpeq_epi8(load32(at2 + at), key2));
        __m256i high = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(load32(data + at + 32), key0),
                                                         _mm256_cmpeq_epi8(load32(at1 + at + 32), key1)),
                                        _mm256_cmpeq_epi8(load32(at2 + at + 32), key2));
        __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any)) continue;
        for (std::uint64_t mask = mask32(low) | mask32(high) << 32; mask != 0; mask &= mask - 1) {
            std::size_t place = at + static_cast<std::size_t>(__builtin_ctzll(mask));
            if (probe.holds_key_at(data, place, size)) return place;
        }
    }
    return find_key_rest(data, at, size, probe);
}

#undef TOVIK_AVX2

#define TOVIK_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))

// The count of count_clean_lines_avx2 with a chunk in one vector, the tests for a stop and for the
// probes folded into one, and the count in a mask register: fewer than half the instructions.
TOVIK_AVX512 clean_lines count_clean_lines_avx512(const unsigned char* data, std::size_t from, std::size_t end,
                                                  const key_probe& probe) {
    const std::size_t limit = end > from ? end - 1 : from;
    const __m512i cr = _mm512_set1_epi8(static_cast<char>(carriage_return));
    const __m512i rare = _mm512_set1_epi8(static_cast<char>(rare_bits));
    const __m512i raise = _mm512_set1_epi8(static_cast<char>(after_return));
    const __m512i key0 = _mm512_set1_epi8(static_cast<char>(probe.byte(0)));
    const __m512i key1 = _mm512_set1_epi8(static_cast<char>(probe.byte(1)));
    const __m512i key2 = _mm512_set1_epi8(static_cast<char>(probe.byte(2)));
    const unsigned char* at1 = data + probe.offset(1);
    const unsigned char* at2 = data + probe.offset(2);
    std::uint64_t counted = 0;
    std::size_t at = from;
    for (;;) {
        std::size_t block_start = at;
        std::uint64_t block_lines = 0;
        int chunks = 0;
        bool stopped = false;
        for (; chunks < chunks_per_block && at + chunk_size <= limit; ++chunks, at += chunk_size) {
            __m512i bytes = _mm512_loadu_si512(data + at);
            __mmask64 returns = _mm512_cmpeq_epi8_mask(bytes, cr);
            __mmask64 after = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(data + at - 1), cr);
            // A byte of odd is zero where the byte stops the scan; a byte of places is zero where
            // every probe stands. Their least is zero where either is: one test for both.
            __m512i odd = _mm512_and_si512(_mm512_mask_add_epi8(bytes, after, bytes, raise), rare);
            __m512i places = _mm512_ternarylogic_epi64(_mm512_xor_si512(bytes, key0),
                                                       _mm512_xor_si512(_mm512_loadu_si512(at1 + at), key1),
                                                       _mm512_xor_si512(_mm512_loadu_si512(at2 + at), key2), 0xFE);
            __m512i least = _mm512_min_epu8(odd, places);
            if (_mm512_testn_epi8_mask(least, least) != 0) [[unlikely]] {
                if (_mm512_testn_epi8_mask(odd, odd) != 0 ||
                    key_stands_in(probe, data, at, _mm512_testn_epi8_mask(places, places), end)) {
                    stopped = true;
                    break;
                }
            }
            block_lines += static_cast<std::uint64_t>(__builtin_popcountll(returns));
        }
        if (stopped || chunks < chunks_per_block) return finish(data, from, counted + block_lines, at);
        if (block_lines == 0) return finish(data, from, counted, block_start);
        counted += block_lines;
    }
}

#undef TOVIK_AVX512

constexpr block_scanner sse2_scanner{"sse2", count_clean_lines_sse2, find_line_byte_sse2, find_key_sse2};
constexpr block_scanner avx2_scanner{"avx2", count_clean_lines_avx2, find_line_byte_avx2, find_key_avx2};
constexpr block_scanner avx512_scanner{"avx512", count_clean_lines_avx512, find_line_byte_avx2, find_key_avx2};

// Whether the processor has AVX2 and the system keeps the vector registers across task switches.
// Asked here rather than through __builtin_cpu_supports, whose start-up routine runs before main in
// every run and asks the processor a dozen questions, each a trap to the hypervisor under a
// virtual machine: a run on a short log would pay for them at every start.
bool processor_runs_avx2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return false;
    unsigned saved_low = 0, saved_high = 0;
    __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
    constexpr unsigned sse_and_avx_state = 0x6;
    if ((saved_low & sse_and_avx_state) != sse_and_avx_state) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & bit_AVX2) != 0;
}

bool runs_avx2() {
    static const bool supported = processor_runs_avx2();
    return supported;
}

// Whether the processor has AVX-512 with byte lanes, and the system keeps its registers (the
// mask registers and all 512 bits of the vector registers) across task switches.
bool processor_runs_avx512() {
    if (!runs_avx2()) return false;
    unsigned saved_low = 0, saved_high = 0;
    __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
    constexpr unsigned avx512_state = 0xE6;
    if ((saved_low & avx512_state) != avx512_state) return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512BW) != 0;
}

bool runs_avx512() {
    static const bool supported = processor_runs_avx512();
    return supported;
}

#endif

#if defined(__aarch64__) || defined(TOVIK_ARM32_NEON)

// NEON (Advanced SIMD) is part of every 64-bit ARM processor, and of most 32-bit ones, which the
// code is built for without it: there the NEON functions are built for it alone, and are taken
// only where the system says the processor has it. The instructions used are those of both. NEON
// has no instruction that gathers one bit of every byte lane, as SSE2's movemask does: the masks
// below are made where a chunk needs them, which is rare, and the common test is whether any lane
// is set at all.
#if defined(TOVIK_ARM32_NEON)
#define TOVIK_NEON __attribute__((target("fpu=neon")))
#else
#define TOVIK_NEON
#endif

TOVIK_NEON uint8x16_t load16(const unsigned char* at) { return vld1q_u8(at); }

TOVIK_NEON bool any_lane(uint8x16_t lanes) {
    return vget_lane_u64(vreinterpret_u64_u8(vorr_u8(vget_low_u8(lanes), vget_high_u8(lanes))), 0) != 0;
}

// Each lane's bit (lanes all ones or zero), pairwise added into the eight bits of each half.
TOVIK_NEON uint8x8_t lane_bits(uint8x16_t lanes) {
    const uint8x16_t bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t picked = vandq_u8(lanes, bits);
    return vpadd_u8(vget_low_u8(picked), vget_high_u8(picked));
}

// Bit i of the result is set when lane i of the 64 lanes of first..fourth is.
TOVIK_NEON std::uint64_t mask64(uint8x16_t first, uint8x16_t second, uint8x16_t third, uint8x16_t fourth) {
    uint8x8_t low = vpadd_u8(lane_bits(first), lane_bits(second));
    uint8x8_t high = vpadd_u8(lane_bits(third), lane_bits(fourth));
    return vget_lane_u64(vreinterpret_u64_u8(vpadd_u8(low, high)), 0);
}

// Four bits for each of the 16 lanes (lanes all ones or zero), lane 0 lowest.
TOVIK_NEON std::uint64_t nibble_mask(uint8x16_t lanes) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
}

// The sum of the 16 lanes.
TOVIK_NEON std::uint64_t lane_sum(uint8x16_t lanes) {
    uint64x2_t sums = vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(lanes)));
    return vgetq_lane_u64(sums, 0) + vgetq_lane_u64(sums, 1);
}

TOVIK_NEON clean_lines count_clean_lines_neon(const unsigned char* data, std::size_t from, std::size_t end,
                                              const key_probe& probe) {
    const std::size_t limit = end > from ? end - 1 : from;
    const uint8x16_t cr = vdupq_n_u8(carriage_return);
    const uint8x16_t rare = vdupq_n_u8(rare_bits);
    const uint8x16_t raise = vdupq_n_u8(after_return);
    const uint8x16_t zero = vdupq_n_u8(0);
    const uint8x16_t key0 = vdupq_n_u8(probe.byte(0));
    const uint8x16_t key1 = vdupq_n_u8(probe.byte(1));
    const uint8x16_t key2 = vdupq_n_u8(probe.byte(2));
    const unsigned char* at1 = data + probe.offset(1);
    const unsigned char* at2 = data + probe.offset(2);
    std::uint64_t counted = 0;
    std::size_t at = from;
    for (;;) {
        std::size_t block_start = at;
        uint8x16_t tally = zero;
        int chunks = 0;
        bool stopped = false;
        for (; chunks < chunks_per_block && at + chunk_size <= limit; ++chunks, at += chunk_size) {
            uint8x16_t odd[4];
            uint8x16_t places[4];
            uint8x16_t returns[4];
            for (std::size_t part = 0; part < 4; ++part) {
                std::size_t offset = at + 16 * part;
                uint8x16_t bytes = load16(data + offset);
                uint8x16_t before = load16(data + offset - 1);
                returns[part] = vceqq_u8(bytes, cr);
                uint8x16_t judged = vaddq_u8(bytes, vandq_u8(vceqq_u8(before, cr), raise));
                odd[part] = vceqq_u8(vandq_u8(judged, rare), zero);
                places[part] = vandq_u8(vandq_u8(vceqq_u8(bytes, key0), vceqq_u8(load16(at1 + offset), key1)),
                                        vceqq_u8(load16(at2 + offset), key2));
            }
            uint8x16_t any = vorrq_u8(vorrq_u8(vorrq_u8(odd[0], odd[1]), vorrq_u8(odd[2], odd[3])),
                                      vorrq_u8(vorrq_u8(places[0], places[1]), vorrq_u8(places[2], places[3])));
            if (any_lane(any)) [[unlikely]] {
                std::uint64_t odd_mask = mask64(odd[0], odd[1], odd[2], odd[3]);
                std::uint64_t place_mask = mask64(places[0], places[1], places[2], places[3]);
                if (odd_mask != 0 || key_stands_in(probe, data, at, place_mask, end)) {
                    stopped = true;
                    break;
                }
            }
            // A lane counts at most 4 CRs in each of 32 chunks: 128 fits its byte.
            tally = vsubq_u8(vsubq_u8(tally, returns[0]), returns[1]);
            tally = vsubq_u8(vsubq_u8(tally, returns[2]), returns[3]);
        }
        std::uint64_t block_lines = lane_sum(tally);
        if (stopped || chunks < chunks_per_block) return finish(data, from, counted + block_lines, at);
        if (block_lines == 0) return finish(data, from, counted, block_start);
        counted += block_lines;
    }
}

TOVIK_NEON uint8x16_t line_bytes_neon(uint8x16_t bytes) {
    return vorrq_u8(vorrq_u8(vceqq_u8(bytes, vdupq_n_u8(carriage_return)), vceqq_u8(bytes, vdupq_n_u8(line_feed))),
                    vorrq_u8(vceqq_u8(bytes, vdupq_n_u8(nul)), vceqq_u8(bytes, vdupq_n_u8(end_of_file_mark))));
}

TOVIK_NEON std::size_t find_line_byte_neon(const unsigned char* data, std::size_t size) {
    std::size_t index = 0;
    for (; index + 64 <= size; index += 64) {
        uint8x16_t first = line_bytes_neon(load16(data + index));
        uint8x16_t second = line_bytes_neon(load16(data + index + 16));
        uint8x16_t third = line_bytes_neon(load16(data + index + 32));
        uint8x16_t fourth = line_bytes_neon(load16(data + index + 48));
        if (any_lane(vorrq_u8(vorrq_u8(first, second), vorrq_u8(third, fourth))))
            return index + static_cast<std::size_t>(__builtin_ctzll(mask64(first, second, third, fourth)));
    }
    for (; index + 16 <= size; index += 16) {
        std::uint64_t mask = nibble_mask(line_bytes_neon(load16(data + index)));
        if (mask != 0) return index + static_cast<std::size_t>(__builtin_ctzll(mask)) / 4;
    }
    return index + find_line_byte_plain(data + index, size - index);
}

TOVIK_NEON std::size_t find_key_neon(const unsigned char* data, std::size_t size, const key_probe& probe) {
    const std::size_t last_place = probe.key().size() <= size ? size - probe.key().size() : 0;
    const std::size_t reach = std::max(probe.offset(1), probe.offset(2)) + 16;
    const uint8x16_t key0 = vdupq_n_u8(probe.byte(0));
    const uint8x16_t key1 = vdupq_n_u8(probe.byte(1));
    const uint8x16_t key2 = vdupq_n_u8(probe.byte(2));
    std::size_t at = 0;
    for (; at + reach <= size && at <= last_place; at += 16) {
        uint8x16_t places =
            vandq_u8(vandq_u8(vceqq_u8(load16(data + at), key0), vceqq_u8(load16(data + at + probe.offset(1)), key1)),
                     vceqq_u8(load16(data + at + probe.offset(2)), key2));
        // One bit of each lane's four.
        for (std::uint64_t mask = nibble_mask(places) & 0x1111111111111111u; mask != 0; mask &= mask - 1) {
            std::size_t place = at + static_cast<std::size_t>(__builtin_ctzll(mask)) / 4;
            if (probe.holds_key_at(data, place, size)) return place;
        }
    }
    return find_key_rest(data, at, size, probe);
}

#undef TOVIK_NEON

constexpr block_scanner neon_scanner{"neon", count_clean_lines_neon, find_line_byte_neon, find_key_neon};

bool runs_neon() {
#if defined(TOVIK_ARM32_NEON)
    // The processor's features as the system tells every program at its start: no system call.
    static const bool supported = (::getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
    return supported;
#else
    return true;
#endif
}

#endif

constexpr block_scanner plain_scanner{"plain", count_clean_lines_plain, find_line_byte_plain, find_key_plain};

}  // namespace

key_probe::key_probe(std::string_view key) : key_(key) {
    std::size_t searched = std::min(key.size(), reach);
    // The first byte is always a probe: a scan tests it on the bytes it loads anyway. The others
    // are the first places of the best rank.
    std::size_t chosen = 1;
    for (int rank = 0; rank <= 2 && chosen < probe_count; ++rank) {
        for (std::size_t index = 1; index < searched && chosen < probe_count; ++index) {
            if (probe_rank(static_cast<unsigned char>(key[index])) == rank) offsets_[chosen++] = index;
        }
    }
    // A key shorter than the probes tests its first byte again.
    for (; chosen < probe_count; ++chosen) offsets_[chosen] = 0;
    for (std::size_t probe = 0; probe < probe_count; ++probe)
        bytes_[probe] = static_cast<unsigned char>(key[offsets_[probe]]);
}

bool key_probe::holds_key_at(const unsigned char* data, std::size_t place, std::size_t end) const {
    if (place + key_.size() > end) return false;
    if (key_.size() == sizeof(std::uint64_t)) {
        // The size of a date: one comparison of two words.
        std::uint64_t here = 0;
        std::uint64_t wanted = 0;
        std::memcpy(&here, data + place, sizeof here);
        std::memcpy(&wanted, key_.data(), sizeof wanted);
        return here == wanted;
    }
    return std::memcmp(data + place, key_.data(), key_.size()) == 0;
}

const block_scanner& fastest_block_scanner() {
#if defined(__x86_64__)
    if (runs_avx512()) return avx512_scanner;
    return runs_avx2() ? avx2_scanner : sse2_scanner;
#elif defined(__aarch64__) || defined(TOVIK_ARM32_NEON)
    return runs_neon() ? neon_scanner : plain_scanner;
#else
    return plain_scanner;
#endif
}

std::vector<const block_scanner*> runnable_block_scanners() {
    std::vector<const block_scanner*> scanners{&plain_scanner};
#if defined(__x86_64__)
    scanners.push_back(&sse2_scanner);
    if (runs_avx2()) scanners.push_back(&avx2_scanner);
    if (runs_avx512()) scanners.push_back(&avx512_scanner);
#elif defined(__aarch64__) || defined(TOVIK_ARM32_NEON)
    if (runs_neon()) scanners.push_back(&neon_scanner);
#endif
    return scanners;
}

}  // namespace tovik::textio
