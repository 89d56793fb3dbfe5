// SPDX-License-Identifier: MIT
#pragma once
#include <string_view>

namespace tovik::textio {

/// The bytes that have a meaning in a text file: read as lines, and written line by line.
namespace text_bytes {
inline constexpr unsigned char carriage_return = 0x0D;   ///< CR
inline constexpr unsigned char line_feed = 0x0A;         ///< LF
inline constexpr unsigned char end_of_file_mark = 0x1A;  ///< Ctrl-Z: a file on a disk ends at it
inline constexpr unsigned char nul = 0x00;
/// What ends every line written: CR LF.
inline constexpr std::string_view line_end = "\r\n";
}  // namespace text_bytes

}  // namespace tovik::textio
