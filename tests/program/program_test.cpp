// SPDX-License-Identifier: MIT
// The program's two ends on the fake system: the error report's bytes and how they are written,
// the closing of every file with its restarts, the key prompt and what is put back.

#include "program/program.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "errors/messages.h"
#include "errors/run_error.h"
#include "support/expected.h"
#include "support/fake_system.h"
#include "textio/callerlog/caller_log.h"
#include "textio/reportfile/report_file.h"

namespace tovik {
namespace {

using platform::failure;
using testing::fake_system;
using testing::op;

std::string report_line(int number, const std::string& location) {
    return "\r\n" + std::string(error_text(number)) + " in module TOVIK01  at address " + location + "\r\n";
}

const std::string prompt = "\r\nHit any key to return to system\r\n";

// Where each entry stands in the log, or -1.
int position_of(const std::vector<std::string>& log, const std::string& entry, int from = 0) {
    auto found = std::find(log.begin() + from, log.end(), entry);
    return found == log.end() ? -1 : static_cast<int>(found - log.begin());
}

struct ProgramEnd : ::testing::Test {
    ProgramEnd() { system.files["/BBS/CALLERS.LOG"].bytes = "JOHN 02-14-92\r\n"; }
    run_state& start() {
        state.emplace(system);
        state->segment = system.segment;
        start_program(*state);
        state->location = 0x0138;
        return *state;
    }
    fake_system system;
    std::optional<run_state> state;
};

TEST_F(ProgramEnd, ReportIsWrittenOneCharacterAtATime) {
    run_state& run = start();
    EXPECT_EQ(error_end(run, error::file_not_found), 255);
    EXPECT_EQ(system.standard_output, "\r\nFile not found in module TOVIK01  at address 1F3A:0138\r\n");
    EXPECT_EQ(system.standard_output_writes, std::vector<std::size_t>(system.standard_output.size(), 1));
    EXPECT_EQ(system.key_reads, 0);
}

TEST_F(ProgramEnd, ScreenLinesGatheredBeforeTheFailureComeFirst) {
    run_state& run = start();
    run.console->write_screen_line("Searching NOSUCH.LOG for callers on 02-14-92");
    error_end(run, error::file_not_found);
    EXPECT_EQ(system.standard_output,
              "Searching NOSUCH.LOG for callers on 02-14-92\r\n" + report_line(53, "1F3A:0138"));
}

TEST_F(ProgramEnd, KeyPromptOnlyWhenInputAndOutputAreBothTheConsole) {
    struct prompt_case {
        bool input_is_console;
        bool output_is_console;
        bool prompted;
    };
    for (prompt_case test : {prompt_case{true, true, true}, prompt_case{false, true, false},
                             prompt_case{true, false, false}, prompt_case{false, false, false}}) {
        fake_system console_system;
        console_system.input_is_console = test.input_is_console;
        console_system.output_is_console = test.output_is_console;
        console_system.keys = "x";
        run_state run(console_system);
        run.segment = console_system.segment;
        start_program(run);
        run.location = 0x0075;
        EXPECT_EQ(error_end(run, error::file_not_found), 255);
        std::string expected =
            report_line(53, "1F3A:0075") + (test.prompted ? prompt.substr(0, prompt.size() - 2) + "\r\n" : "");
        EXPECT_EQ(console_system.standard_output, expected) << test.input_is_console << test.output_is_console;
        EXPECT_EQ(console_system.key_reads, test.prompted ? 1 : 0);
        EXPECT_EQ(console_system.type_ahead_discards, test.prompted ? 2 : 0);
        EXPECT_EQ(console_system.standard_output_writes,
                  std::vector<std::size_t>(console_system.standard_output.size(), 1));
    }
}

TEST_F(ProgramEnd, PromptPausesThenEmptiesTheTypeAheadBeforeAndAfterTheKey) {
    system.input_is_console = true;
    system.output_is_console = true;
    run_state& run = start();
    run.console->clear_screen();
    error_end(run, error::file_not_found);
    const std::vector<std::string>& log = system.log;
    int pause = position_of(log, "pause 200");
    int first_discard = position_of(log, "discard_type_ahead");
    int key = position_of(log, "read_key");
    int second_discard = position_of(log, "discard_type_ahead", first_discard + 1);
    int restored = position_of(log, "restore_terminal");
    ASSERT_GE(pause, 0);
    EXPECT_LT(pause, first_discard);
    EXPECT_LT(first_discard, key);
    EXPECT_LT(key, second_discard);
    EXPECT_LT(second_discard, restored);
    EXPECT_LT(restored, position_of(log, "restore_signals"));
    EXPECT_FALSE(system.terminal_silenced);
    EXPECT_FALSE(system.signals_taken);
    // The prompt is what the system writes last but for the terminal's give-back.
    EXPECT_NE(system.standard_output.find("Hit any key to return to system\r\n\x1b["), std::string::npos);
}

TEST_F(ProgramEnd, FailingClosesEachStartTheReportAgainAtTheSameLocation) {
    system.input_is_console = true;
    system.output_is_console = true;
    run_state& run = start();
    textio::open_input_file(run.files, 1, "CALLERS.LOG");
    textio::open_for_append(run.files, "Tovik.REP", 2);
    textio::write_file_line(run.files, 2, "kept in the buffer");
    run.location = 0x0166;
    system.fail(op::close, failure::device_error, 1);
    system.fail(op::close, failure::disk_full, 2);
    std::size_t before = system.standard_output.size();
    EXPECT_EQ(error_end(run, error::input_past_end_of_file), 255);
    EXPECT_EQ(system.standard_output.substr(before),
              report_line(62, "1F3A:0166") + report_line(57, "1F3A:0166") + report_line(61, "1F3A:0166") + prompt);
    EXPECT_EQ(system.open_handles(), 0u);
    EXPECT_TRUE(run.files.table.numbers().empty());
    EXPECT_EQ(system.files["/BBS/Tovik.REP"].bytes, "kept in the buffer\r\n");
    EXPECT_EQ(system.key_reads, 1);
}

TEST_F(ProgramEnd, ClosingWithoutFailureKeepsTheReportFileLines) {
    run_state& run = start();
    textio::open_for_append(run.files, "Tovik.REP", 2);
    textio::write_file_line(run.files, 2, "a line before the failure");
    error_end(run, error::disk_full);
    EXPECT_EQ(system.files["/BBS/Tovik.REP"].bytes, "a line before the failure\r\n");
    EXPECT_EQ(system.standard_output, report_line(61, "1F3A:0138"));
}

TEST_F(ProgramEnd, NormalEndWritesNothingAndPutsEverythingBack) {
    system.input_is_console = true;
    run_state& run = start();
    EXPECT_TRUE(system.signals_taken);
    run.console->write_screen_line("last line");
    EXPECT_EQ(end_program(run), 0);
    EXPECT_EQ(system.standard_output, "last line\r\n");
    EXPECT_FALSE(system.signals_taken);
    EXPECT_EQ(system.key_reads, 0);
}

TEST_F(ProgramEnd, NormalEndRaisesAFailingCloseForTheErrorEnd) {
    run_state& run = start();
    textio::open_input_file(run.files, 1, "CALLERS.LOG");
    system.fail(op::close, failure::device_error);
    EXPECT_THROW(end_program(run), RunError);
    EXPECT_TRUE(run.files.table.numbers().empty());
}

TEST_F(ProgramEnd, WholeRunOnTheScreenGivesTheTerminalBackAfterTheKey) {
    system.input_is_console = true;
    system.output_is_console = true;
    system.keys = "\x03";
    std::vector<std::string_view> arguments = {"NOSUCH.LOG", "02-14-92"};
    EXPECT_EQ(run_program(system, arguments, system.segment), 255);
    const std::vector<std::string>& log = system.log;
    EXPECT_LT(position_of(log, "take_signals"), position_of(log, "silence_terminal"));
    EXPECT_LT(position_of(log, "read_key"), position_of(log, "restore_terminal"));
    EXPECT_LT(position_of(log, "restore_terminal"), position_of(log, "restore_signals"));
    EXPECT_FALSE(system.terminal_silenced);
    EXPECT_FALSE(system.signals_taken);
    EXPECT_TRUE(system.keys.empty());
}

// A refused write of standard output does not end the run: the report file is completed, then
// the error end reports the refusal, located at the step that made the write.
TEST_F(ProgramEnd, ARefusedScreenWriteEndsTheRunOnlyOnceTheReportIsComplete) {
    system.files["/BBS/CALLERS.LOG"].bytes = "JOHN 02-14-92\r\nMARY 02-13-92\r\n";
    // Each screen line is handed over at its own step: the sixth is the matching line.
    system.clock_step_milliseconds = 150;
    system.fail(op::write, failure::disk_full, 6);
    std::vector<std::string_view> arguments = {"CALLERS.LOG", "02-14-92"};
    EXPECT_EQ(run_program(system, arguments, system.segment), 255);
    EXPECT_EQ(system.files["/BBS/Tovik.REP"].bytes,
              testing::report_section("02-14-1992", {"JOHN 02-14-92"}, " 1", " 2", "02-14-92"));
    std::string screen = testing::screen_lines("CALLERS.LOG", "02-14-92", "02-14-1992", {"JOHN 02-14-92"}, " 1", " 2");
    std::string before = screen.substr(0, screen.find("JOHN"));
    EXPECT_EQ(system.standard_output, before + report_line(61, "1F3A:0180"));
    EXPECT_EQ(system.open_handles(), 0u);
    EXPECT_FALSE(system.signals_taken);
}

// A stop while the log is read: the report file keeps its header and the lines so far, the screen
// lines so far are out, nothing is reported, and the process ends by the signal.
TEST_F(ProgramEnd, AStopKeepsTheLinesSoFarAndWritesNoReport) {
    system.input_is_console = true;
    system.files["/BBS/CALLERS.LOG"].bytes = "JOHN 02-14-92\r\n";
    system.files["/BBS/CALLERS.LOG"].pipe = true;
    system.fail(op::read, failure::interrupted, 2);
    std::vector<std::string_view> arguments = {"CALLERS.LOG", "02-14-92"};
    run_program(system, arguments, system.segment);
    EXPECT_TRUE(system.ended_by_signal);
    std::string section = testing::report_section("02-14-1992", {"JOHN 02-14-92"}, " 1", " 1", "02-14-92");
    EXPECT_EQ(system.files["/BBS/Tovik.REP"].bytes, section.substr(0, section.find("JOHN 02-14-92\r\n") + 15));
    std::string screen = testing::screen_lines("CALLERS.LOG", "02-14-92", "02-14-1992", {"JOHN 02-14-92"}, " 1", " 1");
    EXPECT_EQ(system.standard_output, screen.substr(0, screen.find("JOHN 02-14-92\r\n") + 15));
    EXPECT_EQ(system.key_reads, 0);
    EXPECT_EQ(system.open_handles(), 0u);
    EXPECT_FALSE(system.signals_taken);
    EXPECT_LT(position_of(system.log, "restore_signals"), position_of(system.log, "end_by_stop_signal"));
}

// A stop while the key prompt waits ends the wait: the prompt's row is ended, so that the
// diagnostic starts a row of its own, the terminal is given back, and the process ends by the
// signal.
TEST_F(ProgramEnd, AStopAtTheKeyPromptEndsTheWait) {
    system.input_is_console = true;
    system.output_is_console = true;
    system.fail(op::read_key, failure::interrupted);
    std::vector<std::string_view> arguments = {"NOSUCH.LOG", "02-14-92"};
    run_program(system, arguments, system.segment);
    EXPECT_TRUE(system.ended_by_signal);
    EXPECT_EQ(system.key_reads, 1);
    EXPECT_EQ(system.type_ahead_discards, 1);
    EXPECT_FALSE(system.terminal_silenced);
    EXPECT_FALSE(system.signals_taken);
    EXPECT_NE(system.standard_output.find("Hit any key to return to system\r\n"), std::string::npos);
    EXPECT_TRUE(system.standard_error.starts_with("tovik: "));
}

// A Ctrl-Z between two steps: the console hears of the stop and of the continuation, and the run
// goes on to its normal end with every line.
TEST_F(ProgramEnd, ACtrlZBetweenStepsLetsTheRunGoOn) {
    system.input_is_console = true;
    system.output_is_console = true;
    system.suspend_at_attend = 3;
    std::vector<std::string_view> arguments = {"CALLERS.LOG", "02-14-92"};
    EXPECT_EQ(run_program(system, arguments, system.segment), 0);
    int suspended = position_of(system.log, "suspend");
    ASSERT_GE(suspended, 0);
    EXPECT_LT(suspended, position_of(system.log, "resume"));
    EXPECT_EQ(system.files["/BBS/Tovik.REP"].bytes,
              testing::report_section("02-14-1992", {"JOHN 02-14-92"}, " 1", " 1", "02-14-92"));
    // Given back for the stop (cursor shown), then taken again (the screen cleared and drawn anew).
    std::size_t shown = system.standard_output.find("\x1b[?25h");
    ASSERT_NE(shown, std::string::npos);
    EXPECT_NE(system.standard_output.find("\x1b[2J", shown), std::string::npos);
    EXPECT_FALSE(system.ended_by_signal);
}

// A resize between two steps: the screen is drawn anew for the new size (its scrolling region
// the new window), and the lines after it are placed within the new width.
TEST_F(ProgramEnd, AResizeBetweenStepsDrawsTheScreenForTheNewSize) {
    system.input_is_console = true;
    system.output_is_console = true;
    system.resize_at_attend = 3;
    system.resized_terminal = {60, 40};
    std::vector<std::string_view> arguments = {"CALLERS.LOG", "02-14-92"};
    EXPECT_EQ(run_program(system, arguments, system.segment), 0);
    ASSERT_GE(position_of(system.log, "resize"), 0);
    std::size_t region = system.standard_output.find("\x1b[1;39r");
    ASSERT_NE(region, std::string::npos) << "the new window is not set";
    EXPECT_NE(system.standard_output.find("\x1b[2J", region), std::string::npos) << "not drawn anew";
    EXPECT_LT(system.standard_output.find("\x1b[1;24r"), region);
    EXPECT_EQ(system.files["/BBS/Tovik.REP"].bytes,
              testing::report_section("02-14-1992", {"JOHN 02-14-92"}, " 1", " 1", "02-14-92"));
}

// The arguments as the process has them, the program's name first.
TEST_F(ProgramEnd, ArgumentsOfTheProcessLeaveOutTheProgramsName) {
    std::string name = "tovik", log = "CALLERS.LOG", date = "02-14-92";
    char* arguments[] = {name.data(), log.data(), date.data(), nullptr};
    EXPECT_EQ(run_program(system, 3, arguments, system.segment), 0);
    EXPECT_NE(system.files["/BBS/Tovik.REP"].bytes.find("JOHN 02-14-92\r\n"), std::string::npos);
    EXPECT_FALSE(system.ended_by_signal);
}

}  // namespace
}  // namespace tovik
