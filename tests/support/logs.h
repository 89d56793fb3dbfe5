// SPDX-License-Identifier: MIT
#pragma once
// Logs made for the tests that need many lines.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovik::testing {

/// mebibytes of 64-byte CR LF lines "CALLER 0000000 OF DALLAS TX 01-01-91 2400....", numbered
/// from 0, one in every `every` holding key (8 characters) in place of the date, from line 0 on.
std::string numbered_log(std::size_t mebibytes, std::string_view key, std::size_t every);

}  // namespace tovik::testing
