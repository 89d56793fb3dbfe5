// SPDX-License-Identifier: MIT
#include "textio/lines/line_blocks.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#elif defined(__arm__) && defined(__ARM_FP)
#include <arm_neon.h>
#define TOVIK_ARM32_NEON 1
#endif

#include "platform/process_facts.h"
#include "textio/lines/line_bytes.h"

namespace tovik::textio {
namespace {

using namespace line_bytes;

constexpr std::size_t chunk_size = scan_chunk_size;
// A byte x stops a scan when x & E5h is 0: NUL, LF, 1Ah and five control bytes that lines rarely
// hold. With CR line ends a byte right after a CR is first raised by F0h (modulo 256): 1Ah still
// stops the scan, as it ends the file, while an LF (the line end), a CR (an empty line) and a NUL
// (it starts the next line, which drops it) pass; a blank, '"', '(' or '*' there stops it instead,
// which costs no more than reading that line byte by byte. With LF line ends the LFs are raised.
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

// Whether the key stands at one of the places of a chunk at data[at] (bits counted from the byte
// before it) that lie in data[from, end). Out of line: inlined into the count, whose rare path it
// is, it moved the count loop's registers about and cost it up to 30%.
[[maybe_unused, gnu::noinline]] bool key_stands_in(const key_probe& probe, const unsigned char* data, std::size_t at,
                                                   std::uint64_t places, std::size_t from, std::size_t end) {
    for (; places != 0; places &= places - 1) {
        const std::size_t after_place = at + static_cast<std::size_t>(__builtin_ctzll(places));
        if (after_place > from && probe.holds_key_at(data, after_place - 1, end)) return true;
    }
    return false;
}

// The lines counted end at line ends in data[from, stop); the next line starts behind the last of
// them (and, with CR line ends, the LF that belongs to it). Where no line end stands there, no line
// is counted, and the search never leaves data[from, stop).
clean_lines finish(const unsigned char* data, std::size_t from, std::uint64_t lines, std::size_t stop, line_ends ends) {
    if (lines == 0) return {0, from, stop};
    std::size_t last = stop;
    while (last > from && data[last - 1] != line_end_byte(ends)) --last;
    if (last == from) return {0, from, stop};
    return {lines, last + (after_line_end(data[last], ends) ? 1 : 0), stop};
}

// The plain implementation, and the one that says what the others compute. A chunk's places of
// the key start one byte before it, but never before the scan's first byte.
bool chunk_needs_rules(const unsigned char* data, std::size_t from, std::size_t at, std::size_t end,
                       const key_probe& probe) {
    const bool by_return = probe.ends() == line_ends::carriage_return;
    for (std::size_t index = at; index < at + chunk_size; ++index) {
        unsigned char byte = data[index];
        bool raised = by_return ? data[index - 1] == carriage_return : byte == line_feed;
        auto judged = static_cast<unsigned char>(raised ? byte + after_return : byte);
        if ((judged & rare_bits) == 0) return true;
        if (index > from && data[index - 1] == static_cast<unsigned char>(probe.key()[0]) &&
            probe.holds_key_at(data, index - 1, end))
            return true;
    }
    return false;
}

clean_lines count_clean_lines_plain(const unsigned char* data, std::size_t from, std::size_t end,
                                    const key_probe& probe) {
    const std::size_t limit = end > from ? end - 1 : from;
    const unsigned char line_byte = line_end_byte(probe.ends());
    std::uint64_t counted = 0;
    std::size_t at = from;
    for (;;) {
        std::size_t block_start = at;
        std::uint64_t block_lines = 0;
        int chunks = 0;
        for (; chunks < chunks_per_block && at + chunk_size <= limit; ++chunks, at += chunk_size) {
            if (chunk_needs_rules(data, from, at, end, probe))
                return finish(data, from, counted + block_lines, at, probe.ends());
            block_lines += static_cast<std::uint64_t>(std::count(data + at, data + at + chunk_size, line_byte));
        }
        if (chunks < chunks_per_block) return finish(data, from, counted + block_lines, at, probe.ends());
        if (block_lines == 0) return finish(data, from, counted, block_start, probe.ends());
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

// Each instruction set's vector for the block scans (line_blocks_algorithm.h): the bytes, the lanes
// that a comparison sets, and a tally of the lanes set, with the few operations the scans use.
namespace sse2 {
struct vec {
    using bytes = __m128i;
    using lanes = __m128i;
    using tally = __m128i;  ///< a lane counts at most 4 parts of 32 chunks: 128 fits its byte
    static constexpr std::size_t width = 16;
    static bytes load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static bytes splat(unsigned char byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
    static lanes equal(bytes first, bytes second) { return _mm_cmpeq_epi8(first, second); }
    // The lanes whose bytes are zero.
    static lanes zeros(bytes values) { return _mm_cmpeq_epi8(values, _mm_setzero_si128()); }
    static bytes both(bytes first, bytes second) { return _mm_and_si128(first, second); }
    static bytes differ(bytes first, bytes second) { return _mm_xor_si128(first, second); }
    static bytes any_of(bytes first, bytes second, bytes third) {
        return _mm_or_si128(_mm_or_si128(first, second), third);
    }
    static bytes least(bytes first, bytes second) { return _mm_min_epu8(first, second); }
    static bool none(lanes set) { return _mm_movemask_epi8(set) == 0; }
    static std::uint64_t bits(lanes set) { return static_cast<std::uint16_t>(_mm_movemask_epi8(set)); }
    // The bytes raised by the value where the lanes are set.
    static bytes raise_where(bytes values, lanes where, unsigned char by) {
        return _mm_add_epi8(values, _mm_and_si128(where, splat(by)));
    }
    static tally no_tally() { return _mm_setzero_si128(); }
    static tally add_to(tally counts, lanes set) { return _mm_sub_epi8(counts, set); }
    static std::uint64_t sum(tally counts) {
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
               static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
};
#include "textio/lines/line_blocks_algorithm.h"
}  // namespace sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
struct vec {
    using bytes = __m256i;
    using lanes = __m256i;
    using tally = __m256i;
    static constexpr std::size_t width = 32;
    static bytes load(const unsigned char* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
    static bytes splat(unsigned char byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
    static lanes equal(bytes first, bytes second) { return _mm256_cmpeq_epi8(first, second); }
    static lanes zeros(bytes values) { return _mm256_cmpeq_epi8(values, _mm256_setzero_si256()); }
    static bytes both(bytes first, bytes second) { return _mm256_and_si256(first, second); }
    static bytes differ(bytes first, bytes second) { return _mm256_xor_si256(first, second); }
    static bytes any_of(bytes first, bytes second, bytes third) {
        return _mm256_or_si256(_mm256_or_si256(first, second), third);
    }
    static bytes least(bytes first, bytes second) { return _mm256_min_epu8(first, second); }
    static bool none(lanes set) { return _mm256_testz_si256(set, set) != 0; }
    static std::uint64_t bits(lanes set) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(set)); }
    static bytes raise_where(bytes values, lanes where, unsigned char by) {
        return _mm256_add_epi8(values, _mm256_and_si256(where, splat(by)));
    }
    static tally no_tally() { return _mm256_setzero_si256(); }
    static tally add_to(tally counts, lanes set) { return _mm256_sub_epi8(counts, set); }
    static std::uint64_t sum(tally counts) {
        __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
        __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(halves)) +
               static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
    }
};
#include "textio/lines/line_blocks_algorithm.h"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw")
#endif
// A chunk in one vector, its lanes in a mask register.
namespace avx512 {
struct vec {
    using bytes = __m512i;
    using lanes = __mmask64;
    using tally = std::uint64_t;
    static constexpr std::size_t width = 64;
    static bytes load(const unsigned char* at) { return _mm512_loadu_si512(at); }
    static bytes splat(unsigned char byte) { return _mm512_set1_epi8(static_cast<char>(byte)); }
    static lanes equal(bytes first, bytes second) { return _mm512_cmpeq_epi8_mask(first, second); }
    static lanes zeros(bytes values) { return _mm512_testn_epi8_mask(values, values); }
    static bytes both(bytes first, bytes second) { return _mm512_and_si512(first, second); }
    static bytes differ(bytes first, bytes second) { return _mm512_xor_si512(first, second); }
    static bytes any_of(bytes first, bytes second, bytes third) {
        return _mm512_ternarylogic_epi64(first, second, third, 0xFE);
    }
    static bytes least(bytes first, bytes second) { return _mm512_min_epu8(first, second); }
    static bool none(lanes set) { return set == 0; }
    static std::uint64_t bits(lanes set) { return set; }
    static bytes raise_where(bytes values, lanes where, unsigned char by) {
        return _mm512_mask_add_epi8(values, where, values, splat(by));
    }
    static tally no_tally() { return 0; }
    static tally add_to(tally counts, lanes set) {
        return counts + static_cast<std::uint64_t>(__builtin_popcountll(set));
    }
    static std::uint64_t sum(tally counts) { return counts; }
};
#include "textio/lines/line_blocks_algorithm.h"
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

constexpr block_scanner sse2_scanner{"sse2", sse2::count_clean_lines, sse2::find_line_byte, sse2::find_key};
constexpr block_scanner avx2_scanner{"avx2", avx2::count_clean_lines, avx2::find_line_byte, avx2::find_key};
constexpr block_scanner avx512_scanner{"avx512", avx512::count_clean_lines, avx512::find_line_byte, avx512::find_key};

// The widest vectors that the processor has and the system keeps across task switches (for
// AVX-512 also the mask registers and all 512 bits): 2 for AVX-512 with byte lanes, 1 for AVX2, 0
// for SSE2 alone. Asked here rather than through __builtin_cpu_supports, whose start-up routine
// runs before main in every run and asks the processor a dozen questions, each a trap to the
// hypervisor under a virtual machine: a run on a short log would pay for them at every start.
int processor_vectors() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return 0;
    unsigned saved_low = 0, saved_high = 0;
    __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
    constexpr unsigned sse_and_avx_state = 0x6, avx512_state = 0xE6;
    if ((saved_low & sse_and_avx_state) != sse_and_avx_state) return 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0 || (ebx & bit_AVX2) == 0) return 0;
    const bool byte_lanes = (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512BW) != 0;
    return (saved_low & avx512_state) == avx512_state && byte_lanes ? 2 : 1;
}

int vectors() {
    static const int widest = processor_vectors();
    return widest;
}

#endif

#if defined(__aarch64__) || defined(TOVIK_ARM32_NEON)

// NEON is part of every 64-bit ARM processor and of most 32-bit ones, which the code is built for
// without it: there the NEON scans are taken only where the system says the processor has it.
// NEON has no movemask: the bits are added pairwise where a scan needs them, which is rare, and
// the common test is whether any lane is set at all.
#if defined(TOVIK_ARM32_NEON)
#pragma GCC push_options
#pragma GCC target("fpu=neon")
#endif
namespace neon {
struct vec {
    using bytes = uint8x16_t;
    using lanes = uint8x16_t;
    using tally = uint8x16_t;
    static constexpr std::size_t width = 16;
    static bytes load(const unsigned char* at) { return vld1q_u8(at); }
    static bytes splat(unsigned char byte) { return vdupq_n_u8(byte); }
    static lanes equal(bytes first, bytes second) { return vceqq_u8(first, second); }
    static lanes zeros(bytes values) { return vceqq_u8(values, vdupq_n_u8(0)); }
    static bytes both(bytes first, bytes second) { return vandq_u8(first, second); }
    static bytes differ(bytes first, bytes second) { return veorq_u8(first, second); }
    static bytes any_of(bytes first, bytes second, bytes third) { return vorrq_u8(vorrq_u8(first, second), third); }
    static bytes least(bytes first, bytes second) { return vminq_u8(first, second); }
    static bool none(lanes set) {
        return vget_lane_u64(vreinterpret_u64_u8(vorr_u8(vget_low_u8(set), vget_high_u8(set))), 0) == 0;
    }
    static std::uint64_t bits(lanes set) {
        const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        uint8x16_t picked = vandq_u8(set, weights);
        uint8x8_t pairs = vpadd_u8(vget_low_u8(picked), vget_high_u8(picked));
        uint8x8_t quads = vpadd_u8(pairs, pairs);
        uint8x8_t halves = vpadd_u8(quads, quads);
        return vget_lane_u16(vreinterpret_u16_u8(halves), 0);
    }
    static bytes raise_where(bytes values, lanes where, unsigned char by) {
        return vaddq_u8(values, vandq_u8(where, vdupq_n_u8(by)));
    }
    static tally no_tally() { return vdupq_n_u8(0); }
    static tally add_to(tally counts, lanes set) { return vsubq_u8(counts, set); }
    static std::uint64_t sum(tally counts) {
        uint64x2_t sums = vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(counts)));
        return vgetq_lane_u64(sums, 0) + vgetq_lane_u64(sums, 1);
    }
};
#include "textio/lines/line_blocks_algorithm.h"
}  // namespace neon
#if defined(TOVIK_ARM32_NEON)
#pragma GCC pop_options
#endif

constexpr block_scanner neon_scanner{"neon", neon::count_clean_lines, neon::find_line_byte, neon::find_key};

bool runs_neon() {
#if defined(TOVIK_ARM32_NEON)
    // Asked once: the answer cannot change while the program runs.
    static const bool supported = platform::processor_has_neon();
    return supported;
#else
    return true;
#endif
}

#endif

constexpr block_scanner plain_scanner{"plain", count_clean_lines_plain, find_line_byte_plain, find_key_plain};

}  // namespace

key_probe::key_probe(std::string_view key, line_ends ends) : key_(key), ends_(ends) {
    std::size_t searched = std::min(key.size(), reach);
    // The first two bytes are always probes: the count tests them on the bytes it loads anyway.
    // The third is the first place of the best rank.
    std::size_t chosen = 1;
    if (searched >= 2) offsets_[chosen++] = 1;
    for (int rank = 0; rank <= 2 && chosen < probe_count; ++rank) {
        for (std::size_t index = 2; index < searched && chosen < probe_count; ++index) {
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
    if (vectors() == 2) return avx512_scanner;
    return vectors() == 1 ? avx2_scanner : sse2_scanner;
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
    if (vectors() >= 1) scanners.push_back(&avx2_scanner);
    if (vectors() == 2) scanners.push_back(&avx512_scanner);
#elif defined(__aarch64__) || defined(TOVIK_ARM32_NEON)
    if (runs_neon()) scanners.push_back(&neon_scanner);
#endif
    return scanners;
}

}  // namespace tovik::textio
