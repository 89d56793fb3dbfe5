// SPDX-License-Identifier: MIT
// The report run through the fake system: what reaches the report file and standard output.

#include "program/program.h"

#include <gtest/gtest.h>

#include "support/expected.h"
#include "support/fake_system.h"

namespace tovik::testing {
namespace {

// Runs the whole program against an in-memory system and checks what it leaves behind. Each test
// puts a log, and where needed dates or a failure, into a fake_system, runs the program once, and
// then reads the exit status, report file, standard output and open handles back from the same
// object. Since that object gathers the results, every run needs a fresh one. Complete runs end
// with 0, runs with an error report with 255.
int run(fake_system& system, std::vector<std::string_view> arguments) {
    return run_program(system, arguments, system.segment);
}

TEST(ReportRunThroughFake, WhichLinesMatch) {
    struct row {
        const char* name;
        std::string log;
        std::vector<std::string> matches;
        const char* reviewed;
    };
    // A match is the key's exact characters anywhere in a line, counted once per line. The last
    // column is the number of lines read, matching or not, so two empty lines and one match give
    // 3. Counts are written with a blank in front.
    const std::vector<row> rows = {
        {"exactly the key", "02-14-92\r\n", {"02-14-92"}, " 1"},
        {"key at start, middle and end",
         "02-14-92 A\r\nB 02-14-92 C\r\nD 02-14-92\r\n",
         {"02-14-92 A", "B 02-14-92 C", "D 02-14-92"},
         " 3"},
        {"key twice is one match", "02-14-92 02-14-92\r\n", {"02-14-92 02-14-92"}, " 1"},
        {"empty lines count but never match", "\r\n\r\n02-14-92\r\n", {"02-14-92"}, " 3"},
        {"other forms of the date", "02/14/92\r\n2-14-92\r\n02-14-9\r\n", {}, " 3"},
    };
    for (const row& r : rows) {
        fake_system system;
        // The argument names only CALLERS.LOG; the run finds it in /BBS, where the report file is
        // expected too.
        system.files["/BBS/CALLERS.LOG"].bytes = r.log;
        EXPECT_EQ(run(system, {"CALLERS.LOG", "02-14-92"}), 0) << r.name;
        std::string match_count = " " + std::to_string(r.matches.size());
        // No report file exists beforehand, so its bytes must be this one section and nothing
        // else.
        EXPECT_EQ(system.files["/BBS/Tovik.REP"].bytes,
                  report_section("02-14-1992", r.matches, match_count, r.reviewed, "02-14-92"))
            << r.name;
        EXPECT_EQ(system.standard_output,
                  screen_lines("CALLERS.LOG", "02-14-92", "02-14-1992", r.matches, match_count, r.reviewed))
            << r.name;
    }
}

TEST(ReportRunThroughFake, EachHeaderFetchesTheDateAnew) {
    fake_system system;
    system.files["/BBS/CALLERS.LOG"].bytes = "02-14-92\r\n";
    // One date for each header, as if midnight passed between them: the report file's header takes
    // the first and the screen's the second. A date fetched once and shared would leave 02-15-1992
    // out of the output.
    system.dates = {{1992, 2, 14}, {1992, 2, 15}};
    EXPECT_EQ(run(system, {"CALLERS.LOG", "02-14-92"}), 0);
    EXPECT_NE(system.files["/BBS/Tovik.REP"].bytes.find("This report compiled on 02-14-1992\r\n"), std::string::npos);
    EXPECT_NE(system.standard_output.find("This report compiled on 02-15-1992\r\n"), std::string::npos);
}

TEST(ReportRunThroughFake, ReportFileAsTheLogIsAlreadyOpen) {
    fake_system system;
    system.files["/BBS/Tovik.REP"].bytes = "OLD 02-14-92\r\n";
    // The argument in capitals still leads to /BBS/Tovik.REP, so the log and the report file are
    // one file.
    EXPECT_EQ(run(system, {"TOVIK.REP", "02-14-92"}), 255);
    EXPECT_EQ(mask_locations(system.standard_output),
              "Searching TOVIK.REP for callers on 02-14-92\r\n" + error_report("File already open"));
    // The line holds the key, yet nothing is appended: the run fails before it writes to the
    // report file.
    EXPECT_EQ(system.files["/BBS/Tovik.REP"].bytes, "OLD 02-14-92\r\n");
    EXPECT_EQ(system.open_handles(), 0u);
}

// The run's texts take their room in string space: tail, date and name, about twice the tail;
// then each open file's entry. No text is longer than 32767.
TEST(ReportRunThroughFake, LongTailsAndTheRoomOfTheRunsTexts) {
    struct row {
        std::size_t tail_length;
        std::string failure;  ///< the error report's message, empty for a complete run
        bool announced;
    };
    // The rows stand on both sides of each limit. At 30000 the texts still fit and the log's entry
    // does not; one character more and the texts themselves fail, before the announcement. From
    // 32768 the length is refused first, although such a tail would not fit in string space
    // either.
    const row rows[] = {
        {29000, "", true},
        {30000, "Out of memory", true},  // no room for the caller log's entry
        {30001, "Out of string space", false},
        {32767, "Out of string space", false},
        {32768, "Illegal function call", false},
        {40000, "Illegal function call", false},
    };
    for (const row& r : rows) {
        fake_system system;
        system.files["/BBS/CALLERS.LOG"].bytes = "02-14-92\r\n";
        // "./" steps nowhere: the name stays CALLERS.LOG however long it is.
        std::size_t name_length = r.tail_length - 9;
        // The tail is the name, a blank and 8 characters of date, hence the 9 taken off. Each "./"
        // adds two characters to the 11 of CALLERS.LOG, so only odd lengths can be reached; for an
        // even one, such as 29992 from a tail of 30001, a slash makes the start 12.
        std::string name = (name_length % 2 == 0 ? "/" : "") + std::string("CALLERS.LOG");
        while (name.size() < name_length) name = "./" + name;
        int status = run(system, {name, "02-14-92"});
        std::string searching = "Searching " + name + " for callers on 02-14-92\r\n";
        if (r.failure.empty()) {
            EXPECT_EQ(status, 0) << r.tail_length;
            // Only the announcement is compared, because the rest of a complete run's screen is
            // covered by the table of matches.
            EXPECT_EQ(system.standard_output.substr(0, searching.size()), searching) << r.tail_length;
            continue;
        }
        EXPECT_EQ(status, 255) << r.tail_length;
        // Failures of the texts stand at the cut of the tail, the entry's at the open of the log.
        std::string report =
            "\r\n" + r.failure + " in module TOVIK01  at address 1F3A:" + (r.announced ? "0075" : "0036") + "\r\n";
        // The whole output is compared with its address unmasked, since the address tells which
        // step failed.
        EXPECT_EQ(system.standard_output, (r.announced ? searching : "") + report) << r.tail_length;
        // Even the failure after the announcement comes before the report file is created.
        EXPECT_EQ(system.files.count("/BBS/Tovik.REP"), 0u) << r.tail_length;
    }
}

TEST(ReportRunThroughFake, EndsWithBreakKeysPutBackAndNothingOpen) {
    fake_system system;
    system.files["/BBS/CALLERS.LOG"].bytes = "02-14-92\r\n";
    EXPECT_EQ(run(system, {"CALLERS.LOG", "02-14-92"}), 0);
    // Signal handling taken over for the run must be given back by its end.
    EXPECT_FALSE(system.signals_taken);
    EXPECT_EQ(system.open_handles(), 0u);
}

}  // namespace
}  // namespace tovik::testing

namespace tovik::testing {
namespace {

TEST(ReportRunThroughFake, MemoryTheSystemWillNotGiveIsOutOfMemory) {
    fake_system system;
    system.files["/BBS/CALLERS.LOG"].bytes = "02-14-92\r\n";
    // Makes reading fail for want of memory, a different cause from the string space limits above
    // but with the same message as the missing room for a file's entry.
    system.reads_run_out_of_memory = true;
    EXPECT_EQ(run_program(system, std::vector<std::string_view>{"CALLERS.LOG", "02-14-92"}, system.segment), 255);
    // The message is searched for, not compared with the whole output, as other lines may come
    // before it.
    EXPECT_NE(mask_locations(system.standard_output).find(error_report("Out of memory")), std::string::npos);
    // The failure must still go through the normal ending: files closed and, below, signals given
    // back.
    EXPECT_EQ(system.open_handles(), 0u);
    EXPECT_FALSE(system.signals_taken);
}

}  // namespace
}  // namespace tovik::testing
