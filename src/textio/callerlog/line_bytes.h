#pragma once
#include <cstddef>

namespace tovik::textio {

/// The bytes that have a meaning when a file is read as lines; every other byte is data.
namespace line_bytes {
inline constexpr unsigned char carriage_return = 0x0D;  ///< ends a line, unless it follows an LF of the line
inline constexpr unsigned char line_feed = 0x0A;        ///< data, or the second byte of a CR LF line end
inline constexpr unsigned char end_of_file_mark = 0x1A;  ///< Ctrl-Z: a disk file ends at it
inline constexpr unsigned char nul = 0x00;               ///< dropped wherever it stands
}  // namespace line_bytes

/// A line is gathered in pieces of this many bytes, each joined onto the text so far.
inline constexpr std::size_t line_piece_size = 255;

}  // namespace tovik::textio
