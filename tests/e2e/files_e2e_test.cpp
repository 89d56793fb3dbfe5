// SPDX-License-Identifier: MIT
// The built program against real files: a full disk, report files it may not write, long and
// binary caller logs, and the devices of the NAME: form.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "report/run_texts.h"
#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built program on real files under set conditions: a file-size limit, an unprivileged
// user, odd report files, extreme logs and device names. Tests prepare the directory, call run
// with a log name, and compare the status, the screen and Tovik.REP with texts built from the same
// lines. The screen and the report are checked separately because a failed write can leave them at
// different points. Report lines are gathered into 512-byte blocks before they are written, and
// several tests depend on where those blocks end.
const std::string key = "02-14-92";
const std::string date = "02-15-1992";

std::string matching_line(int number) {
    // Adding 100 keeps the number at three digits for 0 to 899, so these lines have equal length:
    // 39 characters, or 41 bytes with the line end.
    return "CALLER " + std::to_string(100 + number) + " FROM DALLAS TX " + key + " 9600";
}

std::string announce(const std::string& log) { return "Searching " + log + " for callers on " + key + "\r\n"; }

std::string screen_header() {
    // The same bytes open a section of the report file, so this also serves as the expected report
    // of a run that stops right after its header.
    return lines({"", std::string(run_texts::rule_line), "This report compiled on " + date, ""});
}

run_options limited_to(std::uint64_t bytes) {
    run_options options;
    options.file_size_limit = bytes;
    return options;
}

run_options unprivileged() {
    run_options options;
    options.unprivileged = true;
    return options;
}

class Files : public fixed_time_test {
protected:
    process_result run(const std::string& log, run_options options = {}) {
        // The options are a copy, so adding the environment with the fixed time leaves the
        // caller's own untouched.
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
        return run_tovik(directory.path(), {log, key}, options);
    }
    // The directory and its files readable by anybody, so that an unprivileged run may use them.
    void open_to_everybody() const {
        // Execute permission lets another user reach the files by name, and without write
        // permission that user cannot create any. Whether a file can be opened is then left to the
        // file's own mode.
        fs::permissions(directory.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    }

    temporary_directory directory;
};

// A file-size limit stands in for a full disk: 61 at the write that does not fit, and the file
// keeps what was written before it and what of that write the system took.
TEST_F(Files, DiskFullWhileLinesAreWritten) {
    std::vector<std::string> matches;
    for (int i = 0; i < 30; ++i) matches.push_back(matching_line(i));
    directory.write("CALLERS.LOG", lines(matches));
    std::string section = report_section(date, matches, "30", "30", key);
    // The section must run past 1024 bytes, or the second block would not fill while lines are
    // still being written and the failure would move to the close.
    ASSERT_GT(section.size(), 1024u);

    // The limit lies inside the second block: the first 512 bytes fit, and 88 bytes of the next
    // block are taken before the write fails.
    process_result result = run("CALLERS.LOG", limited_to(600));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(directory.read("Tovik.REP"), section.substr(0, 600));
    // The second 512 bytes are handed over at the first byte past 1024: that line is neither
    // shown nor counted, the lines before it are shown.
    std::vector<std::string> shown;
    // Tracks where each line would end in the report file, starting after the header and adding
    // two bytes for the line end. A line that ends exactly at 1024 still counts as shown, because
    // the block is handed over at the byte after it.
    std::size_t end = screen_header().size();
    for (const std::string& line : matches) {
        end += line.size() + 2;
        if (end > 1024) break;
        shown.push_back(line);
    }
    EXPECT_EQ(mask_locations(result.output),
              announce("CALLERS.LOG") + screen_header() + lines(shown) + error_report("Disk full"));
}

TEST_F(Files, DiskFullAtTheLimitExactly) {
    std::vector<std::string> matches;
    for (int i = 0; i < 30; ++i) matches.push_back(matching_line(i));
    directory.write("CALLERS.LOG", lines(matches));
    // The first block fills the limit exactly and succeeds; the second cannot add a single byte,
    // so the report ends on the block boundary.
    process_result result = run("CALLERS.LOG", limited_to(512));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(directory.read("Tovik.REP"), report_section(date, matches, "30", "30", key).substr(0, 512));
    EXPECT_NE(mask_locations(result.output).find(error_report("Disk full")), std::string::npos);
}

TEST_F(Files, DiskFullAtTheCloseAfterEveryScreenLine) {
    directory.write("CALLERS.LOG", lines({matching_line(1), "OTHER 01-01-91"}));
    // This short report stays in the buffer until the close, so the screen already has its totals
    // when the write fails. The first 100 bytes still reach the file.
    process_result result = run("CALLERS.LOG", limited_to(100));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(directory.read("Tovik.REP"), report_section(date, {matching_line(1)}, " 1", " 2", key).substr(0, 100));
    EXPECT_EQ(mask_locations(result.output),
              screen_lines("CALLERS.LOG", key, date, {matching_line(1)}, " 1", " 2") + error_report("Disk full"));
}

TEST_F(Files, DiskFullBehindAnExistingReportFile) {
    // At 700 bytes the old report is already longer than the 500-byte limit, so nothing can be
    // appended, and the old bytes must survive the failed attempt.
    std::string old_report(700, 'o');
    directory.write("Tovik.REP", old_report);
    directory.write("CALLERS.LOG", lines({matching_line(1)}));
    process_result result = run("CALLERS.LOG", limited_to(500));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(directory.read("Tovik.REP"), old_report);
}

TEST_F(Files, ReportFilesThatCannotBeWrittenAre75AndStayAsTheyWere) {
    struct row {
        const char* name;
        fs::perms permissions;
    };
    // Either permission alone is not enough: the program needs to read the report file as well as
    // write it.
    const std::vector<row> rows = {
        {"read-only", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read},
        {"write-only", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write},
    };
    open_to_everybody();
    directory.write("CALLERS.LOG", lines({matching_line(1)}));
    for (const row& r : rows) {
        directory.write("Tovik.REP", "OLD\r\n");
        fs::permissions(directory.path() / "Tovik.REP", r.permissions);
        // The run gives up its privileges because a privileged user would pass the permission
        // bits, and the open would succeed.
        process_result result = run("CALLERS.LOG", unprivileged());
        EXPECT_EQ(result.status, 255) << r.name;
        EXPECT_EQ(mask_locations(result.output), announce("CALLERS.LOG") + error_report("Path/File access error"))
            << r.name;
        // Gives the owner access again, so that the test can read the file now and rewrite it in
        // the next round.
        fs::permissions(directory.path() / "Tovik.REP", fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(directory.read("Tovik.REP"), "OLD\r\n") << r.name;
    }
}

TEST_F(Files, ADirectoryNamedTovikRepIs75) {
    fs::create_directory(directory.path() / "Tovik.REP");
    directory.write("CALLERS.LOG", lines({matching_line(1)}));
    process_result result = run("CALLERS.LOG");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(mask_locations(result.output), announce("CALLERS.LOG") + error_report("Path/File access error"));
    // An empty directory shows that the program put nothing inside it in place of the file.
    EXPECT_TRUE(fs::is_empty(directory.path() / "Tovik.REP"));
}

TEST_F(Files, TheReportContinuesOverItsEndOfFileMark) {
    directory.write("Tovik.REP", "OLD\r\n\x1a");
    directory.write("CALLERS.LOG", lines({matching_line(1)}));
    EXPECT_EQ(run("CALLERS.LOG").status, 0);
    // The new section starts where the 0x1A byte stood, so the mark is overwritten and does not
    // remain between the sections.
    EXPECT_EQ(directory.read("Tovik.REP"), "OLD\r\n" + report_section(date, {matching_line(1)}, " 1", " 1", key));
}

TEST_F(Files, LongLinesPassUpToTheLimitAndBeyondItAre14NeverCut) {
    // 19990 + 8 + 2 makes 20000 characters. Three such lines in one log show that the limit
    // applies to a single line and not to their sum.
    std::string long_match = std::string(19990, 'L') + key + "xx";
    std::vector<std::string> matches(3, long_match);
    directory.write("CALLERS.LOG", lines(matches));
    process_result passed = run("CALLERS.LOG");
    EXPECT_EQ(passed.status, 0);
    std::string first = report_section(date, matches, " 3", " 3", key);
    EXPECT_EQ(directory.read("Tovik.REP"), first);

    // The middle line has 30008 characters and ends the run. The match before it is kept, the one
    // after it is not reached, and no totals follow.
    directory.write("CALLERS.LOG", lines({matching_line(1), std::string(30000, 'L') + key, matching_line(2)}));
    process_result failed = run("CALLERS.LOG");
    EXPECT_EQ(failed.status, 255);
    EXPECT_EQ(mask_locations(failed.output), announce("CALLERS.LOG") + screen_header() + lines({matching_line(1)}) +
                                                 error_report("Out of string space"));
    // The report file was not removed between the runs, so the unfinished section stands after the
    // complete first one.
    EXPECT_EQ(directory.read("Tovik.REP"), first + screen_header() + lines({matching_line(1)}));
}

TEST_F(Files, AHugeLogWithoutLineEndsIs14) {
    // Four mebibytes without a line end count as one line, which fails after the header is out.
    directory.write("CALLERS.LOG", std::string(4 << 20, 'A'));
    process_result result = run("CALLERS.LOG");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(mask_locations(result.output),
              announce("CALLERS.LOG") + screen_header() + error_report("Out of string space"));
}

TEST_F(Files, BinaryLogsRunToTheirEnd) {
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(214);
    std::string bytes;
    for (int i = 0; i < 300000; ++i) {
        auto byte = static_cast<char>(random() % 256);
        // A 0x1A byte would end the log early, so it is replaced here and the one added below is
        // the sole mark.
        bytes += byte == '\x1a' ? '\r' : byte;
    }
    // The leading line end closes whatever random line came before, so the match stands on a line
    // of its own. The 1000 bytes after the mark lie beyond the log's end.
    bytes += "\r\n" + matching_line(1) + "\r\n\x1a" + std::string(1000, '\xff');
    directory.write("CALLERS.LOG", bytes);
    process_result result = run("CALLERS.LOG");
    EXPECT_EQ(result.status, 0);
    std::string report = directory.read("Tovik.REP");
    EXPECT_EQ(report.rfind(screen_header(), 0), 0u);
    // The blank line after the match shows that it closes the list. The report is not compared in
    // full, since its totals depend on the random bytes.
    EXPECT_NE(report.find(matching_line(1) + "\r\n\r\n"), std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
}

TEST_F(Files, TheDevicesOfTheNameForm) {
    struct row {
        const char* name;
        const char* message;
        bool report_opened;
    };
    const std::vector<row> rows = {
        {"KYBD:", "Illegal function call", true}, {"kybd:", "Illegal function call", true},
        {"SCRN:", "Bad file mode", false},        {"CONS:", "Bad file mode", false},
        {"LPT1:", "Bad file mode", false},        {"LPT3:", "Bad file mode", false},
        {"PIPE:", "Device unavailable", false},
    };
    for (const row& r : rows) {
        // A report left by the row before would gain a second header or make the check for its
        // absence fail.
        fs::remove(directory.path() / "Tovik.REP");
        process_result result = run(r.name);
        std::string log = r.name;
        // The cast matters because toupper is undefined for negative values other than EOF, which
        // a plain char can hold.
        for (char& character : log) character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
        EXPECT_EQ(result.status, 255) << r.name;
        if (r.report_opened) {
            // The keyboard opens; its first end test fails, after the header.
            EXPECT_EQ(mask_locations(result.output), announce(log) + screen_header() + error_report(r.message))
                << r.name;
            EXPECT_EQ(directory.read("Tovik.REP"), screen_header()) << r.name;
        } else {
            // These names fail when the log is opened, before the report file is created, so there
            // is neither a header nor a Tovik.REP.
            EXPECT_EQ(mask_locations(result.output), announce(log) + error_report(r.message)) << r.name;
            EXPECT_FALSE(directory.exists("Tovik.REP")) << r.name;
        }
    }
}

}  // namespace
}  // namespace tovik::testing
