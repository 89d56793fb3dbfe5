// SPDX-License-Identifier: MIT
// --help and --version from a shell, on a pipe and on a terminal, and the usage line after a
// command too short to run.

#include <gtest/gtest.h>

#include "program/usage.h"
#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"
#include "support/terminal_session.h"

namespace tovik::testing {
namespace {

// Pins down where a request for help ends and an ordinary run begins, judged by exit status, by
// which stream carries the text and by whether Tovik.REP appears. Each test has its own fixture
// object and so its own directory member, which keeps the report checks of one test apart from the
// runs of another.
class Usage : public fixed_time_test {
protected:
    temporary_directory directory;
};

TEST_F(Usage, HelpAndVersionOnAPipe) {
    // Each pair in the list must deduce to one type, so this compiles only while usage_text() and
    // version_line() return the same type.
    for (auto [argument, text] : {std::pair{"--help", usage_text()}, std::pair{"--version", version_line()},
                                  std::pair{"-h", usage_text()}, std::pair{"-V", version_line()}}) {
        process_result result = run_tovik(directory.path(), {argument}, {environment, ""});
        EXPECT_EQ(result.status, 0) << argument;
        EXPECT_EQ(result.output, text) << argument;
        EXPECT_EQ(result.error_output, "") << argument;
    }
    // The four runs share the directory, so one look after the loop covers them all.
    EXPECT_FALSE(directory.exists("Tovik.REP"));
}

TEST_F(Usage, HelpOnATerminalClearsNothingAndAwaitsNoKey) {
    session_options options;
    options.environment = environment;
    terminal_session session(directory.path(), {"--help"}, options);
    // The test types no key, so status 0 here already shows that the run did not wait for one.
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.output().find("\x1b[2J"), std::string::npos) << "the screen was cleared";
    EXPECT_EQ(session.output().find("\x1b[?25l"), std::string::npos) << "the cursor was hidden";
    EXPECT_EQ(session.emulator().row_text(1), "Usage: tovik LOGFILE MM-DD-YY");
    EXPECT_EQ(session.output().find("Hit any key"), std::string::npos);
    EXPECT_FALSE(directory.exists("Tovik.REP"));
}

TEST_F(Usage, NoArgumentsEndAsBeforeWithTheUsageLineOnStandardError) {
    process_result result = run_tovik(directory.path(), {}, {environment, ""});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(mask_locations(result.output), error_report("Illegal function call"));
    // The whole stream is compared: diagnostic, hint, then usage line, in that order and with
    // nothing after.
    EXPECT_EQ(result.error_output,
              "tovik: reading the command line \"\": it needs the log's name, a blank and the "
              "date MM-DD-YY (error 5)\n"
              "tovik: hint: the log's name and the date are missing\n" +
                  std::string(usage_line()));
}

TEST_F(Usage, HelpBeforeADateIsAnOrdinaryRun) {
    // With a date after it, --help is taken as the log's name: the screen shows it as --HELP,
    // while the diagnostic keeps it as typed.
    process_result result = run_tovik(directory.path(), {"--help", "02-14-92"}, {environment, ""});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(mask_locations(result.output),
              "Searching --HELP for callers on 02-14-92\r\n" + error_report("File not found"));
    EXPECT_EQ(result.error_output, "tovik: cannot open the caller log --help: No such file or directory (error 53)\n");
}

}  // namespace
}  // namespace tovik::testing
