// SPDX-License-Identifier: MIT
#include "platform/serial_settings.h"

#include <charconv>

namespace tovik::platform {
namespace {

// A decimal number of at most six digits and nothing else, or nothing.
std::optional<int> number_of(std::string_view field) {
    // With at most six digits the value stays below 1000000, so the cast to int below cannot
    // overflow.
    if (field.empty() || field.size() > 6) return std::nullopt;
    unsigned value = 0;
    auto [end, problem] = std::from_chars(field.data(), field.data() + field.size(), value);
    // Parsing stops at the first character that is no digit, so "8x" ends early and is refused; a
    // sign is refused too, as the type is unsigned.
    if (problem != std::errc{} || end != field.data() + field.size()) return std::nullopt;
    return static_cast<int>(value);
}

char ascii_capital(char letter) {
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

}  // namespace

// Reads baud, parity, data bits and stop bits in that order; "9600,,7" sets baud and data bits and
// leaves the other two as a fresh serial_settings has them. One bad field refuses the whole text.
std::optional<serial_settings> serial_settings_of(std::string_view text) {
    serial_settings settings;
    for (int index = 0; index < 4; ++index) {
        std::size_t comma = text.find(',');
        std::string_view field = text.substr(0, comma);
        // After the last field the text is empty, so the remaining rounds find empty fields and
        // change nothing.
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (field.empty()) continue;
        if (index == 1) {
            char parity = ascii_capital(field[0]);
            if (field.size() != 1 || std::string_view("NEOMS").find(parity) == std::string_view::npos)
                return std::nullopt;
            settings.parity = parity;
            continue;
        }
        std::optional<int> value = number_of(field);
        if (!value) return std::nullopt;
        if (index == 0) settings.baud = *value;
        if (index == 2) {
            if (*value < 5 || *value > 8) return std::nullopt;
            settings.data_bits = *value;
        }
        if (index == 3) {
            if (*value != 1 && *value != 2) return std::nullopt;
            settings.stop_bits = *value;
        }
    }
    return settings;
}

}  // namespace tovik::platform
