// SPDX-License-Identifier: MIT
#include "valuetext/date_text.h"

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace tovik {
namespace {

// Checks dates as zero-padded month and day with a four-digit year, so 1900, 2000 and 2100 stay
// distinct, then that the current date is read from the system afresh.
TEST(DateText, MonthDayAndFullYear) {
    struct row {
        platform::local_date date;
        const char* text;
    };
    const row rows[] = {
        {{1992, 1, 1}, "01-01-1992"},  {{1999, 12, 31}, "12-31-1999"}, {{2000, 1, 1}, "01-01-2000"},
        {{2000, 2, 29}, "02-29-2000"}, {{2005, 10, 9}, "10-09-2005"},  {{1992, 2, 15}, "02-15-1992"},
        {{2100, 3, 4}, "03-04-2100"},  {{9999, 12, 31}, "12-31-9999"}, {{1900, 1, 1}, "01-01-1900"},
    };
    for (const row& r : rows) EXPECT_EQ(format_date(r.date), r.text);
}

TEST(DateText, ShortDateAndTheDayBefore) {
    struct row {
        platform::local_date date;
        const char* short_text;
        const char* day_before;
    };
    const row rows[] = {
        {{2027, 1, 4}, "01-04-27", "01-03-27"}, {{2027, 3, 1}, "03-01-27", "02-28-27"},
        {{2028, 3, 1}, "03-01-28", "02-29-28"}, {{2000, 3, 1}, "03-01-00", "02-29-00"},
        {{2100, 3, 1}, "03-01-00", "02-28-00"}, {{2027, 1, 1}, "01-01-27", "12-31-26"},
        {{2000, 1, 1}, "01-01-00", "12-31-99"}, {{2027, 5, 1}, "05-01-27", "04-30-27"},
        {{2027, 8, 1}, "08-01-27", "07-31-27"}, {{1992, 2, 15}, "02-15-92", "02-14-92"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(format_short_date(r.date), r.short_text);
        EXPECT_EQ(format_short_date(day_before(r.date)), r.day_before) << r.short_text;
    }
}

TEST(DateText, FetchesTheDateAtEveryCall) {
    testing::fake_system system;
    // Two dates a midnight apart: text kept from the first call would fail the second expectation.
    system.dates = {{1999, 12, 31}, {2000, 1, 1}};
    EXPECT_EQ(date_text(system), "12-31-1999");
    EXPECT_EQ(date_text(system), "01-01-2000");
}

}  // namespace
}  // namespace tovik
