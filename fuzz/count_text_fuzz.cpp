// SPDX-License-Identifier: MIT
// count_text of any finite binary32 value against a text built here from the value's exact decimal
// digits (a digit string grown by doubling or by powers of five), and the counting steps against
// one count at a time.
//
// Input: four bytes of a binary32 bit pattern (little-endian), then optionally four bytes of a
// number of counts and one byte of a short run of counts.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "valuetext/count_text.h"

namespace {

// A magnitude as digits × 10^power, digits without leading or trailing zeros.
struct decimal {
    std::string digits;
    int power = 0;
};

void multiply(std::string& digits, int factor) {
    int carry = 0;
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
        int product = (*digit - '0') * factor + carry;
        *digit = static_cast<char>('0' + product % 10);
        carry = product / 10;
    }
    while (carry > 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
}

// Adds one to the last digit; a carry out of the first digit makes the string one longer.
void increment(std::string& digits) {
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
        if (*digit != '9') {
            ++*digit;
            return;
        }
        *digit = '0';
    }
    digits.insert(digits.begin(), '1');
}

void strip_trailing_zeros(decimal& value) {
    while (value.digits.size() > 1 && value.digits.back() == '0') {
        value.digits.pop_back();
        ++value.power;
    }
}

// The exact decimal form of a finite non-zero magnitude: significand × 2^exponent, where
// 2^-k = 5^k × 10^-k.
decimal exact_digits(float magnitude) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    std::uint32_t fraction = bits & 0x7FFFFFu;
    int biased = static_cast<int>((bits >> 23) & 0xFFu);
    std::uint32_t significand = biased == 0 ? fraction : (fraction | 0x800000u);
    int exponent = biased == 0 ? -149 : biased - 150;
    decimal value{std::to_string(significand), 0};
    if (exponent >= 0) {
        for (int i = 0; i < exponent; ++i) multiply(value.digits, 2);
    } else {
        for (int i = 0; i < -exponent; ++i) multiply(value.digits, 5);
        value.power = exponent;
    }
    strip_trailing_zeros(value);
    return value;
}

// Rounds to at most `keep` significant digits by the digit after them: half up when only that
// digit counts, else to nearest with a tie going either way (both candidates are given).
struct rounded_pair {
    decimal down;
    decimal up;
    bool tie = false;
};

decimal cut(const decimal& value, std::size_t keep, bool add_one) {
    decimal result{value.digits.substr(0, keep), value.power + static_cast<int>(value.digits.size() - keep)};
    if (add_one) increment(result.digits);
    strip_trailing_zeros(result);
    return result;
}

rounded_pair round_to_nearest(const decimal& value, std::size_t keep) {
    if (value.digits.size() <= keep) return {value, value, false};
    std::string_view rest = std::string_view(value.digits).substr(keep);
    bool above_half = rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string_view::npos);
    bool tie = rest[0] == '5' && !above_half;
    decimal down = cut(value, keep, above_half);
    decimal up = cut(value, keep, true);
    return {down, up, tie};
}

decimal seven_digits(const decimal& value) {
    if (value.digits.size() <= 7) return value;
    return cut(value, 7, value.digits[7] >= '5');
}

std::string notation(const decimal& value) {
    const std::string& digits = value.digits;
    int count = static_cast<int>(digits.size());
    int power = value.power;
    int before_point = power + count;
    if (power >= -7 && power <= 7 && before_point <= 7) {
        if (before_point <= 0) return "." + std::string(static_cast<std::size_t>(-before_point), '0') + digits;
        if (before_point < count)
            return digits.substr(0, static_cast<std::size_t>(before_point)) + "." +
                   digits.substr(static_cast<std::size_t>(before_point));
        return digits + std::string(static_cast<std::size_t>(power), '0');
    }
    int exponent = before_point - 1;
    std::string text(1, digits[0]);
    if (count > 1) text += "." + digits.substr(1);
    text += exponent < 0 ? "E-" : "E+";
    int magnitude = std::abs(exponent);
    if (magnitude < 10) text += '0';
    return text + std::to_string(magnitude);
}

void check_text(float value) {
    std::string text = tovik::count_text(value);
    if (text.size() < 2 || text.size() > 13) std::abort();
    if (value == 0.0f) {
        if (text != " 0") std::abort();
        return;
    }
    std::string sign = value < 0.0f ? "-" : " ";
    rounded_pair sixteen = round_to_nearest(exact_digits(std::fabs(value)), 16);
    std::string expected_down = sign + notation(seven_digits(sixteen.down));
    std::string expected_up = sign + notation(seven_digits(sixteen.up));
    if (text != expected_down && !(sixteen.tie && text == expected_up)) std::abort();
}

void check_counting(float start, std::uint32_t counts, unsigned short_run) {
    // From zero: exact up to 2^24, and 2^24 from there on.
    float from_zero = tovik::count_many(0.0f, counts);
    float expected = counts >= 16777216u ? 16777216.0f : static_cast<float>(counts);
    if (from_zero != expected) std::abort();
    // From any finite start: the same as one count after another.
    float one_by_one = start;
    for (unsigned i = 0; i < short_run; ++i) one_by_one = tovik::count_one(one_by_one);
    float many = tovik::count_many(start, short_run);
    if (!(many == one_by_one || (std::isnan(many) && std::isnan(one_by_one)))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    float value = 0.0f;
    std::memcpy(&value, data, sizeof value);
    if (!std::isfinite(value)) return 0;
    check_text(value);
    std::uint32_t counts = 0;
    if (size >= 8) std::memcpy(&counts, data + 4, sizeof counts);
    unsigned short_run = size >= 9 ? data[8] : 0;
    check_counting(value, counts, short_run);
    return 0;
}
