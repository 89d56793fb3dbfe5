// SPDX-License-Identifier: MIT
// The screen of whole runs on a pseudo-terminal of 25 rows and 80 columns, as the terminal
// emulator shows it once the program has ended, held to the hand-typed rows of tests/golden/:
// the sample log's run, and a run that ends with an error report and its key prompt.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/golden.h"
#include "support/process.h"
#include "support/terminal_session.h"

namespace tovik::testing {
namespace {

TEST(TerminalGolden, TheSampleRunsScreen) {
    temporary_directory directory;
    std::ifstream log(std::string(TOVIK_SOURCE_DIR) + "/examples/CALLERS.LOG", std::ios::binary);
    directory.write("CALLERS.LOG", std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()));
    terminal_session session(directory.path(), {"CALLERS.LOG", "02-14-92"});
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(screen_file(session.emulator().screen()), golden("sample.screen"));
    EXPECT_EQ(session.emulator().cursor(), (emulator_position{20, 1}));
}

TEST(TerminalGolden, AnErrorsScreenWithTheKeyPrompt) {
    temporary_directory directory;
    terminal_session session(directory.path(), {"NOSUCH.LOG", "02-14-92"});
    ASSERT_TRUE(session.wait_for_key_wait());
    session.type("x");
    ASSERT_EQ(session.wait_for_exit(), 255);
    EXPECT_EQ(screen_file(session.emulator().screen()), golden("missing_log.screen"));
    EXPECT_EQ(session.emulator().cursor(), (emulator_position{8, 1}));
}

}  // namespace
}  // namespace tovik::testing
