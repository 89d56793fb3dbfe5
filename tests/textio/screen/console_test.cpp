// The console on the fake system: stream-mode bytes, how output is gathered and handed over, the
// clear of the controlling terminal, and what failing writes do.

#include "textio/screen/console.h"

#include <gtest/gtest.h>

#include "errors/run_error.h"
#include "support/fake_system.h"

namespace tovik::textio {
namespace {

using platform::failure;
using testing::fake_system;
using testing::op;

struct ConsoleTest : ::testing::Test {
    fake_system system;
    console& make() {
        screen.emplace(system, find_console_setup(system));
        return *screen;
    }
    std::optional<console> screen;
};

TEST_F(ConsoleTest, LineBytesAreUnchangedButLineEndsAndAllLinesEndInCrLf) {
    console& out = make();
    ASSERT_EQ(out.setup().mode, console_mode::stream);
    out.write_screen_line("");
    out.write_screen_line("a\nb\rc\r\nd");
    out.write_screen_line(std::string("\a\t\x1b\x0c\x00\xff", 6));
    out.write_screen_line(std::string(300, 'L'));
    out.flush();
    EXPECT_EQ(system.standard_output,
              "\r\na\r\nb\r\nc\r\n\r\nd\r\n" + std::string("\a\t\x1b\x0c\x00\xff", 6) + "\r\n" + std::string(300, 'L') + "\r\n");
    EXPECT_TRUE(system.terminal_output.empty());
}

TEST_F(ConsoleTest, GatheredLinesAreHandedOverOnceTheOldestHasWaited) {
    console& out = make();
    out.write_screen_line("first");
    system.clock_milliseconds = 60;
    out.write_screen_line("second");
    out.flush_if_due();
    EXPECT_EQ(system.standard_output, "");
    system.clock_milliseconds = 99;
    out.flush_if_due();
    EXPECT_EQ(system.standard_output, "");
    system.clock_milliseconds = 100;
    out.flush_if_due();
    EXPECT_EQ(system.standard_output, "first\r\nsecond\r\n");
    EXPECT_EQ(system.standard_output_writes, std::vector<std::size_t>{15});

    // The next line waits from when it was written, not from the last hand-over.
    system.clock_milliseconds = 150;
    out.write_screen_line("third");
    system.clock_milliseconds = 249;
    out.flush_if_due();
    EXPECT_EQ(system.standard_output_writes.size(), 1u);
    system.clock_milliseconds = 250;
    out.write_screen_line("fourth");
    EXPECT_EQ(system.standard_output, "first\r\nsecond\r\nthird\r\nfourth\r\n");
}

TEST_F(ConsoleTest, GatheringIsBounded) {
    console& out = make();
    std::string line(1000, 'x');
    std::string expected;
    for (int count = 0; count < 200; ++count) {
        out.write_screen_line(line);
        expected += line + "\r\n";
    }
    out.flush();
    EXPECT_EQ(system.standard_output, expected);
    for (std::size_t size : system.standard_output_writes) EXPECT_LE(size, console::gather_limit + line.size() + 2);
    EXPECT_GE(system.standard_output_writes.size(), 3u);
}

TEST_F(ConsoleTest, RefusedAndShortWritesLoseTheirBytesSilently) {
    console& out = make();
    out.write_screen_line("lost");
    system.fail(op::write, failure::disk_full);
    EXPECT_NO_THROW(out.flush());
    out.write_screen_line("cut short");
    system.short_write(3);
    EXPECT_NO_THROW(out.flush());
    out.write_screen_line("kept");
    system.fail(op::write, failure::refused);
    EXPECT_NO_THROW(out.flush());
    out.write_screen_line("last");
    out.flush();
    EXPECT_EQ(system.standard_output, "cutlast\r\n");
}

TEST_F(ConsoleTest, AFailingDeviceRaisesItsError) {
    struct device_case {
        bool character_device;
        failure error;
        int number;
    };
    for (device_case test : {device_case{false, failure::device_error, error::device_io_error},
                             device_case{false, failure::not_ready, error::disk_not_ready},
                             device_case{true, failure::timeout, error::device_timeout},
                             device_case{false, failure::timeout, error::device_io_error},
                             device_case{false, failure::write_protected, error::permission_denied}}) {
        fake_system failing;
        console out(failing, find_console_setup(failing));
        // A character device that is not a terminal: the printer or the null device.
        console_setup setup = out.setup();
        setup.output_is_character_device = test.character_device;
        console device(failing, setup);
        device.write_screen_line("line");
        failing.fail(op::write, test.error);
        try {
            device.flush();
            ADD_FAILURE() << "no RunError for " << platform::failure_name(test.error);
        } catch (const RunError& raised) {
            EXPECT_EQ(raised.number, test.number) << platform::failure_name(test.error);
        }
        // Before the error report a failing device is left alone: the report follows regardless.
        device.write_screen_line("line");
        failing.fail(op::write, test.error);
        EXPECT_NO_THROW(device.prepare_for_report());
    }
}

TEST_F(ConsoleTest, ClearGoesToTheControllingTerminalOnly) {
    console& out = make();
    out.clear_screen();
    EXPECT_EQ(system.standard_output, "");
    EXPECT_NE(system.terminal_output.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(system.open_handles(), 0u);

    fake_system alone;
    alone.controlling_terminal = false;
    console without(alone, find_console_setup(alone));
    without.clear_screen();
    EXPECT_EQ(alone.standard_output, "");
    EXPECT_EQ(alone.terminal_output, "");
}

TEST_F(ConsoleTest, ScreenModeSilencesTheTerminalUntilGivenBackAndNeverFails) {
    system.output_is_console = true;
    console& out = make();
    ASSERT_EQ(out.setup().mode, console_mode::screen);
    EXPECT_FALSE(system.terminal_silenced);
    out.clear_screen();
    EXPECT_TRUE(system.terminal_silenced);
    out.write_screen_line("line");
    system.fail(op::write, failure::device_error);
    EXPECT_NO_THROW(out.flush());
    out.give_back();
    EXPECT_FALSE(system.terminal_silenced);
    std::size_t written = system.standard_output.size();
    out.give_back();
    EXPECT_EQ(system.standard_output.size(), written);
}

}  // namespace
}  // namespace tovik::textio
