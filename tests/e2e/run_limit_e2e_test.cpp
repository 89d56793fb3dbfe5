// SPDX-License-Identifier: MIT
// A run of the program that does not end is killed at its limit, and the test that made it fails
// saying so, rather than waiting for ever.

#include <sys/stat.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/process.h"

namespace tovik::testing {
namespace {

// A FIFO that no one writes: the program waits in its open for good.
class RunLimit : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::mkfifo((directory.path() / "CALLERS.LOG").c_str(), 0600), 0); }
    temporary_directory directory;
};

TEST_F(RunLimit, ARunPastItsLimitIsKilledAndFailsTheTest) {
    run_options options;
    options.kill_after_seconds = 1;
    process_result result;
    EXPECT_NONFATAL_FAILURE(result = run_tovik(directory.path(), {"CALLERS.LOG", "02-14-92"}, options),
                            "had not ended after 1 s and was killed");
    EXPECT_TRUE(result.killed);
    EXPECT_EQ(result.signal, SIGKILL);
}

TEST_F(RunLimit, ARunWithItsOutputInAFileIsKilledToo) {
    run_options options;
    options.kill_after_seconds = 1;
    options.output_file = "out.txt";
    process_result result;
    EXPECT_NONFATAL_FAILURE(result = run_tovik(directory.path(), {"CALLERS.LOG", "02-14-92"}, options), "was killed");
    EXPECT_TRUE(result.killed);
}

}  // namespace
}  // namespace tovik::testing
