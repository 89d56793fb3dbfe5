// SPDX-License-Identifier: MIT
// The console on the fake system: stream-mode bytes, how output is gathered and handed over, the
// clear of the controlling terminal, and what refused, short and interrupted writes do.

#include "textio/screen/console.h"

#include <gtest/gtest.h>

#include "errors/run_error.h"
#include "errors/run_stop.h"
#include "support/fake_system.h"

namespace tovik::textio {
namespace {

using platform::failure;
using testing::fake_system;
using testing::op;

// Drives a console over a fake operating system and checks the bytes, write sizes and call counts
// that reach it. Lines written to the console are gathered until a flush, the clock or the amount
// gathered hands them to the fake, whose records are then compared. A failure is armed on the fake
// before the hand-over that is to meet it. The console is built by make() and not with the
// fixture, because its mode comes from the state of the fake at that moment.
struct ConsoleTest : ::testing::Test {
    fake_system system;
    // Call this once the fake is set up, since the setup is read here. A second call would destroy
    // the first console and leave references to it dangling.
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
    // CR and LF are each a line end of their own, so the pair between c and d comes out as two CR
    // LF and leaves an empty line.
    out.write_screen_line("a\nb\rc\r\nd");
    out.write_screen_line(std::string("\a\t\x1b\x0c\x00\xff", 6));
    out.write_screen_line(std::string(300, 'L'));
    out.write_screen_line("\r\n\n\rx\n");  // line ends first and last, runs of each
    out.flush();
    EXPECT_EQ(system.standard_output, "\r\na\r\nb\r\nc\r\n\r\nd\r\n" + std::string("\a\t\x1b\x0c\x00\xff", 6) + "\r\n" +
                                          std::string(300, 'L') + "\r\n" + "\r\n\r\n\r\n\r\nx\r\n\r\n");
    EXPECT_TRUE(system.terminal_output.empty());
}

TEST_F(ConsoleTest, GatheredLinesAreHandedOverOnceTheOldestHasWaited) {
    console& out = make();
    out.write_screen_line("first");
    system.clock_milliseconds = 60;
    out.write_screen_line("second");
    out.flush_if_due();
    EXPECT_EQ(system.standard_output, "");
    // 99 and 100 stand on either side of the limit for the first line. The second, written at 60,
    // has waited only 40 by then and still goes out with it.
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
    // 249 is 99 after the third line but 149 after the hand-over at 100, so a wait counted from
    // the hand-over would already have ended.
    system.clock_milliseconds = 249;
    out.flush_if_due();
    EXPECT_EQ(system.standard_output_writes.size(), 1u);
    system.clock_milliseconds = 250;
    // No flush is called here: writing a line checks the wait too, and the new line goes out
    // together with the one that was due.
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
    // The bound leaves room for one whole line with its CR LF on top of the limit, here 1002
    // bytes.
    for (std::size_t size : system.standard_output_writes) EXPECT_LE(size, console::gather_limit + line.size() + 2);
    // The clock is not moved and the lines come to 200,400 bytes, so more than one write shows
    // that the amount gathered forces a hand-over before the final flush.
    EXPECT_GE(system.standard_output_writes.size(), 3u);
}

// Hears the numbers of the refusals the console reports.
struct refusals_heard final : refusal_listener {
    void refused(int number, int) override { numbers.push_back(number); }
    std::vector<int> numbers;
};

TEST_F(ConsoleTest, ShortWritesLoseNoByte) {
    console& out = make();
    out.write_screen_line("cut short");
    // The line is 11 bytes with its CR LF. The fake takes 3, then 1, and the remaining 7 go in a
    // third write; the recorded sizes leave the two short writes out.
    system.short_write(3);
    system.short_write(1, 2);
    out.flush();
    out.write_screen_line("next");
    out.flush();
    EXPECT_EQ(system.standard_output, "cut short\r\nnext\r\n");
    EXPECT_EQ(system.standard_output_writes, (std::vector<std::size_t>{7, 6}));
}

// The first refusal ends the output and is heard with its number; the run goes on, so nothing
// is raised, and later lines are not offered to the output again.
TEST_F(ConsoleTest, ARefusedWriteEndsTheOutputAndIsHeardOnce) {
    struct refusal_case {
        // Decides what a timeout is reported as: a device timeout on a character device, a device
        // I/O error on other output.
        bool character_device;
        failure error;
        // When set, it is armed in place of the error. A count of 0 is a write that reports no
        // failure but takes nothing, and it must be heard as a full disk, not tried again without
        // end.
        std::optional<std::size_t> short_count;
        int number;
    };
    for (refusal_case test : {refusal_case{false, failure::disk_full, std::nullopt, error::disk_full},
                              refusal_case{false, failure::none, std::size_t{0}, error::disk_full},
                              refusal_case{false, failure::refused, std::nullopt, error::path_file_access_error},
                              refusal_case{false, failure::sharing_violation, std::nullopt, error::permission_denied},
                              refusal_case{false, failure::device_error, std::nullopt, error::device_io_error},
                              refusal_case{false, failure::not_ready, std::nullopt, error::disk_not_ready},
                              refusal_case{true, failure::timeout, std::nullopt, error::device_timeout},
                              refusal_case{false, failure::timeout, std::nullopt, error::device_io_error},
                              refusal_case{false, failure::write_protected, std::nullopt, error::permission_denied}}) {
        fake_system failing;
        console_setup setup = find_console_setup(failing);
        // A character device that is not a terminal: the printer or the null device.
        setup.output_is_character_device = test.character_device;
        console out(failing, setup);
        refusals_heard heard;
        out.report_refusals_to(heard);
        out.write_screen_line("before");
        out.flush();
        out.write_screen_line("refused");
        if (test.short_count)
            failing.short_write(*test.short_count);
        else
            failing.fail(op::write, test.error);
        EXPECT_NO_THROW(out.flush()) << failure_name(test.error);
        out.write_screen_line("after");
        out.flush();
        out.prepare_for_report();
        EXPECT_EQ(heard.numbers, std::vector<int>{test.number}) << failure_name(test.error);
        EXPECT_EQ(failing.standard_output, "before\r\n") << failure_name(test.error);
        // One call is for "before" and one for the refused line; the later flush and
        // prepare_for_report() add none.
        EXPECT_EQ(failing.calls[op::write], 2) << failure_name(test.error);
    }
}

TEST_F(ConsoleTest, AReaderGoneAwayIsNoRefusal) {
    console& out = make();
    refusals_heard heard;
    out.report_refusals_to(heard);
    out.write_screen_line("lost");
    // A broken pipe ends the output as a refusal does, but the listener hears nothing and later
    // lines are dropped.
    system.fail(op::write, failure::broken_pipe);
    EXPECT_NO_THROW(out.flush());
    out.write_screen_line("lost as well");
    out.flush();
    EXPECT_TRUE(heard.numbers.empty());
    EXPECT_EQ(system.standard_output, "");
}

// A stop of the run that interrupts a write stops the run; at an end the rest is given up.
TEST_F(ConsoleTest, AnInterruptedWriteStopsTheRunButNotAnEnd) {
    console& out = make();
    out.write_screen_line("line");
    system.fail(op::write, failure::interrupted);
    EXPECT_THROW(out.flush(), run_stopped);
    out.write_screen_line("line");
    system.fail(op::write, failure::interrupted);
    // Unlike a plain flush, prepare_for_report() returns normally when its write is interrupted,
    // as does a flush told to give up.
    EXPECT_NO_THROW(out.prepare_for_report());
    out.write_screen_line("line");
    system.fail(op::write, failure::interrupted);
    EXPECT_NO_THROW(out.flush(on_interruption::give_up));
}

TEST_F(ConsoleTest, ClearGoesToTheControllingTerminalOnly) {
    console& out = make();
    out.clear_screen();
    EXPECT_EQ(system.standard_output, "");
    EXPECT_NE(system.terminal_output.find("\x1b[2J"), std::string::npos);
    // No handle may stay open once the clear is done.
    EXPECT_EQ(system.open_handles(), 0u);

    fake_system alone;
    alone.controlling_terminal = false;
    console without(alone, find_console_setup(alone));
    without.clear_screen();
    EXPECT_EQ(alone.standard_output, "");
    EXPECT_EQ(alone.terminal_output, "");
}

TEST_F(ConsoleTest, ScreenModeSilencesTheTerminalUntilGivenBackAndReportsARefusal) {
    system.output_is_console = true;
    console& out = make();
    refusals_heard heard;
    out.report_refusals_to(heard);
    ASSERT_EQ(out.setup().mode, console_mode::screen);
    EXPECT_FALSE(system.terminal_silenced);
    out.clear_screen();
    EXPECT_TRUE(system.terminal_silenced);
    out.write_screen_line("line");
    system.fail(op::write, failure::device_error);
    EXPECT_NO_THROW(out.flush());
    EXPECT_EQ(heard.numbers, std::vector<int>{error::device_io_error});
    // Giving back must end the silence even though the output was refused before; a second call
    // then adds no bytes.
    out.give_back();
    EXPECT_FALSE(system.terminal_silenced);
    std::size_t written = system.standard_output.size();
    out.give_back();
    EXPECT_EQ(system.standard_output.size(), written);
}

// A stop of the process gives the screen back and ends the key prompt's row; a run then asked to
// stop in the background writes nothing more, neither the give-back nor the prompt's row end,
// and its terminal's mode is left as the shell set it. In the foreground the same run gives the
// screen back and ends the prompt's row once.
TEST_F(ConsoleTest, ARunEndedWhileStoppedOrInTheBackgroundWritesNothingMore) {
    for (bool foreground : {false, true}) {
        fake_system own;
        own.output_is_console = true;
        own.input_is_console = true;
        console out(own, find_console_setup(own));
        out.clear_screen();
        out.write_screen_line("line");
        out.flush();
        out.prepare_for_report();
        out.key_prompt_shown("Hit any key");
        std::size_t before_stop = own.standard_output.size();
        out.before_suspend();
        EXPECT_NE(own.standard_output.find("\r\n", before_stop), std::string::npos) << "the prompt's row not ended";
        // Asked to stop while stopped: the continuation finds the shell in the foreground, or the
        // shell has brought the run back.
        own.stopped = true;
        own.foreground = foreground;
        if (foreground) out.after_resume();
        std::size_t after_stop = own.standard_output.size();
        out.key_prompt_ended();
        out.give_back();
        std::string after = own.standard_output.substr(after_stop);
        if (foreground) {
            EXPECT_EQ(after, "\r\n\x1b[0m\x1b[?25h") << "in the foreground";
        } else {
            EXPECT_EQ(after, "") << "in the background";
        }
    }
}

}  // namespace
}  // namespace tovik::textio
