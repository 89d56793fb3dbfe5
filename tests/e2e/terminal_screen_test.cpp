// SPDX-License-Identifier: MIT
// The built program on a pseudo-terminal, its output fed into a real terminal emulator: the rows
// the emulator shows, its cursor, and the terminal's mode before and after.

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include "report/run_texts.h"
#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"
#include "support/terminal_given_back.h"
#include "support/terminal_session.h"
#include "textio/screen/display_model.h"

namespace tovik::testing {
namespace {

// Runs the program on a pseudo-terminal of a chosen size and compares what an emulator then shows
// with rows worked out from the expected texts. A test puts a log, or a FIFO in its place, in a
// temporary directory, or leaves it missing. Constructing the session starts the run, and the
// final screen, cursor and report are read after waiting for its exit. Runs that must be caught
// midway are held by the FIFO, which the test feeds in parts, or by the key prompt. A log read to
// its end gives exit status 0, an error 255.
std::vector<std::string> matching_lines(int matches) {
    std::vector<std::string> lines;
    for (int number = 0; number < matches; ++number) lines.push_back(matching_line(number));
    return lines;
}

// Works on its own copy of the rows. Masking puts the fixed text SSSS:OOOO where an error report
// has its address, so the expected rows can be written out literally.
std::vector<std::string> masked(std::vector<std::string> rows) {
    for (std::string& row : rows) row = mask_locations(row);
    return rows;
}

class TerminalScreen : public fixed_time_test {
protected:
    // Rows come before columns here, while the display model takes columns first. The fixture's
    // environment has to be passed on, since the expected texts hold a fixed date.
    session_options options(int rows = 25, int columns = 80) {
        session_options chosen;
        chosen.rows = rows;
        chosen.columns = columns;
        chosen.environment = environment;
        return chosen;
    }
    // The test framework builds a new fixture for each test, so no log or report is left over from
    // another one.
    temporary_directory directory;
};

TEST_F(TerminalScreen, NormalRunScrollsTheWindowAndKeepsTheBottomRowBlank) {
    directory.write("CALLERS.LOG", log_of(0, 30));
    terminal_session session(directory.path(), {"CALLERS.LOG", "02-14-92"}, options());
    ASSERT_EQ(session.wait_for_exit(), 0);
    std::vector<std::string> lines =
        split_lines(screen_lines("CALLERS.LOG", "02-14-92", "02-15-1992", matching_lines(30), " 30", " 60"));
    // Five opening lines, 30 matches and eight closing lines make 43. Checking this first keeps
    // the row numbers below meaningful.
    ASSERT_EQ(lines.size(), 43u);
    EXPECT_EQ(session.emulator().screen(), screen_after(lines, 25));
    // The last 23 of the 43 lines fill rows 1 to 23, so 20 have scrolled away: the five opening
    // lines and matches 0 to 14.
    EXPECT_EQ(session.emulator().row_text(1), matching_line(15)) << "the first lines leave at the top";
    EXPECT_EQ(session.emulator().colours(1, 1), (cell_colours{7, 0}));
    // The blank bottom row must have the same colours as the text, up to its last cell.
    EXPECT_EQ(session.emulator().colours(25, 80), (cell_colours{7, 0}));
    // The cursor stands on the row after the last line, still inside the 24-row window, and row 25
    // is never scrolled into.
    EXPECT_EQ(session.emulator().cursor(), (emulator_position{24, 1}));
    expect_given_back(session);
    EXPECT_EQ(directory.read("Tovik.REP"), report_section("02-15-1992", matching_lines(30), " 30", " 60", "02-14-92"));
}

TEST_F(TerminalScreen, NarrowTerminalWrapsLinesAsTheDisplayDoes) {
    directory.write("CALLERS.LOG", log_of(0, 4));
    terminal_session session(directory.path(), {"CALLERS.LOG", "02-14-92"}, options(12, 33));
    ASSERT_EQ(session.wait_for_exit(), 0);
    // The model receives the same lines at the same size, so it decides where they wrap and
    // scroll, and the test needs no wrapped rows of its own.
    textio::display_model model(33, 12);
    textio::display_listener listener;
    model.clear(listener);
    for (const std::string& line :
         split_lines(screen_lines("CALLERS.LOG", "02-14-92", "02-15-1992", matching_lines(4), " 4", " 8")))
        model.write_line(line, listener);
    for (int row = 1; row <= 12; ++row) {
        std::string expected = model.row_bytes(row);
        // Model rows are padded with spaces, while the emulator's text is compared without them.
        // On an all-blank row the search gives npos, npos + 1 wraps to 0, and the whole row is
        // erased.
        expected.erase(expected.find_last_not_of(' ') + 1);
        EXPECT_EQ(session.emulator().row_text(row), expected) << "row " << row;
    }
    EXPECT_EQ(session.emulator().row_text(12), "");
    EXPECT_EQ(session.emulator().cursor(), (emulator_position{model.cursor().row, 1}));
    expect_given_back(session);
}

TEST_F(TerminalScreen, MissingLogShowsTheReportAndWaitsForOneKey) {
    // Typed before the run: discarded when the prompt begins, so it does not end the wait.
    terminal_session session(directory.path(), {"NOSUCH.LOG", "02-14-92"}, options());
    session.type("zz");
    // The wait has to be reached before the pending input is checked, because the early keys are
    // discarded only as the prompt begins.
    ASSERT_TRUE(session.wait_for_key_wait());
    EXPECT_EQ(session.pending_input(), 0u);
    EXPECT_TRUE(session.wait_for_text("Hit any key to return to system"));
    std::vector<std::string> waiting = {"Searching NOSUCH.LOG for callers on 02-14-92", "",
                                        "File not found in module TOVIK01  at address SSSS:OOOO", "",
                                        "Hit any key to return to system"};
    // Fills up with empty rows to the screen's height, so the comparison also proves that nothing
    // else is shown.
    waiting.resize(25);
    EXPECT_EQ(masked(session.emulator().screen()), waiting);
    EXPECT_FALSE(session.emulator().cursor_visible());
    session.type("x");
    ASSERT_EQ(session.wait_for_exit(), 255);
    // Once the terminal is given back, the diagnostic line below the screen's last line.
    std::vector<std::string> after = waiting;
    std::vector<std::string> diagnostic = rows_of(missing_log_line("NOSUCH.LOG"), 80);
    // Index 5 is row 6, just under the prompt. The diagnostic wraps onto rows 6 and 7 at 80
    // columns, which puts the cursor on row 8.
    std::copy(diagnostic.begin(), diagnostic.end(), after.begin() + 5);
    EXPECT_EQ(masked(session.emulator().screen()), after);
    EXPECT_EQ(session.emulator().cursor(), (emulator_position{8, 1}));
    EXPECT_EQ(session.pending_input(), 0u);
    expect_given_back(session);
    EXPECT_FALSE(directory.exists("Tovik.REP"));
}

TEST_F(TerminalScreen, ArrowKeyIsOneKeyAndLeavesNothingBehind) {
    terminal_session session(directory.path(), {"NOSUCH.LOG", "02-14-92"}, options());
    ASSERT_TRUE(session.wait_for_key_wait());
    // An arrow key sends three bytes. If the program took just the first, "[A" would stay queued
    // for whatever reads the terminal next, and the pending input would not be 0.
    session.type("\x1b[A");
    ASSERT_EQ(session.wait_for_exit(), 255);
    EXPECT_EQ(session.pending_input(), 0u);
    EXPECT_EQ(session.emulator().row_text(5), "Hit any key to return to system");
    EXPECT_EQ(session.emulator().row_text(6), rows_of(missing_log_line("NOSUCH.LOG"), 80)[0]);
    EXPECT_EQ(session.emulator().row_text(8), "");
    expect_given_back(session);
}

TEST_F(TerminalScreen, CtrlCIsAKeyAtThePrompt) {
    terminal_session session(directory.path(), {"NOSUCH.LOG", "02-14-92"}, options());
    ASSERT_TRUE(session.wait_for_key_wait());
    // Exit status 255 shows that the byte ended the wait as a key; an interrupt signal with its
    // default action would have ended the process by signal instead.
    session.type("\x03");
    ASSERT_EQ(session.wait_for_exit(), 255);
    expect_given_back(session);
}

TEST_F(TerminalScreen, RedirectedInputGetsNoPromptAndNoWait) {
    session_options chosen = options();
    chosen.input_file = "/dev/null";
    terminal_session session(directory.path(), {"NOSUCH.LOG", "02-14-92"}, chosen);
    ASSERT_EQ(session.wait_for_exit(), 255);
    std::vector<std::string> rows = {"Searching NOSUCH.LOG for callers on 02-14-92", "",
                                     "File not found in module TOVIK01  at address SSSS:OOOO"};
    // Without the prompt and the blank line before it, the diagnostic follows the report directly:
    // three rows and two more leave the cursor on row 6.
    for (const std::string& row : rows_of(missing_log_line("NOSUCH.LOG"), 80)) rows.push_back(row);
    rows.resize(25);
    EXPECT_EQ(masked(session.emulator().screen()), rows);
    EXPECT_EQ(session.emulator().cursor(), (emulator_position{6, 1}));
    expect_given_back(session);
}

TEST_F(TerminalScreen, ReportAfterAFullWindowScrollsTheWholeScreen) {
    // A line too long for string space ends the run while the log is read.
    directory.write("CALLERS.LOG", log_of(0, 30) + std::string(70000, 'x') + "\r\n");
    session_options chosen = options();
    chosen.input_file = "/dev/null";
    terminal_session session(directory.path(), {"CALLERS.LOG", "02-14-92"}, chosen);
    ASSERT_EQ(session.wait_for_exit(), 255);
    std::vector<std::string> lines = {"Searching CALLERS.LOG for callers on 02-14-92", "",
                                      std::string(run_texts::rule_line), "This report compiled on 02-15-1992", ""};
    for (const std::string& line : matching_lines(30)) lines.push_back(line);
    lines.push_back("");
    lines.push_back("Out of string space in module TOVIK01  at address SSSS:OOOO");
    // The diagnostic line, below the screen given back, scrolls it on.
    for (const std::string& row : rows_of("tovik: reading the caller log CALLERS.LOG: a line is longer than the room "
                                          "left for text (error 14)",
                                          80))
        lines.push_back(row);
    // The 98-character diagnostic takes two rows, which makes 39 lines in all. The last 24 start
    // at index 15, which is match 10. Here the text reaches row 24 and the cursor row 25, because
    // the diagnostic is written after the window has been given up.
    std::vector<std::string> rows(lines.end() - 24, lines.end());
    rows.push_back("");
    EXPECT_EQ(masked(session.emulator().screen()), rows);
    EXPECT_EQ(session.emulator().cursor(), (emulator_position{25, 1}));
    expect_given_back(session);
}

TEST_F(TerminalScreen, BreakKeysDuringTheRunAreIgnored) {
    // The log is a FIFO: the run cannot end before the test has typed the break keys.
    ASSERT_EQ(::mkfifo((directory.path() / "CALLERS.LOG").c_str(), 0644), 0);
    terminal_session session(directory.path(), {"CALLERS.LOG", "02-14-92"}, options());
    // Opening a FIFO for writing blocks until a reader has it open, so from here on the program is
    // known to be reading its log.
    int log = ::open((directory.path() / "CALLERS.LOG").c_str(), O_WRONLY);
    ASSERT_GE(log, 0);
    std::string bytes = log_of(0, 30);
    // The cut may fall inside a line. The second write starts at the same offset, so no byte is
    // lost or repeated.
    ASSERT_TRUE(session.write_while_pumping(log, bytes.substr(0, bytes.size() / 2)));
    // A typed line behind the break keys: once it waits to be read, the break keys have been acted
    // on, and they discarded nothing.
    session.type(
        "\x03\x1c"
        "q\r");
    // The two bytes are the q and the line end. The break keys are not among them, as the terminal
    // acts on them rather than queueing them.
    ASSERT_TRUE(session.pump_until([&] { return session.pending_input() == 2; }));
    ASSERT_TRUE(session.write_while_pumping(log, bytes.substr(bytes.size() / 2)));
    ::close(log);
    ASSERT_EQ(session.wait_for_exit(), 0);
    std::vector<std::string> lines =
        split_lines(screen_lines("CALLERS.LOG", "02-14-92", "02-15-1992", matching_lines(30), " 30", " 60"));
    EXPECT_EQ(session.emulator().screen(), screen_after(lines, 25));
    // Searches the raw output, since an echo could have been overwritten or scrolled away by the
    // time the final screen is compared.
    EXPECT_EQ(session.output().find("^C"), std::string::npos) << "keys typed during the run were echoed";
    EXPECT_EQ(session.output().find("^\\"), std::string::npos) << "keys typed during the run were echoed";
    expect_given_back(session);
    EXPECT_EQ(directory.read("Tovik.REP"), report_section("02-15-1992", matching_lines(30), " 30", " 60", "02-14-92"));
}

TEST_F(TerminalScreen, LineMatchedBeforeTheLogMakesTheRunWaitIsShownAtOnce) {
    ASSERT_EQ(::mkfifo((directory.path() / "CALLERS.LOG").c_str(), 0644), 0);
    terminal_session session(directory.path(), {"CALLERS.LOG", "02-14-92"}, options());
    int log = ::open((directory.path() / "CALLERS.LOG").c_str(), O_WRONLY);
    ASSERT_GE(log, 0);
    ASSERT_TRUE(session.write_while_pumping(log, log_of(0, 1)));
    // The FIFO is still open and empty here, so the line can appear only if the program shows it
    // before waiting for more.
    EXPECT_TRUE(session.wait_for_text(matching_line(0))) << "the line was held back while the run waited";
    // Cutting the one-entry log off the front of the two-entry log leaves just the second entry's
    // bytes.
    ASSERT_TRUE(session.write_while_pumping(log, log_of(0, 2).substr(log_of(0, 1).size())));
    ::close(log);
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.emulator().row_text(7), matching_line(1));
}

TEST_F(TerminalScreen, BytesAreShownAsTheirGlyphs) {
    struct glyph_case {
        const char* locale;
        const char* row;
    };
    // Seven bytes of the line have no plain ASCII glyph: UTF-8 shows a character for each, and the
    // C locale a question mark.
    for (glyph_case test : {glyph_case{"C.UTF-8", "\u263a\u2190[31m\u2591\u2302\u00e9\u25d8\u00a0 02-14-92"},
                            glyph_case{"C", "??[31m????? 02-14-92"}}) {
        // A directory for each locale keeps the first run's report out of the second.
        temporary_directory own;
        own.write("CALLERS.LOG", "\x01\x1b[31m\xb0\x7f\x82\x08\xff 02-14-92\r\n");
        session_options chosen = options();
        chosen.locale = test.locale;
        terminal_session session(own.path(), {"CALLERS.LOG", "02-14-92"}, chosen);
        ASSERT_EQ(session.wait_for_exit(), 0);
        EXPECT_EQ(session.emulator().row_text(6), test.row) << test.locale;
        // Column 5 is the 1 of "[31m". Unchanged colours there show that the escape byte was drawn
        // as a glyph and did not start a colour sequence.
        EXPECT_EQ(session.emulator().colours(6, 5), (cell_colours{7, 0})) << test.locale;
    }
}

}  // namespace
}  // namespace tovik::testing
