// SPDX-License-Identifier: MIT
#include "valuetext/count_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tovik {
namespace {

constexpr float counter_ceiling = 16777216.0f;  // 2^24: from here on 1.0 is lost to rounding

std::string two_digit_exponent(int exponent) {
    std::string digits = std::to_string(std::abs(exponent));
    if (digits.size() < 2) digits.insert(0, 1, '0');
    return (exponent < 0 ? "-" : "+") + digits;
}

}  // namespace

std::string count_text(float value) {
    std::string text = value < 0.0f ? "-" : " ";
    if (value == 0.0f) return text + "0";

    // The magnitude's significant digits, at most sixteen, correctly rounded, and the decimal
    // exponent of the first. A whole number below 10^16, a count among them, is its own digits
    // exactly: they are found with integers alone, which take almost no stack (the floating-point
    // conversions of the C library take kilobytes of it).
    double magnitude = std::fabs(static_cast<double>(value));
    std::string digits;
    int exponent = 0;
    if (magnitude < 1e16 && magnitude == std::floor(magnitude)) {
        digits = std::to_string(static_cast<std::uint64_t>(magnitude));
        exponent = static_cast<int>(digits.size()) - 1;
    } else {
        // "d.ddddddddddddddde+XX"
        char scientific[32];
        std::to_chars_result made =
            std::to_chars(scientific, scientific + sizeof scientific, magnitude, std::chars_format::scientific, 15);
        std::string_view form(scientific, static_cast<std::size_t>(made.ptr - scientific));
        digits += form[0];
        digits += form.substr(2, 15);
        std::string_view exponent_text = form.substr(form.find('e') + 1);
        if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
        std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    // Seven digits at most; only the eighth decides the rounding.
    long kept = 0;
    int power = 0;  // magnitude = kept * 10^power
    if (digits.size() > 7) {
        kept = std::stol(digits.substr(0, 7));
        power = exponent - 6;
        if (digits[7] >= '5') ++kept;
        if (kept == 10000000) {
            kept = 1;
            power += 7;
        }
    } else {
        kept = std::stol(digits);
        power = exponent - static_cast<int>(digits.size()) + 1;
    }
    while (kept % 10 == 0) {
        kept /= 10;
        ++power;
    }
    std::string kept_digits = std::to_string(kept);
    int count = static_cast<int>(kept_digits.size());

    if (power >= -7 && power <= 7 && power + count <= 7) {
        int before_point = power + count;
        if (before_point <= 0)
            return text + "." + std::string(static_cast<std::size_t>(-before_point), '0') + kept_digits;
        if (before_point < count) {
            auto split = static_cast<std::size_t>(before_point);
            return text + kept_digits.substr(0, split) + "." + kept_digits.substr(split);
        }
        return text + kept_digits + std::string(static_cast<std::size_t>(power), '0');
    }
    text += kept_digits[0];
    if (count > 1) text += "." + kept_digits.substr(1);
    return text + "E" + two_digit_exponent(power + count - 1);
}

float count_one(float counter) { return counter + 1.0f; }

float count_many(float counter, std::uint64_t counts) {
    // Every whole number up to 2^24 is exact in binary32, and at 2^24 the sum 2^24 + 1 ties to
    // the even 2^24, so a run of counts is the plain sum up to the ceiling and the ceiling after.
    if (!(counter >= 0.0f && counter <= counter_ceiling) || counter != std::floor(counter)) {
        for (std::uint64_t i = 0; i < counts; ++i) counter = count_one(counter);
        return counter;
    }
    auto start = static_cast<std::uint64_t>(counter);
    std::uint64_t sum = start + counts < start ? 16777216u : start + counts;
    return sum >= 16777216u ? counter_ceiling : static_cast<float>(sum);
}

}  // namespace tovik
