#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tovik::textio {

/// The bytes that have a meaning when a file is read as lines; every other byte is data.
namespace line_bytes {
inline constexpr unsigned char carriage_return = 0x0D;  ///< ends a line, unless it follows an LF of the line
inline constexpr unsigned char line_feed = 0x0A;        ///< data, or the second byte of a CR LF line end
inline constexpr unsigned char end_of_file_mark = 0x1A;  ///< Ctrl-Z: a disk file ends at it
inline constexpr unsigned char nul = 0x00;               ///< dropped wherever it stands

/// The place of the first byte other than NUL in data[at, end), or end: a sparse or zero-filled
/// stretch of a log is passed over a word at a time.
inline std::size_t skip_nul_run(const unsigned char* data, std::size_t at, std::size_t end) {
    while (end - at >= sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + at, sizeof word);
        if (word != 0) break;
        at += sizeof word;
    }
    while (at < end && data[at] == nul) ++at;
    return at;
}
}  // namespace line_bytes

/// A line is gathered in pieces of this many bytes, each joined onto the text so far.
inline constexpr std::size_t line_piece_size = 255;

}  // namespace tovik::textio
