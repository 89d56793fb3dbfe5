// SPDX-License-Identifier: MIT
#pragma once
#include <algorithm>
#include <string_view>

namespace tovik::textio {

/// The one case rule of the system: a letter a to z made its capital, every other byte as it is.
constexpr char to_capital(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 0x20) : character;
}

/// Whether two texts are equal once their letters a to z are made capitals.
constexpr bool equal_ignoring_case(std::string_view left, std::string_view right) {
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(),
                                                     [](char a, char b) { return to_capital(a) == to_capital(b); });
}

}  // namespace tovik::textio
