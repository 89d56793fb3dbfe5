// SPDX-License-Identifier: MIT
// The built program with a terminal as its controlling terminal but standard output redirected:
// plain CR LF lines on standard output, only the clear on the terminal, no key prompt.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"
#include "support/terminal_session.h"

namespace tovik::testing {
namespace {

// Starts the program on an emulated terminal while its standard output goes to a file or a pipe,
// then checks the two destinations separately. A log, where one is needed, is written before the
// session starts, since the program runs from that moment. to_file() supplies the session's
// settings, and wait_for_exit() comes before the output and report files are read, so they are
// complete. Each test ends in expect_only_cleared(), which compares the whole emulated screen and
// not just a part of it.
const std::string sample_log =
    "JOHN SMITH, DALLAS TX 02-13-92 21:04 2400\r\n"
    "MARY JONES, AUSTIN TX 02-14-92 08:15 9600 and a tail that is longer than the terminal is wide\r\n"
    "BOB BROWN, WACO TX 02-14-92 12:30 1200\r\n";

class TerminalStream : public fixed_time_test {
protected:
    session_options to_file() {
        session_options chosen;
        chosen.rows = 25;
        // Narrower than the second sample line, which has over 90 characters: output folded to the
        // terminal's width would differ from the expected file.
        chosen.columns = 40;
        chosen.environment = environment;
        chosen.output_file = "OUT.TXT";
        return chosen;
    }
    // The terminal cleared, and then only the lines of standard error, which is the terminal.
    static void expect_only_cleared(terminal_session& session, const std::vector<std::string>& error_rows = {}) {
        std::vector<std::string> rows = error_rows;
        // Pads with empty rows to the screen's height, so stray text on any lower row fails the
        // comparison.
        rows.resize(session.emulator().screen().size());
        EXPECT_EQ(session.emulator().screen(), rows);
        EXPECT_TRUE(session.emulator().cursor_visible());
        // The cursor rests on the row after the last error row: {1, 1} with no error rows, {3, 1}
        // with two.
        EXPECT_EQ(session.emulator().cursor(), (emulator_position{static_cast<int>(error_rows.size()) + 1, 1}));
        // Looked for in the raw bytes, because a screen that was blank from the start looks the
        // same as a cleared one.
        EXPECT_NE(session.output().find("\x1b[2J"), std::string::npos) << "the terminal was not cleared";
        EXPECT_TRUE(same_mode(session.mode_now(), session.mode_at_start()));
    }
    temporary_directory directory;
};

TEST_F(TerminalStream, OutputToAFileGetsPlainLinesAndTheTerminalOnlyTheClear) {
    directory.write("CALLERS.LOG", sample_log);
    terminal_session session(directory.path(), {"CALLERS.LOG", "02-14-92"}, to_file());
    ASSERT_EQ(session.wait_for_exit(), 0);
    // The first sample line is dated 02-13-92, so two of the three callers match, hence " 2" and "
    // 3" below.
    std::vector<std::string> matches = {
        "MARY JONES, AUSTIN TX 02-14-92 08:15 9600 and a tail that is longer than the terminal is wide",
        "BOB BROWN, WACO TX 02-14-92 12:30 1200"};
    EXPECT_EQ(directory.read("OUT.TXT"), screen_lines("CALLERS.LOG", "02-14-92", "02-15-1992", matches, " 2", " 3"));
    expect_only_cleared(session);
}

TEST_F(TerminalStream, FailureWithOutputToAFileHasNoKeyPrompt) {
    terminal_session session(directory.path(), {"NOSUCH.LOG", "02-14-92"}, to_file());
    ASSERT_EQ(session.wait_for_exit(), 255) << session.output();
    EXPECT_EQ(mask_locations(directory.read("OUT.TXT")),
              "Searching NOSUCH.LOG for callers on 02-14-92\r\n" + error_report("File not found"));
    // The 40 has to agree with the columns set in to_file(), or the expected error rows break
    // elsewhere than on the screen.
    expect_only_cleared(session, rows_of(missing_log_line("NOSUCH.LOG"), 40));
}

TEST_F(TerminalStream, PipeClosedEarlyLosesTheScreenLinesButTheReportFileIsComplete) {
    std::string log;
    std::vector<std::string> matches;
    // About 219,000 bytes of matches, well beyond the 64 KiB a Linux pipe holds by default, so the
    // program is still writing when the reading end closes.
    for (int number = 0; number < 5000; ++number) {
        matches.push_back("CALLER " + std::to_string(number) + ", DALLAS TX 02-14-92 21:04 2400");
        log += matches.back() + "\r\n";
    }
    directory.write("CALLERS.LOG", log);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    session_options chosen = to_file();
    chosen.output_file.clear();
    chosen.output_descriptor = ends[1];
    terminal_session session(directory.path(), {"CALLERS.LOG", "02-14-92"}, chosen);
    // Read the start of the output, then go away as `head` would.
    std::string start;
    // A read may return fewer bytes than asked for, so the loop collects until it has at least
    // 100; it can end with up to 199.
    while (start.size() < 100) {
        pollfd output{ends[0], POLLIN, 0};
        // The time limit makes a silent program fail the test instead of blocking it in read().
        ASSERT_GT(::poll(&output, 1, session_limit_milliseconds), 0);
        char buffer[100];
        ssize_t count = ::read(ends[0], buffer, sizeof buffer);
        ASSERT_GT(count, 0);
        start.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(ends[0]);
    ASSERT_EQ(session.wait_for_exit(), 0);
    std::string expected = screen_lines("CALLERS.LOG", "02-14-92", "02-15-1992", matches, " 5000", " 5000");
    // Only the part that was read can be compared, and its length varies from run to run.
    EXPECT_EQ(start, expected.substr(0, start.size()));
    EXPECT_EQ(directory.read("Tovik.REP"), report_section("02-15-1992", matches, " 5000", " 5000", "02-14-92"));
    expect_only_cleared(session);
}

}  // namespace
}  // namespace tovik::testing
