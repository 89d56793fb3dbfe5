// SPDX-License-Identifier: MIT
// The built program run in a directory of its own: exact bytes of the report file and of
// standard output, and the exit status.

#include <gtest/gtest.h>

#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"

namespace tovik::testing {
namespace {

// Each test runs the program in a temporary directory through run() and compares its exit status,
// its output and Tovik.REP with texts built by the support helpers. The environment that run()
// passes on comes from fixed_time_test, so the expected run date can be the constant 02-15-1992.
// Tests that search this log rely on its four lines: two for 02-14-92, one for 02-15-92 and none
// for 01-01-91.
const std::string sample_log =
    "JOHN SMITH, DALLAS TX 02-13-92 21:04 2400\r\n"
    "MARY JONES, AUSTIN TX 02-14-92 08:15 9600\r\n"
    "BOB BROWN, WACO TX 02-14-92 12:30 1200\r\n"
    "ALICE GREEN, TYLER TX 02-15-92 19:45 2400\r\n";

class ReportRun : public fixed_time_test {
protected:
    process_result run(const std::vector<std::string>& arguments) {
        return run_tovik(directory.path(), arguments, {environment, ""});
    }
    // GoogleTest builds a new fixture for each test, so no report is carried from one test to the
    // next; runs inside one test share the directory and add to the same report.
    temporary_directory directory;
};

TEST_F(ReportRun, NormalRunAppendsTheSectionAndShowsTheLines) {
    directory.write("CALLERS.LOG", sample_log);
    process_result result = run({"CALLERS.LOG", "02-14-92"});
    std::vector<std::string> matches = {"MARY JONES, AUSTIN TX 02-14-92 08:15 9600",
                                        "BOB BROWN, WACO TX 02-14-92 12:30 1200"};
    EXPECT_EQ(result.status, 0);
    // 02-14-92 is the date searched for, 02-15-1992 the date of the run; the counts are the
    // matches and then all lines read.
    EXPECT_EQ(result.output, screen_lines("CALLERS.LOG", "02-14-92", "02-15-1992", matches, " 2", " 4"));
    EXPECT_EQ(directory.read("Tovik.REP"), report_section("02-15-1992", matches, " 2", " 4", "02-14-92"));
}

TEST_F(ReportRun, EmptyLogAndLogWithoutMatch) {
    directory.write("EMPTY.LOG", "");
    process_result empty = run({"EMPTY.LOG", "02-14-92"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.output, screen_lines("EMPTY.LOG", "02-14-92", "02-15-1992", {}, " 0", " 0"));
    std::string first = report_section("02-15-1992", {}, " 0", " 0", "02-14-92");
    EXPECT_EQ(directory.read("Tovik.REP"), first);

    directory.write("CALLERS.LOG", sample_log);
    process_result none = run({"CALLERS.LOG", "01-01-91"});
    EXPECT_EQ(none.status, 0);
    // A run without a match still appends a section, after the one from the empty log, and still
    // counts the four lines it read.
    EXPECT_EQ(directory.read("Tovik.REP"), first + report_section("02-15-1992", {}, " 0", " 4", "01-01-91"));
}

TEST_F(ReportRun, TwoRunsAppendTwoSections) {
    directory.write("CALLERS.LOG", sample_log);
    run({"CALLERS.LOG", "02-15-92"});
    // The file on disk is CALLERS.LOG, so this run also needs the name to be found whatever its
    // case. The section doesn't hold the log's name, so both come out equal.
    process_result second = run({"callers.log", "02-15-92"});
    std::string section =
        report_section("02-15-1992", {"ALICE GREEN, TYLER TX 02-15-92 19:45 2400"}, " 1", " 4", "02-15-92");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(directory.read("Tovik.REP"), section + section);
}

TEST_F(ReportRun, ShortTailsFailWithTheirNumbers) {
    directory.write("CALLERS.LOG", sample_log);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"02-14-92"}}) {
        process_result result = run(arguments);
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(mask_locations(result.output), error_report("Illegal function call"));
    }
    // Nine characters are the shortest tail that gets past the length failure: the last eight are
    // the date and the X is dropped, which leaves an empty name and two spaces after "Searching".
    process_result nine = run({"X02-14-92"});
    EXPECT_EQ(nine.status, 255);
    EXPECT_EQ(mask_locations(nine.output),
              "Searching  for callers on 02-14-92\r\n" + error_report("Bad file name or number"));
    EXPECT_FALSE(directory.exists("Tovik.REP"));
}

// No text is longer than 32767 characters; the tail, the date and the name together must fit in
// string space.
TEST_F(ReportRun, TailsOf32767And32768Characters) {
    directory.write("CALLERS.LOG", sample_log);
    for (const auto& [length, message] : {std::pair<std::size_t, std::string>{32767, "Out of string space"},
                                          std::pair<std::size_t, std::string>{32768, "Illegal function call"}}) {
        // The name, one space and the eight-character date make up the length: 32758 + 1 + 8 =
        // 32767.
        process_result result = run({std::string(length - 9, 'A'), "02-14-92"});
        EXPECT_EQ(result.status, 255) << length;
        EXPECT_EQ(mask_locations(result.output), error_report(message)) << length;
    }
    EXPECT_FALSE(directory.exists("Tovik.REP"));
}

TEST_F(ReportRun, MissingLogIsFileNotFoundAndCreatesNoReport) {
    process_result result = run({"NOSUCH.LOG", "02-14-92"});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(mask_locations(result.output),
              "Searching NOSUCH.LOG for callers on 02-14-92\r\n" + error_report("File not found"));
    // The log must fail to open before the report file is created.
    EXPECT_FALSE(directory.exists("Tovik.REP"));
}

TEST_F(ReportRun, ErrorLocationIsFourHexDigitsColonFourHexDigits) {
    process_result result = run({"NOSUCH.LOG", "02-14-92"});
    std::string marker = " at address ";
    std::size_t at = result.output.find(marker);
    // Going on without the marker would wrap npos plus its 12 characters round to 11, and the loop
    // would judge unrelated text.
    ASSERT_NE(at, std::string::npos);
    // Nine characters are four digits, the colon at index 4 and four more digits; lower-case a to
    // f are refused.
    std::string location = result.output.substr(at + marker.size(), 9);
    for (std::size_t i = 0; i < location.size(); ++i) {
        if (i == 4)
            EXPECT_EQ(location[i], ':');
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(location[i])) ||
                        (location[i] >= 'A' && location[i] <= 'F'))
                << location;
    }
}

}  // namespace
}  // namespace tovik::testing
