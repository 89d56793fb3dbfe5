// SPDX-License-Identifier: MIT
// The settings of a serial port read from the text after its device name's colon.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/serial_settings.h"

namespace tovik::platform {
namespace {

// Each row goes through serial_settings_of on its own. An empty or absent field takes its default,
// so "300,,,2" gives 300 baud, parity N, 8 data bits and 2 stop bits. Parity comes back as a
// capital, and fields after the fourth leave the four values as they are.
TEST(SerialSettings, FieldsAfterTheColon) {
    struct row {
        std::string text;
        // No value means that the text as a whole is refused: one bad field is not replaced by its
        // default.
        std::optional<serial_settings> settings;
    };
    using settings = serial_settings;
    const std::vector<row> rows = {
        {"", settings{9600, 'N', 8, 1}},
        {"2400", settings{2400, 'N', 8, 1}},
        {",E", settings{9600, 'E', 8, 1}},
        {"1200,O,7,2", settings{1200, 'O', 7, 2}},
        {"300,,,2", settings{300, 'N', 8, 2}},
        {"19200,m,5", settings{19200, 'M', 5, 1}},
        {"9600,S,6,1", settings{9600, 'S', 6, 1}},
        {"4800,N,8,1,RS,CS,DS,CD,LF", settings{4800, 'N', 8, 1}},
        {"9600,N,8,1,", settings{9600, 'N', 8, 1}},
        {"FAST", std::nullopt},
        {"-9600", std::nullopt},
        {"+9600", std::nullopt},
        {"1234567", std::nullopt},
        {"9600,X", std::nullopt},
        {"9600,NN", std::nullopt},
        {"9600,N,9", std::nullopt},
        {"9600,N,4", std::nullopt},
        {"9600,N,8,3", std::nullopt},
        {"9600,N,8,1.5", std::nullopt},
        {" 9600", std::nullopt},
    };
    for (const row& r : rows) {
        std::optional<serial_settings> found = serial_settings_of(r.text);
        // This ends the test at a mismatch, so past the continue both optionals hold a value and
        // can be read.
        ASSERT_EQ(found.has_value(), r.settings.has_value()) << r.text;
        if (!found) continue;
        EXPECT_EQ(found->baud, r.settings->baud) << r.text;
        EXPECT_EQ(found->parity, r.settings->parity) << r.text;
        EXPECT_EQ(found->data_bits, r.settings->data_bits) << r.text;
        EXPECT_EQ(found->stop_bits, r.settings->stop_bits) << r.text;
    }
}

}  // namespace
}  // namespace tovik::platform
