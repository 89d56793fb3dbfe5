// SPDX-License-Identifier: MIT
// Names against the file an open reaches: the caller log's name as written where it finds a file
// that the prepared form does not lead to, the prepared name's file otherwise; the checks of an
// open for a file found either way.

#include <gtest/gtest.h>

#include "errors/run_error.h"
#include "program/program.h"
#include "support/expected.h"
#include "support/fake_system.h"
#include "textio/callerlog/caller_log.h"
#include "textio/files/file_close.h"
#include "textio/files/file_table.h"

namespace tovik::textio {
namespace {

using testing::fake_system;
using testing::op;

// Every file holds its own host path as its one line, so that what was opened can be read back.
void add_files(fake_system& system, std::initializer_list<const char*> paths) {
    for (const char* path : paths) system.files[path].bytes = std::string(path) + "\r\n";
}

// The line of the file that the name opens for reading, or "error N".
std::string opened_by(fake_system& system, const std::string& name) {
    string_space strings;
    text_files files{system, strings, {}};
    try {
        open_input_file(files, 1, name);
        std::string line = read_line(files, 1);
        close_file(files, 1);
        return line;
    } catch (const RunError& failed) {
        return "error " + std::to_string(failed.number);
    }
}

TEST(OpenAsWritten, NamesAgainstTheFileOpened) {
    fake_system system;
    system.directories = {"/",         "/BBS",          "/BBS/bbs-logs-archive",
                          "/BBS/only", "/srv",          "/srv/bbs-logs-archive",
                          "/BBS/LOGS", "/BBS/logs-2026"};
    add_files(system, {"/BBS/CALLERS.LOG", "/BBS/bbs-logs-archive/CALLERS.LOG", "/srv/bbs-logs-archive/Callers.Log",
                       "/BBS/callers-2026.12.log", "/BBS/callerslog", "/BBS/CALLERSL.OG", "/BBS/only/callerslog",
                       "/BBS/a-very-long-caller-log-name.log", "/BBS/.callers", "/BBS/LOG*.TXT", "/BBS/LOGS/X.LOG",
                       "/BBS/logs-2026/X.LOG", "/dev/null"});
    system.files["/dev/null"].character_device = true;
    struct row {
        std::string name;  ///< as the command tail gives it, in capitals
        std::string opened;
    };
    const row rows[] = {
        // Names the rules take and whose prepared form is there: as on DOS.
        {"CALLERS.LOG", "/BBS/CALLERS.LOG"},
        {"callers.log", "/BBS/CALLERS.LOG"},
        {"LOGS\\X.LOG", "/BBS/LOGS/X.LOG"},
        {"BBS-LOGS-ARCHIVE\\..\\CALLERS.LOG", "/BBS/CALLERS.LOG"},
        // Long directory components, long final names, two dots, a leading dot: as written.
        {"BBS-LOGS-ARCHIVE/CALLERS.LOG", "/BBS/bbs-logs-archive/CALLERS.LOG"},
        {"BBS-LOGS-ARCHIVE\\CALLERS.LOG", "/BBS/bbs-logs-archive/CALLERS.LOG"},
        {"\\SRV\\BBS-LOGS-ARCHIVE\\CALLERS.LOG", "/srv/bbs-logs-archive/Callers.Log"},
        {"C:/SRV/BBS-LOGS-ARCHIVE/CALLERS.LOG", "/srv/bbs-logs-archive/Callers.Log"},
        {"..\\SRV\\BBS-LOGS-ARCHIVE\\CALLERS.LOG", "/srv/bbs-logs-archive/Callers.Log"},
        {"CALLERS-2026.12.LOG", "/BBS/callers-2026.12.log"},
        {"ONLY/../CALLERS-2026.12.LOG", "/BBS/callers-2026.12.log"},
        {"A-VERY-LONG-CALLER-LOG-NAME.LOG", "/BBS/a-very-long-caller-log-name.log"},
        {"LOGS-2026\\X.LOG", "/BBS/logs-2026/X.LOG"},
        {".CALLERS", "/BBS/.callers"},
        // The name as written wins where both are there and are two files, and where only it is.
        {"CALLERSLOG", "/BBS/callerslog"},
        {"ONLY\\CALLERSLOG", "/BBS/only/callerslog"},
        // Found neither way: the number and place of the DOS result.
        {"NOSUCHFILE", "error 53"},
        {"BBS-LOGS-ARCHIVE\\NOSUCH.LOG", "error 76"},
        {"NOSUCH-DIRECTORY\\CALLERS.LOG", "error 76"},
        {"NOSUCH-2026.12.LOG", "error 64"},
        {"\tCALLERS.LOG", "error 64"},
        {"..\\..\\CALLERS.LOG", "error 64"},
        {"BBS-LOGS-ARCHIVE", "error 53"},  // a directory as written counts for nothing
        {"LOGS", "error 75"},              // the prepared form is a directory: its refusal stands
        {"LOG*.TXT", "error 64"},          // a pattern is never looked up as written
        {"ONLY\\LOG?", "error 64"},
        // The null device in a directory that exists, either way; in none, path not found.
        {"NUL", "/dev/null"},
        {"ONLY\\NUL.TXT", "/dev/null"},
        {"BBS-LOGS-ARCHIVE\\NUL", "/dev/null"},
        {"NODIR\\NUL", "error 76"},
        {"NOSUCH-DIRECTORY\\NUL", "error 76"},
    };
    system.files["/dev/null"].bytes = "/dev/null\r\n";
    for (const row& r : rows) EXPECT_EQ(opened_by(system, r.name), r.opened) << r.name;
    EXPECT_EQ(system.open_handles(), 0u);
}

TEST(OpenAsWritten, AFailedOpenOfTheWrittenFileIsItsOwn) {
    fake_system system;
    system.directories.insert("/BBS/bbs-logs-archive");
    add_files(system, {"/BBS/bbs-logs-archive/CALLERS.LOG"});
    system.fail_on("/BBS/bbs-logs-archive/CALLERS.LOG", op::open, platform::failure::access_denied);
    EXPECT_EQ(opened_by(system, "BBS-LOGS-ARCHIVE\\CALLERS.LOG"), "error 75");
    // A file that is gone between the lookup and the open leaves the DOS result.
    system.fail_on("/BBS/bbs-logs-archive/CALLERS.LOG", op::open, platform::failure::file_not_found);
    EXPECT_EQ(opened_by(system, "BBS-LOGS-ARCHIVE\\CALLERS.LOG"), "error 76");
}

TEST(OpenAsWritten, TheNameAsWrittenIsNotAskedForTwice) {
    fake_system system;
    system.fail_on("/BBS/CALLERS.LOG", op::open, platform::failure::file_not_found);
    add_files(system, {"/BBS/CALLERS.LOG"});
    EXPECT_EQ(opened_by(system, "CALLERS.LOG"), "error 53");
    EXPECT_EQ(system.calls[op::open], 1);
}

// The caller log's name as written against its DOS form: one file under both names is known by its
// prepared name, as on DOS; two files, or a directory where the DOS form leads, give the file as
// written. Nothing is left open either way.
TEST(OpenAsWritten, OneFileUnderBothNamesIsKnownByItsPreparedName) {
    struct row {
        std::string name;
        bool same_inode;
        bool dos_form_is_directory;
        std::string known_as;
    };
    const row rows[] = {
        {"CALLERS.LOG2", true, false, "C:\\BBS\\CALLERS.LOG"},
        {"CALLERS.LOG2", false, false, "/BBS/callers.log2"},
        {"CALLERS.LOG2", false, true, "/BBS/callers.log2"},
    };
    for (const row& r : rows) {
        fake_system system;
        system.files.erase("/BBS/CALLERS.LOG");
        if (r.dos_form_is_directory)
            system.directories.insert("/BBS/CALLERS.LOG");
        else
            system.files["/BBS/CALLERS.LOG"] = {"DOS FORM\r\n", false, false, false, false, false, 7};
        system.files["/BBS/callers.log2"] = {"AS WRITTEN\r\n",      false, false, false, false, false,
                                             r.same_inode ? 7u : 8u};
        string_space strings;
        text_files files{system, strings, {}};
        open_input_file(files, 1, r.name);
        ASSERT_NE(files.table.find(1), nullptr);
        EXPECT_EQ(files.table.find(1)->prepared_name, r.known_as) << r.known_as;
        close_file(files, 1);
        EXPECT_EQ(system.open_handles(), 0u) << r.known_as;
    }
}

// The report file is found in the working directory the same way, and created as Tovik.REP there.
TEST(OpenAsWritten, TheReportFileInAWorkingDirectoryWithABackslash) {
    fake_system system;
    system.working_directory = "/T/X\\Y";
    system.directories = {"/", "/T", "/T/X\\Y", "/T/X", "/T/X/Y"};
    add_files(system, {"/T/X\\Y/CALLERS.LOG", "/T/X/Y/CALLERS.LOG"});
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(run_program(system, std::vector<std::string_view>{"CALLERS.LOG", "02-14-92"}, system.segment), 0)
            << run;
    std::string section = testing::report_section("02-14-1992", {}, " 0", " 1", "02-14-92");
    EXPECT_EQ(system.files["/T/X\\Y/Tovik.REP"].bytes, section + section);
    EXPECT_EQ(system.files.count("/T/X/Y/Tovik.REP"), 0u);
}

// The same-file check: by name for files found the same way, by device and inode across ways.
TEST(OpenAsWritten, TheReportFileUnderAnyNameIsAlreadyOpen) {
    struct row {
        std::string working_directory;
        std::vector<std::string> directories;
        std::string report;                    ///< the report file's host path
        std::vector<std::string> other_names;  ///< further host paths of the same file
        std::string log;                       ///< the log's name
        int status;
    };
    const row rows[] = {
        {"/BBS/bbs-logs-archive",
         {"/BBS/bbs-logs-archive"},
         "/BBS/bbs-logs-archive/Tovik.REP",
         {},
         "..\\BBS-LOGS-ARCHIVE\\TOVIK.REP",
         255},
        {"/BBS",
         {"/BBS/bbs-logs-archive"},
         "/BBS/Tovik.REP",
         {"/BBS/bbs-logs-archive/report-link.rep"},
         "BBS-LOGS-ARCHIVE\\REPORT-LINK.REP",
         255},
        {"/BBS", {}, "/BBS/Tovik.REP", {"/BBS/callers-2026.12.log"}, "CALLERS-2026.12.LOG", 255},
        {"/T/X\\Y", {"/T", "/T/X\\Y"}, "/T/X\\Y/Tovik.REP", {}, "TOVIK.REP", 255},
        // Another file whose prepared name is the report file's: no refusal.
        {"/T/X\\Y", {"/T", "/T/X\\Y", "/T/X", "/T/X/Y"}, "/T/X\\Y/Tovik.REP", {}, "..\\X\\Y\\TOVIK.REP", 0},
    };
    for (const row& r : rows) {
        fake_system system;
        system.working_directory = r.working_directory;
        system.directories.insert(r.directories.begin(), r.directories.end());
        system.files[r.report] = {"OLD 02-14-92\r\n", false, false, false, false, false, 42};
        for (const std::string& other : r.other_names)
            system.files[other] = {"OLD 02-14-92\r\n", false, false, false, false, false, 42};
        system.files["/T/X/Y/TOVIK.REP"].bytes = "OTHER\r\n";
        int status = run_program(system, std::vector<std::string_view>{r.log, "02-14-92"}, system.segment);
        EXPECT_EQ(status, r.status) << r.log;
        if (r.status == 255) {
            EXPECT_EQ(
                testing::mask_locations(system.standard_output),
                "Searching " + r.log + " for callers on 02-14-92\r\n" + testing::error_report("File already open"))
                << r.log;
            EXPECT_EQ(system.files[r.report].bytes, "OLD 02-14-92\r\n") << r.log;
        } else {
            EXPECT_EQ(system.files[r.report].bytes,
                      "OLD 02-14-92\r\n" + testing::report_section("02-14-1992", {}, " 0", " 1", "02-14-92"))
                << r.log;
            EXPECT_EQ(system.files["/T/X/Y/TOVIK.REP"].bytes, "OTHER\r\n");
        }
        EXPECT_EQ(system.open_handles(), 0u) << r.log;
    }
}

}  // namespace
}  // namespace tovik::textio
