// SPDX-License-Identifier: MIT
#include "textio/callerlog/find_text.h"

namespace tovik::textio {

// Adds one to the zero-based place found, so that 0 is free to mean no match.
std::size_t find_text(std::string_view text, std::string_view key) {
    if (text.empty()) return 0;
    if (key.empty()) return 1;
    std::size_t found = text.find(key);
    return found == std::string_view::npos ? 0 : found + 1;
}

}  // namespace tovik::textio
