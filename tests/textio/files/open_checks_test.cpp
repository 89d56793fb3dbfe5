// SPDX-License-Identifier: MIT
// The checks before an open (file numbers, the same-name rule) and the same-file cases through
// the real opens of both modes.

#include <gtest/gtest.h>

#include <algorithm>

#include "errors/run_error.h"
#include "support/fake_system.h"
#include "textio/callerlog/caller_log.h"
#include "textio/files/file_close.h"
#include "textio/files/file_table.h"
#include "textio/reportfile/report_file.h"

namespace tovik::textio {
namespace {

using testing::fake_system;

// The error number the call raises, 0 when it returns.
template <typename Call>
int raised_by(Call call) {
    try {
        call();
        return 0;
    } catch (const RunError& failed) {
        return failed.number;
    }
}

// The check is called alone on a table filled by hand, so the rows show its rules without an
// actual open. Numbers 1 to 255 pass, and 0, 256 and -1 give 52, for a device name as well. A
// number in use gives 55 whatever it holds. Two entries of one prepared name clash with 55 unless
// both are for reading, and that comparison covers disk names only, byte for byte.
TEST(CheckNewFile, FileNumbersAndTheSameNameRule) {
    const std::string log_name = "C:\\BBS\\CALLERS.LOG";
    struct open_entry {
        int number;
        file_mode mode;
        device_name device;
        std::string prepared;
    };
    struct row {
        const char* what;
        std::vector<open_entry> open;
        int number;
        prepared_name name;
        file_mode mode;
        int expected;
    };
    const prepared_name disk{device_name::none, log_name};
    const prepared_name keyboard{device_name::keyboard, "KYBD:"};
    const row rows[] = {
        {"first file", {}, 1, disk, file_mode::reading, 0},
        {"number 255", {}, 255, disk, file_mode::appending, 0},
        {"number 0", {}, 0, disk, file_mode::reading, 52},
        {"number 256", {}, 256, disk, file_mode::reading, 52},
        {"number -1", {}, -1, keyboard, file_mode::reading, 52},
        {"number in use",
         {{1, file_mode::reading, device_name::none, "C:\\BBS\\OTHER"}},
         1,
         disk,
         file_mode::reading,
         55},
        {"number in use by a device",
         {{1, file_mode::reading, device_name::keyboard, "KYBD:"}},
         1,
         keyboard,
         file_mode::reading,
         55},
        {"read what is open for appending",
         {{2, file_mode::appending, device_name::none, log_name}},
         1,
         disk,
         file_mode::reading,
         55},
        {"append what is open for reading",
         {{1, file_mode::reading, device_name::none, log_name}},
         2,
         disk,
         file_mode::appending,
         55},
        {"append what is open for appending",
         {{1, file_mode::appending, device_name::none, log_name}},
         2,
         disk,
         file_mode::appending,
         55},
        {"read twice", {{1, file_mode::reading, device_name::none, log_name}}, 3, disk, file_mode::reading, 0},
        {"names compared byte for byte",
         {{1, file_mode::appending, device_name::none, "C:/BBS/CALLERS.LOG"}},
         2,
         disk,
         file_mode::reading,
         0},
        {"device entries take no part",
         {{1, file_mode::appending, device_name::pipe, log_name}},
         2,
         disk,
         file_mode::reading,
         0},
        {"a new device is not compared",
         {{1, file_mode::appending, device_name::none, "KYBD:"}},
         2,
         keyboard,
         file_mode::reading,
         0},
    };
    for (const row& r : rows) {
        fake_system system;
        string_space strings;
        text_files files{system, strings, {}};
        for (const open_entry& entry : r.open) {
            // The entry goes into the table with no handle behind it, since the check needs just
            // the number, mode, device and prepared name.
            open_file file;
            file.file_number = entry.number;
            file.mode = entry.mode;
            file.device = entry.device;
            file.prepared_name = entry.prepared;
            files.table.add(std::move(file), strings);
        }
        EXPECT_EQ(raised_by([&] { check_new_file(files, r.number, r.name, r.mode); }), r.expected) << r.what;
    }
}

// Both ways of telling that two opens mean one file are covered here: the prepared name, and the
// identity the system reports. LINK.LOG shares inode 42 with the report file but not its name, so
// the name comparison cannot catch it.
class SameFile : public ::testing::Test {
protected:
    SameFile() {
        system.files["/BBS/CALLERS.LOG"].bytes = "LINE\r\n";
        system.files["/BBS/Tovik.REP"].bytes = "OLD\r\n";
        system.files["/BBS/Tovik.REP"].inode = 42;
        system.files["/BBS/LINK.LOG"].inode = 42;  // a link to the report file
    }
    fake_system system;
    string_space strings;
    text_files files{system, strings, {}};
};

TEST_F(SameFile, AppendingAFileOpenForReadingIsAlreadyOpen) {
    open_input_file(files, 1, "TOVIK.REP");
    EXPECT_EQ(raised_by([&] { open_for_append(files, "Tovik.REP", 2); }), 55);
    // The refused open must leave the table and the handles as they were: number 1 still reads,
    // number 2 stays free, and the bytes are untouched.
    EXPECT_EQ(files.table.numbers(), std::vector<int>{1});
    EXPECT_EQ(system.open_handles(), 1u);
    EXPECT_EQ(system.files["/BBS/Tovik.REP"].bytes, "OLD\r\n");
}

TEST_F(SameFile, ReadingAFileOpenForAppendingIsAlreadyOpen) {
    open_for_append(files, "Tovik.REP", 2);
    EXPECT_EQ(raised_by([&] { open_input_file(files, 1, "tovik.rep"); }), 55);
    // The one open counted is that of the append itself. The prepared names already match here,
    // whereas the two cases below have differing names and can be settled by identity alone.
    EXPECT_EQ(system.calls[testing::op::open], 1) << "refused by name before the system is asked";
    EXPECT_EQ(raised_by([&] { open_input_file(files, 1, "LINK.LOG"); }), 55) << "a link, found by identity";
    EXPECT_EQ(raised_by([&] { open_input_file(files, 1, "C:/BBS/TOVIK.REP"); }), 55)
        << "another prepared name of the same file, found by identity";
    EXPECT_EQ(files.table.numbers(), std::vector<int>{2});
    // Whatever the identity comparisons opened has been closed again, so the append's handle is
    // the one left.
    EXPECT_EQ(system.open_handles(), 1u);
}

TEST_F(SameFile, ReadingOneFileUnderTwoNumbers) {
    open_input_file(files, 1, "CALLERS.LOG");
    open_input_file(files, 3, "callers.log");
    EXPECT_EQ(files.table.numbers(), (std::vector<int>{1, 3}));
    // Reading the file again would be allowed, but number 3 is taken, and that alone gives 55.
    EXPECT_EQ(raised_by([&] { open_input_file(files, 3, "CALLERS.LOG"); }), 55);
}

TEST(ReportFileName, FoundInAnyCaseAndCreatedAsTovikRep) {
    struct row {
        std::vector<std::string> present;
        std::string written;
    };
    // With no file present the name is created as spelled in the call. A file in another case is
    // continued instead, and where two spellings exist, Tovik.rep is taken, which comes before
    // tovik.rep in byte order.
    const row rows[] = {
        {{}, "/BBS/Tovik.REP"},
        {{"/BBS/TOVIK.REP"}, "/BBS/TOVIK.REP"},
        {{"/BBS/tovik.rep", "/BBS/Tovik.rep"}, "/BBS/Tovik.rep"},
    };
    for (const row& r : rows) {
        fake_system system;
        system.working_directory = "/BBS";
        for (const std::string& path : r.present) system.files[path] = {};
        string_space strings;
        text_files files{system, strings, {}};
        open_for_append(files, "Tovik.REP", 2);
        write_file_line(files, 2, "X");
        close_file(files, 2);
        EXPECT_EQ(system.files[r.written].bytes, "X\r\n") << r.written;
        // The count shows that no second file was made beside the one found: one file for the
        // first two rows, two for the last. It also catches a wrong name above, because indexing
        // the map there would add an entry.
        EXPECT_EQ(system.files.size(), std::max<std::size_t>(r.present.size(), 1)) << r.written;
    }
}

}  // namespace
}  // namespace tovik::textio
