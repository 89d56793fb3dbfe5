// SPDX-License-Identifier: MIT
// A command that cannot be a run (one word, or a tail too short to split) on a terminal: plain
// lines, no screen taken, no key waited for.

#include <gtest/gtest.h>

#include "support/fixed_time_test.h"
#include "support/process.h"
#include "support/terminal_session.h"

namespace tovik::testing {
namespace {

class CommandLineOnATerminal : public fixed_time_test {
protected:
    temporary_directory directory;
};

// A command that cannot be a run, on a terminal: no screen cleared, no key waited for; the lines
// are plain, below what the terminal showed before.
TEST_F(CommandLineOnATerminal, AOneWordOrNoWordIsPlainLinesWithoutAKey) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"CALLERS.LOG"}, std::vector<std::string>{"help"}, std::vector<std::string>{}}) {
        session_options options;
        options.environment = environment;
        terminal_session session(directory.path(), arguments, options);
        ASSERT_EQ(session.wait_for_exit(), 255);
        const std::string& output = session.output();
        EXPECT_EQ(output.find("\x1b[2J"), std::string::npos) << "the screen was cleared";
        EXPECT_EQ(output.find("\x1b[?25l"), std::string::npos) << "the cursor was hidden";
        EXPECT_EQ(output.find("Hit any key"), std::string::npos);
        EXPECT_NE(output.find("Usage: tovik LOGFILE MM-DD-YY"), std::string::npos);
    }
    session_options options;
    options.environment = environment;
    terminal_session session(directory.path(), {"CALLERS.LOG"}, options);
    ASSERT_EQ(session.wait_for_exit(), 255);
    EXPECT_EQ(session.emulator().row_text(1), "Searching CA for callers on LERS.LOG");
    EXPECT_EQ(session.emulator().row_text(2), "");
    EXPECT_EQ(session.emulator().row_text(3).rfind("File not found in module TOVIK01  at address ", 0), 0u);
    EXPECT_EQ(session.emulator().row_text(4),
              "tovik: cannot open the caller log CA: No such file or directory (error 53)");
    EXPECT_FALSE(directory.exists("Tovik.REP"));
}

}  // namespace
}  // namespace tovik::testing
