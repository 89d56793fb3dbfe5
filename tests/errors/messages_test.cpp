// SPDX-License-Identifier: MIT
#include "errors/messages.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Checks error_text() from both sides: the listed numbers must give their exact wording, and a
// sample of other numbers must give the common fallback. A new message needs a row in the first
// table.
TEST(ErrorText, EveryNumberOfTheTable) {
    struct row {
        int number;
        const char* text;
    };
    const row rows[] = {
        {5, "Illegal function call"},
        {7, "Out of memory"},
        {14, "Out of string space"},
        {24, "Device timeout"},
        {25, "Device fault"},
        {27, "Out of paper"},
        {52, "Bad file name or number"},
        {53, "File not found"},
        {54, "Bad file mode"},
        {55, "File already open"},
        {57, "Device I/O error"},
        {61, "Disk full"},
        {62, "Input past end of file"},
        {64, "Bad file name"},
        {67, "Too many files"},
        {68, "Device unavailable"},
        {69, "Communication-buffer overflow"},
        {70, "Permission denied"},
        {71, "Disk not ready"},
        {72, "Disk-media error"},
        {75, "Path/File access error"},
        {76, "Path not found"},
    };
    for (const row& r : rows) EXPECT_EQ(error_text(r.number), r.text) << r.number;
}

TEST(ErrorText, NumbersWithoutTextAreUnprintable) {
    // The sample takes gaps between listed numbers (6 and 63), values beyond both ends (-1, 0 and
    // 255), and 1053, which must not be mistaken for 53.
    for (int number : {0, 1, 6, 53 + 1000, 63, 255, -1}) EXPECT_EQ(error_text(number), "Unprintable error") << number;
}

}  // namespace
}  // namespace tovik
