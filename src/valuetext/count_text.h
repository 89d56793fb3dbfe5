// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <string>

namespace tovik {

/// The text form of a binary32 value: a sign position ("-" or a blank) and at most seven
/// significant digits, in plain or exponent notation ("42", "1.677722E+07", ".5").
std::string count_text(float value);

/// One count: the counter plus 1.0, rounded to binary32. Stays at 16777216 from there on.
float count_one(float counter);

/// The counter after the given number of counts, as that many count_one calls would leave it.
float count_many(float counter, std::uint64_t counts);

}  // namespace tovik
