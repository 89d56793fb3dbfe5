// SPDX-License-Identifier: MIT
#pragma once
// Whole-buffer scans of caller-log bytes: the parts of a buffer where every line is ended by the
// log's line end (CR, an LF after it going with it; or LF) and holds nothing that needs the
// byte-by-byte rules, so that its lines can be counted without being gathered one at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "textio/lines/line_bytes.h"

namespace tovik::textio {

/// A few bytes of a key, its first two among them, tested together at every place of a buffer; a
/// place where all of them stand is then compared with the whole key. With the log's line ends.
class key_probe {
public:
    static constexpr std::size_t probe_count = 3;
    /// Probes stand in the first bytes of the key, so a scan reads at most this far past a place.
    static constexpr std::size_t reach = 32;

    /// The key must not be empty.
    explicit key_probe(std::string_view key, line_ends ends = line_ends::carriage_return);

    std::string_view key() const { return key_; }
    line_ends ends() const { return ends_; }
    std::size_t offset(std::size_t probe) const { return offsets_[probe]; }
    unsigned char byte(std::size_t probe) const { return bytes_[probe]; }
    /// Whether the whole key stands at data[place], within data[0, end).
    bool holds_key_at(const unsigned char* data, std::size_t place, std::size_t end) const;

private:
    std::string_view key_;
    line_ends ends_;
    std::array<std::size_t, probe_count> offsets_{};
    std::array<unsigned char, probe_count> bytes_{};
};

/// Counted lines of one scan.
struct clean_lines {
    std::uint64_t lines = 0;  ///< complete lines counted
    std::size_t next = 0;     ///< where the line after them starts
    std::size_t stop = 0;     ///< the first byte that the scan did not clear; next <= stop
};

/// Bytes a scan may read before the first byte and after the end of its buffer: they must be
/// readable, and the one before a line start that is an LF must not be a CR.
inline constexpr std::size_t scan_padding_before = 1;
inline constexpr std::size_t scan_padding_after = 2 * key_probe::reach;

/// Bytes a scan judges at a time: it stops at the start of a chunk. Every counted line is
/// shorter than longest_counted_line.
inline constexpr std::size_t scan_chunk_size = 64;
inline constexpr std::size_t longest_counted_line = 4096;

/// The implementations of the scans; all of them give the same results.
struct block_scanner {
    const char* name;
    /// From a line start at data[from] (the reading in its plain state), counts the lines that end
    /// with the probe's line end before data[end - 1] in a run of 64-byte chunks that hold no 1Ah,
    /// no NUL, no place of the key from the byte before each chunk on (but not before from) and
    /// (with CR line ends) no LF but right after a CR, stopping before the first chunk that holds
    /// one (or a control byte, or with CR line ends a blank right after a CR, where a NUL passes)
    /// and before a 2048-byte block without a line end. Such
    /// a line is its bytes as they stand but for that NUL, or with LF line ends a CR before its
    /// LF, and does not hold the key. It reads nothing outside the padding around data[from, end).
    clean_lines (*count_clean_lines)(const unsigned char* data, std::size_t from, std::size_t end,
                                     const key_probe& probe);
    /// The index of the first CR, LF, NUL or 1Ah in data[0, size), or size when there is none.
    std::size_t (*find_line_byte)(const unsigned char* data, std::size_t size);
    /// The first place in data[0, size) where the whole key stands, or size when there is none.
    /// Reads nothing outside data[0, size).
    std::size_t (*find_key)(const unsigned char* data, std::size_t size, const key_probe& probe);
};

/// The fastest implementation that this processor runs.
const block_scanner& fastest_block_scanner();

/// Every implementation that this processor runs, the plain one first.
std::vector<const block_scanner*> runnable_block_scanners();

}  // namespace tovik::textio
