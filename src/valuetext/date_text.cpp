// SPDX-License-Identifier: MIT
#include "valuetext/date_text.h"

namespace tovik {
namespace {

void append_two_digits(std::string& text, int value) {
    text += static_cast<char>('0' + value / 10 % 10);
    text += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string format_date(const platform::local_date& date) {
    std::string text;
    append_two_digits(text, date.month);
    text += '-';
    append_two_digits(text, date.day);
    text += '-';
    // Years 1900 to 9999 in full; anything outside keeps the ten-character form with the year's
    // last four digits.
    int year = ((date.year % 10000) + 10000) % 10000;
    append_two_digits(text, year / 100);
    append_two_digits(text, year % 100);
    return text;
}

std::string date_text(platform::system_services& system) { return format_date(system.today()); }

}  // namespace tovik
