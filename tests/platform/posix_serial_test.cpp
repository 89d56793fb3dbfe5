// SPDX-License-Identifier: MIT
// The serial ports of the real platform, on a pseudo-terminal in a port's place: the line takes
// the settings asked for until its close, a quiet line ends its read, and settings no port takes
// are refused. A pseudo-terminal keeps every setting but two: it always has eight data bits and no
// parity bit (CS8, PARENB cleared), so those two are not looked at here.

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/posix_system.h"
#include "platform/pseudo_terminal_test.h"

namespace tovik::platform {
namespace {

class PlatformSerial : public pseudo_terminal_test {};

TEST_F(PlatformSerial, ALineTakesItsSettingsUntilItsClose) {
    posix_system system({path, "/dev/null"});
    open_result port = system.open_serial(1, {2400, 'E', 7, 2});
    ASSERT_EQ(port.error, failure::none);
    termios mode = now();
    EXPECT_EQ(::cfgetospeed(&mode), static_cast<speed_t>(B2400));
    EXPECT_EQ(::cfgetispeed(&mode), static_cast<speed_t>(B2400));
    EXPECT_EQ(mode.c_cflag & (PARODD | CMSPAR), 0u);
    EXPECT_NE(mode.c_cflag & CSTOPB, 0u);
    EXPECT_NE(mode.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(mode.c_cc[VMIN], 0);
    EXPECT_EQ(mode.c_cc[VTIME], 10);

    // A byte that comes is read; a line that stays quiet is at its end.
    ASSERT_EQ(::write(master, "A", 1), 1);
    std::array<std::byte, 8> bytes{};
    transfer_result got = system.read(port.file.get(), bytes);
    EXPECT_EQ(got.error, failure::none);
    ASSERT_EQ(got.count, 1u);
    EXPECT_EQ(bytes[0], std::byte{'A'});
    got = system.read(port.file.get(), bytes);
    EXPECT_EQ(got.error, failure::none);
    EXPECT_EQ(got.count, 0u);

    EXPECT_EQ(port.file.close().error, failure::none);
    termios after = now();
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&found));
}

TEST_F(PlatformSerial, EveryParityHasItsBits) {
    struct parity_case {
        char parity;
        tcflag_t bits;  // of which the line keeps PARODD and CMSPAR
    };
    const parity_case cases[] = {
        {'N', 0}, {'E', PARENB}, {'O', PARENB | PARODD}, {'M', PARENB | PARODD | CMSPAR}, {'S', PARENB | CMSPAR}};
    // The user-mode emulator passes a line's settings on to the system without CMSPAR (mark and
    // space parity), so there only PARODD is looked at.
    const tcflag_t kept = std::string_view(TOVIK_EMULATOR).empty() ? (PARODD | CMSPAR) : PARODD;
    posix_system system({path, "/dev/null"});
    for (const parity_case& each : cases) {
        open_result port = system.open_serial(1, {9600, each.parity, 8, 1});
        ASSERT_EQ(port.error, failure::none) << each.parity;
        termios mode = now();
        EXPECT_EQ(mode.c_cflag & kept, each.bits & kept) << each.parity;
        EXPECT_EQ(mode.c_cflag & CSTOPB, 0u) << each.parity;
    }
}

TEST_F(PlatformSerial, SettingsThatNoPortTakesAreNoSuchUnit) {
    struct settings_case {
        int port;
        serial_settings settings;
    };
    const settings_case cases[] = {
        {0, {}},
        {3, {}},
        {1, {9601, 'N', 8, 1}},
        {1, {9600, 'X', 8, 1}},
        {1, {9600, 'N', 9, 1}},
        {1, {9600, 'N', 4, 1}},
        {1, {9600, 'N', 8, 0}},
        {1, {9600, 'N', 8, 3}},
    };
    posix_system system({path, path});
    for (const settings_case& each : cases) {
        EXPECT_EQ(system.open_serial(each.port, each.settings).error, failure::no_such_unit)
            << "port " << each.port << " at " << each.settings.baud << each.settings.parity << each.settings.data_bits
            << each.settings.stop_bits;
        termios mode = now();
        EXPECT_EQ(mode.c_cflag, found.c_cflag) << "a refused port keeps its mode";
    }
    posix_system missing({"/nonexistent/ttyS0", "/nonexistent/ttyS1"});
    EXPECT_EQ(missing.open_serial(1, {}).error, failure::no_such_unit);
}

}  // namespace
}  // namespace tovik::platform
