// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <string_view>

namespace tovik::textio {

/// Position, from 1, of the first place where key stands in text; 0 when it stands nowhere. An
/// empty text gives 0 for every key; an empty key in any other text gives 1.
std::size_t find_text(std::string_view text, std::string_view key);

}  // namespace tovik::textio
