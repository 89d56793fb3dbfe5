// SPDX-License-Identifier: MIT
#pragma once
#include <string_view>

namespace tovik {

/// The message text of an error number, or "Unprintable error" for a number without one.
std::string_view error_text(int number);

}  // namespace tovik
