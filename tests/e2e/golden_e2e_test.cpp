// SPDX-License-Identifier: MIT
// Whole runs of the built program held byte for byte to the files of tests/golden/, which are
// typed out by hand: the sample log's run (standard output and the report file), a run that ends
// with an error report, and a run stopped by a signal. Only the date and the error location's
// segment are masked, so a change of one byte of any fixed text fails here.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "support/golden.h"
#include "support/process.h"

namespace tovik::testing {
namespace {

std::string sample_log() {
    std::ifstream file(std::string(TOVIK_SOURCE_DIR) + "/examples/CALLERS.LOG", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(Golden, TheSampleRunsStandardOutputAndReportFile) {
    temporary_directory directory;
    directory.write("CALLERS.LOG", sample_log());
    process_result result = run_tovik(directory.path(), {"CALLERS.LOG", "02-14-92"}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(masked_run(result.output), golden("sample.out"));
    EXPECT_EQ(masked_run(directory.read("Tovik.REP")), golden("sample.REP"));
    EXPECT_EQ(result.error_output, "");
}

TEST(Golden, AnErrorEndsWithItsReportAndItsDiagnosticLine) {
    temporary_directory directory;
    process_result result = run_tovik(directory.path(), {"NOSUCH.LOG", "02-14-92"}, {});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(masked_run(result.output), golden("missing_log.out"));
    EXPECT_EQ(result.error_output, golden("missing_log.err"));
    EXPECT_FALSE(directory.exists("Tovik.REP"));
}

// The log comes through a FIFO whose writer stops in the middle of a line; SIGTERM then ends the
// run with the lines so far, and neither a summary nor an error report follows.
TEST(Golden, AStopBySignalKeepsTheLinesSoFar) {
    std::string log = sample_log();
    // The first 21 lines, of which the last four hold the date, and the start of the next.
    std::size_t cut = 0;
    for (int line = 0; line < 21; ++line) cut = log.find("\r\n", cut) + 2;
    temporary_directory directory;
    ASSERT_EQ(::mkfifo((directory.path() / "FIFO.LOG").c_str(), 0600), 0);
    running_tovik running(directory.path(), {"FIFO.LOG", "02-14-92"});
    int fifo = open_fifo_for_writing(directory.path() / "FIFO.LOG");
    ASSERT_GE(fifo, 0);
    write_all(fifo, log.substr(0, cut + 20));
    ASSERT_TRUE(running.wait_for_output("LEO PARK     WACO TX    02-14-92 22:24   300 BPS  ON  30 MIN\r\n"));
    running.send(SIGTERM);
    process_result result = running.wait();
    ::close(fifo);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(masked_run(result.output), golden("stop.out"));
    EXPECT_EQ(masked_run(directory.read("Tovik.REP")), golden("stop.REP"));
}

// The masks take only what changes from run to run: a header date or a segment of another shape
// is left as it stands, and so fails the comparison.
TEST(Golden, TheMasksTakeOnlyADateAndASegment) {
    struct case_of {
        std::string bytes;
        std::string masked;
    };
    const case_of cases[] = {
        {"This report compiled on 01-04-2027\r\n", "This report compiled on MM-DD-YYYY\r\n"},
        {"This report compiled on 1-04-2027\r\n", "This report compiled on 1-04-2027\r\n"},
        {"This report compiled on 01/04/2027\r\n", "This report compiled on 01/04/2027\r\n"},
        {"This report  compiled on 01-04-2027\r\n", "This report  compiled on 01-04-2027\r\n"},
        {"File not found in module TOVIK01  at address DB12:0075\r\n",
         "File not found in module TOVIK01  at address SSSS:0075\r\n"},
        {"File not found in module TOVIK01  at address db12:0075\r\n",
         "File not found in module TOVIK01  at address db12:0075\r\n"},
        {"File not found in module TOVIK01 at address DB12:0075\r\n",
         "File not found in module TOVIK01 at address SSSS:0075\r\n"},
        {"01-04-2027 DB12:0075", "01-04-2027 DB12:0075"},
    };
    for (const case_of& one : cases) EXPECT_EQ(masked_run(one.bytes), one.masked) << one.bytes;
}

}  // namespace
}  // namespace tovik::testing
