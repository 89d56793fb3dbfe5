// SPDX-License-Identifier: MIT
// The report file where directories cannot be listed: names are used as the preparation wrote
// them, and the report file is still found under the spelling it was made with.

#include <gtest/gtest.h>

#include "program/program.h"
#include "support/expected.h"
#include "support/fake_system.h"

namespace tovik::testing {
namespace {

using platform::failure;

// Where no directory can be listed, every name is used as the preparation wrote it (TOVIK.REP), so
// an existing report file under the spelling it was made with is found only when creating it
// fails: it is then opened and continued, run after run.
TEST(ReportLookup, AReportFileInADirectoryThatCannotBeListedIsContinued) {
    fake_system fake;
    fake.files["/BBS/CALLERS.LOG"].bytes = "A 02-14-92\r\n";
    for (int occurrence = 1; occurrence <= 40; ++occurrence)
        fake.fail(op::list_directory, failure::access_denied, occurrence);
    std::vector<std::string_view> arguments = {"CALLERS.LOG", "02-14-92"};
    std::string section = report_section("02-14-1992", {"A 02-14-92"}, " 1", " 1", "02-14-92");
    ASSERT_EQ(run_program(fake, arguments, fake.segment), 0);
    ASSERT_EQ(run_program(fake, arguments, fake.segment), 0) << mask_locations(fake.standard_output);
    EXPECT_EQ(fake.files["/BBS/Tovik.REP"].bytes, section + section);
    EXPECT_EQ(fake.files.count("/BBS/TOVIK.REP"), 0u);
    EXPECT_EQ(fake.open_handles(), 0u);
}

// A report file made by another program between the open that found none and the creation is
// opened and continued, not refused.
TEST(ReportLookup, AReportFileMadeMeanwhileIsContinued) {
    fake_system fake;
    fake.files["/BBS/CALLERS.LOG"].bytes = "A 02-14-92\r\n";
    fake.files["/BBS/Tovik.REP"].bytes = "OTHER\r\n";
    fake.fail(op::open, failure::file_not_found, 2);  // the report's open: not there yet
    std::vector<std::string_view> arguments = {"CALLERS.LOG", "02-14-92"};
    ASSERT_EQ(run_program(fake, arguments, fake.segment), 0) << mask_locations(fake.standard_output);
    EXPECT_EQ(fake.files["/BBS/Tovik.REP"].bytes,
              "OTHER\r\n" + report_section("02-14-1992", {"A 02-14-92"}, " 1", " 1", "02-14-92"));
    EXPECT_EQ(fake.open_handles(), 0u);
}

}  // namespace
}  // namespace tovik::testing
