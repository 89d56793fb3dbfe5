// SPDX-License-Identifier: MIT
// The block scans, written once for every vector width: included by line_blocks.cpp once for each
// instruction set, inside a namespace of its own that defines `vec` (see there) and under that
// instruction set's target, so that each inclusion compiles the same steps into its own
// instructions. No include guard, on purpose. What each scan computes is what the plain forms in
// line_blocks.cpp compute.

// A chunk of 64 bytes in parts of one vector each.
constexpr std::size_t parts = chunk_size / vec::width;
static_assert(parts * vec::width == chunk_size);

// Bytes that are zero in the lanes where all three probes of the key stand, from at.
inline vec::bytes probe_misses(const unsigned char* data, std::size_t at, vec::bytes first, const vec::bytes (&key)[3],
                               const key_probe& probe) {
    return vec::any_of(vec::differ(first, key[0]), vec::differ(vec::load(data + at + probe.offset(1)), key[1]),
                       vec::differ(vec::load(data + at + probe.offset(2)), key[2]));
}

// The bytes kept in a register, not loaded again by each operation that can read memory.
inline vec::bytes held(vec::bytes values) {
#if defined(__x86_64__)
    __asm__("" : "+x"(values));
#endif
    return values;
}

// The chunk's lanes that are zero in the parts' bytes, as bits.
inline std::uint64_t zero_bits(const vec::bytes (&values)[parts]) {
    std::uint64_t bits = 0;
    for (std::size_t part = 0; part < parts; ++part) bits |= vec::bits(vec::zeros(values[part])) << (part * vec::width);
    return bits;
}

// One pass over each byte. The lanes that end a line come first: with CR line ends, those right
// after a CR (the compare that finds them also raises the byte there, and their count is that of
// the CRs one byte earlier); with LF line ends, the LFs, raised so that they pass. A byte of odd is
// zero where the byte stops the scan, one of misses where every probe of the key stands; their
// least is zero where either is: one test for both in the common chunk. The places of the key
// tested with a chunk start one byte before it, so that its first two probes are the bytes loaded
// anyway (those one earlier and the chunk's own) and only the third is loaded for them; the
// place before the first chunk is not the scan's.
template <bool by_return>
clean_lines count_lines(const unsigned char* data, std::size_t from, std::size_t end, const key_probe& probe) {
    const std::size_t limit = end > from ? end - 1 : from;
    const vec::bytes line_byte = vec::splat(line_end_byte(probe.ends()));
    const vec::bytes rare = vec::splat(rare_bits);
    const vec::bytes key[3] = {vec::splat(probe.byte(0)), vec::splat(probe.byte(1)), vec::splat(probe.byte(2))};
    // A key of one byte has no second: its first stands in for it.
    const bool second_is_next = probe.offset(1) == 1;
    const std::size_t third = probe.offset(2);
    std::uint64_t counted = 0;
    std::size_t at = from;
    for (;;) {
        const std::size_t block_start = at;
        vec::tally tally = vec::no_tally();
        int chunks = 0;
        bool stopped = false;
        for (; chunks < chunks_per_block && at + chunk_size <= limit; ++chunks, at += chunk_size) {
            vec::lanes ending[parts];
            vec::bytes odd[parts];
            vec::bytes misses[parts];
            vec::bytes least{};
            for (std::size_t part = 0; part < parts; ++part) {
                const std::size_t offset = at + part * vec::width;
                const vec::bytes bytes = held(vec::load(data + offset));
                const vec::bytes before = held(vec::load(data + offset - 1));
                ending[part] = vec::equal(by_return ? before : bytes, line_byte);
                odd[part] = vec::both(vec::raise_where(bytes, ending[part], after_return), rare);
                misses[part] =
                    vec::any_of(vec::differ(before, key[0]), vec::differ(second_is_next ? bytes : before, key[1]),
                                vec::differ(vec::load(data + offset - 1 + third), key[2]));
                const vec::bytes either = vec::least(odd[part], misses[part]);
                least = part == 0 ? either : vec::least(least, either);
            }
            if (!vec::none(vec::zeros(least))) [[unlikely]] {
                if (zero_bits(odd) != 0 || key_stands_in(probe, data, at, zero_bits(misses), from, end)) {
                    stopped = true;
                    break;
                }
            }
            for (std::size_t part = 0; part < parts; ++part) tally = vec::add_to(tally, ending[part]);
        }
        std::uint64_t block_lines = vec::sum(tally);
        // The lanes after a CR counted the CRs of data[block_start - 1, at - 1).
        if (by_return)
            block_lines += std::uint64_t{data[at - 1] == carriage_return} - (data[block_start - 1] == carriage_return);
        if (stopped || chunks < chunks_per_block) return finish(data, from, counted + block_lines, at, probe.ends());
        if (block_lines == 0) return finish(data, from, counted, block_start, probe.ends());
        counted += block_lines;
    }
}

clean_lines count_clean_lines(const unsigned char* data, std::size_t from, std::size_t end, const key_probe& probe) {
    if (probe.ends() == line_ends::carriage_return) return count_lines<true>(data, from, end, probe);
    return count_lines<false>(data, from, end, probe);
}

std::size_t find_line_byte(const unsigned char* data, std::size_t size) {
    const vec::bytes cr = vec::splat(carriage_return), lf = vec::splat(line_feed), mark = vec::splat(end_of_file_mark);
    std::size_t index = 0;
    for (; index + vec::width <= size; index += vec::width) {
        const vec::bytes bytes = vec::load(data + index);
        // Zero where the byte is one of the four (a NUL is zero itself).
        const vec::lanes found = vec::zeros(vec::least(vec::least(vec::differ(bytes, cr), vec::differ(bytes, lf)),
                                                       vec::least(bytes, vec::differ(bytes, mark))));
        if (!vec::none(found)) return index + static_cast<std::size_t>(__builtin_ctzll(vec::bits(found)));
    }
    return index + find_line_byte_plain(data + index, size - index);
}

std::size_t find_key(const unsigned char* data, std::size_t size, const key_probe& probe) {
    const std::size_t last_place = probe.key().size() <= size ? size - probe.key().size() : 0;
    const std::size_t reach = std::max(probe.offset(1), probe.offset(2)) + vec::width;
    const vec::bytes key[3] = {vec::splat(probe.byte(0)), vec::splat(probe.byte(1)), vec::splat(probe.byte(2))};
    std::size_t at = 0;
    // A vector of places at a time while every probe's bytes lie within the data.
    for (; at + reach <= size && at <= last_place; at += vec::width) {
        const vec::lanes places = vec::zeros(probe_misses(data, at, vec::load(data + at), key, probe));
        if (vec::none(places)) continue;
        for (std::uint64_t mask = vec::bits(places); mask != 0; mask &= mask - 1) {
            const std::size_t place = at + static_cast<std::size_t>(__builtin_ctzll(mask));
            if (probe.holds_key_at(data, place, size)) return place;
        }
    }
    return find_key_rest(data, at, size, probe);
}
