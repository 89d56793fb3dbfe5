// SPDX-License-Identifier: MIT
// The built program tells on standard error what failed and why, wherever standard output goes:
// to the null device, to a full device, to a pipe closed early (no line: nothing failed), to a
// terminal (below the screen given back); with standard error closed or refusing, nothing; names
// with control bytes or of 5,000 characters; the date forgotten and a key that is no date; -h,
// -V and the help text on an 80-column terminal; a terminal whose TERM cannot take sequences.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/usage.h"
#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"
#include "support/terminal_session.h"

namespace tovik::testing {
namespace {

const std::string sample_log = "JOHN SMITH, DALLAS TX 02-14-92 21:04 2400\r\nMARY JONES 02-13-92\r\n";
const std::vector<std::string> sample_matches = {"JOHN SMITH, DALLAS TX 02-14-92 21:04 2400"};

// What the program wrote to the terminal: the session's own end mark left out.
std::string program_bytes(const terminal_session& session) {
    const std::string& bytes = session.output();
    return bytes.substr(0, bytes.find("\x1b]7770;"));
}

class DiagnosticRun : public fixed_time_test {
protected:
    run_options options() const { return {environment, ""}; }
    process_result run(const std::vector<std::string>& arguments) const {
        return run_tovik(directory.path(), arguments, options());
    }
    session_options on_terminal() const {
        session_options chosen;
        chosen.environment = environment;
        return chosen;
    }
    temporary_directory directory;
};

TEST_F(DiagnosticRun, OutputToTheNullDeviceStillTellsWhy) {
    run_options chosen = options();
    chosen.output_file = "/dev/null";
    process_result result = run_tovik(directory.path(), {"NOPE.LOG", "02-14-92"}, chosen);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.error_output, missing_log_line("NOPE.LOG") + "\n");
}

TEST_F(DiagnosticRun, AFullOutputDeviceIsNamedWithTheSystemsReason) {
    directory.write("CALLERS.LOG", sample_log);
    run_options chosen = options();
    chosen.output_file = "/dev/full";
    process_result result = run_tovik(directory.path(), {"CALLERS.LOG", "02-14-92"}, chosen);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.error_output, "tovik: writing standard output: No space left on device (error 61)\n");
    EXPECT_EQ(directory.read("Tovik.REP"), report_section("02-15-1992", sample_matches, " 1", " 2", "02-14-92"));
}

TEST_F(DiagnosticRun, APipeClosedEarlyIsNoFailureAndGetsNoLine) {
    std::string log;
    for (int number = 0; number < 3000; ++number) log += "CALLER " + std::to_string(number) + " 02-14-92\r\n";
    directory.write("CALLERS.LOG", log);
    run_options chosen = options();
    chosen.output_read_limit = 100;
    process_result result = run_tovik(directory.path(), {"CALLERS.LOG", "02-14-92"}, chosen);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error_output, "");
}

TEST_F(DiagnosticRun, AClosedOrRefusingStandardErrorChangesNothingElse) {
    for (bool closed : {true, false}) {
        temporary_directory own;
        run_options chosen = options();
        if (closed)
            chosen.error_closed = true;
        else
            chosen.error_file = "/dev/full";
        process_result result = run_tovik(own.path(), {"NOPE.LOG", "02-14-92"}, chosen);
        EXPECT_EQ(result.status, 255) << closed;
        EXPECT_EQ(mask_locations(result.output),
                  "Searching NOPE.LOG for callers on 02-14-92\r\n" + error_report("File not found"))
            << closed;
    }
}

TEST_F(DiagnosticRun, ControlBytesOfANameAreShownEscaped) {
    process_result result = run({"BAD\x1b[2J\x07.LOG", "02-14-92"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.error_output,
              "tovik: cannot open the caller log BAD\\x1B[2J\\x07.LOG: No such file or directory (error 64)\n");
}

TEST_F(DiagnosticRun, ANameOfFiveThousandCharactersIsShortenedInTheMiddle) {
    std::string name = "first" + std::string(4990, 'm') + "last.log";
    process_result result = run({name, "02-14-92"});
    EXPECT_EQ(result.status, 255);
    const std::string& line = result.error_output;
    EXPECT_LE(line.size(), 201u);
    EXPECT_EQ(line.rfind("tovik: cannot open the caller log firstmmm", 0), 0u) << line;
    EXPECT_NE(line.find("mmm...mmm"), std::string::npos) << line;
    EXPECT_NE(line.find("mlast.log"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.substr(line.size() - 12), " (error 64)\n");
}

TEST_F(DiagnosticRun, TheForgottenDateEndsAsBeforeAndTellsHowToRun) {
    directory.write("CALLERS.LOG", sample_log);
    process_result result = run({"CALLERS.LOG"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(mask_locations(result.output),
              "Searching CA for callers on LERS.LOG\r\n" + error_report("File not found"));
    EXPECT_EQ(result.error_output, missing_log_line("CA") +
                                       "\ntovik: hint: the date is missing: it comes last, after a blank, written as "
                                       "the log writes it (MM-DD-YY)\n" +
                                       std::string(usage_line()));
}

TEST_F(DiagnosticRun, AKeyThatIsNoDateSucceedsWithANote) {
    directory.write("CALLERS.LOG", sample_log);
    process_result result = run({"CALLERS.LOG", "yesterdays"});
    EXPECT_EQ(result.status, 0);
    // The date key is the last eight characters: the name keeps " Y", which the name rules drop.
    EXPECT_EQ(result.output, screen_lines("CALLERS.LOG Y", "STERDAYS", "02-15-1992", {}, " 0", " 2"));
    EXPECT_EQ(result.error_output,
              "tovik: note: \"STERDAYS\" is not a date (MM-DD-YY); the section lists the lines holding that text\n");
    process_result dated = run({"CALLERS.LOG", "02-14-92"});
    EXPECT_EQ(dated.status, 0);
    EXPECT_EQ(dated.error_output, "");
}

TEST_F(DiagnosticRun, ShortOptionsAreHelpAndVersion) {
    for (auto [argument, text] : {std::pair{"-h", usage_text()}, std::pair{"-V", version_line()}}) {
        process_result result = run({argument});
        EXPECT_EQ(result.status, 0) << argument;
        EXPECT_EQ(result.output, text) << argument;
        EXPECT_EQ(result.error_output, "") << argument;
    }
    EXPECT_FALSE(directory.exists("Tovik.REP"));
}

// Each line of the help text stands on a row of its own in an 80-column terminal.
TEST_F(DiagnosticRun, TheHelpTextFitsAnEightyColumnTerminal) {
    terminal_session session(directory.path(), {"--help"}, on_terminal());
    ASSERT_EQ(session.wait_for_exit(), 0);
    std::vector<std::string> rows;
    std::string text(usage_text());
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        rows.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_LT(rows.size(), 25u);
    rows.resize(25);
    EXPECT_EQ(session.emulator().screen(), rows);
}

// On a terminal the line follows the terminal given back: after the cursor is shown again.
TEST_F(DiagnosticRun, OnATerminalTheLineFollowsTheScreenGivenBack) {
    session_options chosen = on_terminal();
    chosen.input_file = "/dev/null";
    terminal_session session(directory.path(), {"NOPE.LOG", "02-14-92"}, chosen);
    ASSERT_EQ(session.wait_for_exit(), 255);
    std::string bytes = program_bytes(session);
    std::size_t line = bytes.find("tovik: cannot open");
    ASSERT_NE(line, std::string::npos);
    EXPECT_LT(bytes.rfind("\x1b[?25h"), line) << "the cursor was shown after the line";
    EXPECT_EQ(bytes.find('\x1b', line), std::string::npos) << "the screen was touched after the line";
    EXPECT_EQ(session.emulator().row_text(4), rows_of(missing_log_line("NOPE.LOG"), 80)[0]);
}

// TERM dumb or unset: plain lines, no escape byte at all; the key prompt still waits for a key.
TEST_F(DiagnosticRun, ATerminalThatTakesNoSequencesGetsPlainLines) {
    directory.write("CALLERS.LOG", sample_log);
    for (const char* term : {"TERM=dumb", "TERM"}) {
        session_options chosen = on_terminal();
        chosen.environment.push_back(term);
        terminal_session ran(directory.path(), {"CALLERS.LOG", "02-14-92"}, chosen);
        ASSERT_EQ(ran.wait_for_exit(), 0) << term;
        EXPECT_EQ(program_bytes(ran).find('\x1b'), std::string::npos) << term;
        std::vector<std::string> rows =
            split_lines(screen_lines("CALLERS.LOG", "02-14-92", "02-15-1992", sample_matches, " 1", " 2"));
        rows.resize(25);
        EXPECT_EQ(ran.emulator().screen(), rows) << term;

        terminal_session failed(directory.path(), {"NOPE.LOG", "02-14-92"}, chosen);
        ASSERT_TRUE(failed.wait_for_key_wait()) << term;
        EXPECT_TRUE(failed.wait_for_text("Hit any key to return to system")) << term;
        failed.type("x");
        ASSERT_EQ(failed.wait_for_exit(), 255) << term;
        EXPECT_EQ(program_bytes(failed).find('\x1b'), std::string::npos) << term;
        EXPECT_NE(failed.output().find(missing_log_line("NOPE.LOG")), std::string::npos) << term;
        EXPECT_TRUE(same_mode(failed.mode_now(), failed.mode_at_start())) << term;
    }
}

}  // namespace
}  // namespace tovik::testing
