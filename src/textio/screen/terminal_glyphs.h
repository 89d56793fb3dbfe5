// SPDX-License-Identifier: MIT
#pragma once
#include <string_view>

namespace tovik::textio {

enum class glyph_set {
    utf8,   ///< every byte value as its glyph of the display's character set, in UTF-8
    ascii,  ///< bytes 20h to 7Eh as themselves, every other byte as '?'
};

/// The bytes a terminal is sent to show the byte in one cell.
std::string_view glyph_of(unsigned char byte, glyph_set set);

/// The code point of the display's glyph for the byte.
char32_t glyph_code_point(unsigned char byte);

}  // namespace tovik::textio
