// SPDX-License-Identifier: MIT
#include "valuetext/count_text.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Pins down how float counters are counted and printed as text: a non-negative number gets a
// leading space where a minus sign would stand, and negative zero prints as zero. Text holds at
// most seven significant digits, so 9999999 stays plain while 10000000 takes an exponent. Halves
// round away from zero: 16777215 is 1.6777215E+07 and ends in 722.
TEST(CountText, CountsInPlainAndExponentNotation) {
    struct row {
        float value;
        const char* text;
    };
    const row rows[] = {
        {0.0f, " 0"},
        {-0.0f, " 0"},
        {1.0f, " 1"},
        {42.0f, " 42"},
        {100.0f, " 100"},
        {9999999.0f, " 9999999"},
        {10000000.0f, " 1E+07"},
        {10000004.0f, " 1E+07"},
        {10000005.0f, " 1.000001E+07"},
        {12345678.0f, " 1.234568E+07"},
        {16777214.0f, " 1.677721E+07"},
        {16777215.0f, " 1.677722E+07"},
        {16777216.0f, " 1.677722E+07"},
        {99999992.0f, " 9.999999E+07"},
    };
    for (const row& r : rows) EXPECT_EQ(count_text(r.value), r.text) << r.value;
}

TEST(CountText, ValuesThatAreNotCounts) {
    struct row {
        float value;
        const char* text;
    };
    // .0000001 fits in seven decimals and stays plain; .00000015 would need eight, so it takes an
    // exponent. 9999999.5f is already 10000000 as a float, since neighbours there are 1 apart.
    const row rows[] = {
        {0.5f, " .5"},
        {1.5f, " 1.5"},
        {123456.7f, " 123456.7"},
        {3.14159265f, " 3.141593"},
        {-42.5f, "-42.5"},
        {0.0000001f, " .0000001"},
        {0.00000015f, " 1.5E-07"},
        {100000000.0f, " 1E+08"},
        {-0.00000015f, "-1.5E-07"},
        {1e-30f, " 1E-30"},
        {9999999.5f, " 1E+07"},
        {3.4028235e38f, " 3.402823E+38"},
    };
    for (const row& r : rows) EXPECT_EQ(count_text(r.value), r.text) << r.value;
}

TEST(Counter, CountsExactlyUpToTheCeilingAndStaysThere) {
    float counter = 16777214.0f;
    counter = count_one(counter);
    EXPECT_EQ(counter, 16777215.0f);
    counter = count_one(counter);
    EXPECT_EQ(counter, 16777216.0f);
    // From 16777216 (2^24) floats are 2 apart, so adding 1 rounds back to the same value.
    for (int i = 0; i < 10; ++i) counter = count_one(counter);
    EXPECT_EQ(counter, 16777216.0f);
}

TEST(Counter, ManyCountsEqualOneAtATime) {
    // 16777000 plus 216 lands exactly on the ceiling; 1000 overshoots it.
    for (float start : {0.0f, 5.0f, 16777000.0f, 16777215.0f, 16777216.0f}) {
        for (std::uint64_t counts : {0ull, 1ull, 2ull, 216ull, 1000ull}) {
            float one_at_a_time = start;
            for (std::uint64_t i = 0; i < counts; ++i) one_at_a_time = count_one(one_at_a_time);
            EXPECT_EQ(count_many(start, counts), one_at_a_time) << start << " + " << counts;
        }
    }
    EXPECT_EQ(count_many(0.0f, 5'000'000'000ull), 16777216.0f);
}

}  // namespace
}  // namespace tovik
