// SPDX-License-Identifier: MIT
#include "valuetext/date_text.h"

namespace tovik {
namespace {

// Writes the last two decimal digits only, so 7 gives "07" and 123 gives "23". A negative value
// would produce characters below '0', hence the year is made non-negative before it gets here.
void append_two_digits(std::string& text, int value) {
    text += static_cast<char>('0' + value / 10 % 10);
    text += static_cast<char>('0' + value % 10);
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap_year(year)) return 29;
    // The range test keeps the index inside the table; a month outside 1 to 12 counts as 31 days.
    return month >= 1 && month <= 12 ? days[month - 1] : 31;
}

}  // namespace

std::string format_short_date(const platform::local_date& date) {
    std::string text;
    append_two_digits(text, date.month);
    text += '-';
    append_two_digits(text, date.day);
    text += '-';
    // The remainder takes the sign of the year, so 100 is added and reduced again: -1 becomes 99,
    // while 1992 stays 92.
    append_two_digits(text, ((date.year % 100) + 100) % 100);
    return text;
}

platform::local_date day_before(const platform::local_date& date) {
    platform::local_date before = date;
    if (before.day > 1) {
        --before.day;
        return before;
    }
    if (before.month > 1) {
        --before.month;
    } else {
        before.month = 12;
        --before.year;
    }
    // Needs the month and year already stepped back: 1 March 1992 becomes 29 February, 1 March
    // 1900 the 28th.
    before.day = days_in_month(before.year, before.month);
    return before;
}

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
