// SPDX-License-Identifier: MIT
// The steps after the system opened a disk name: the identity check, the device information and
// the entry in file_table, with the handle closed whenever one of them fails.

#include "textio/files/file_open.h"

#include <gtest/gtest.h>

#include "errors/run_error.h"
#include "support/fake_system.h"

namespace tovik::textio {
namespace {

using platform::access;
using platform::failure;
using testing::fake_system;
using testing::op;

// Runs finish_open on handles from the fake system and looks at what is left behind. On success
// that is an entry in the table, an open handle and entry_size taken from string space; on failure
// a RunError, with the new handle closed and no entry added. The fixture supplies the files, and
// tests that inject failures or open pairs of files build a system of their own from a copy of
// them.
class FinishOpen : public ::testing::Test {
protected:
    FinishOpen() {
        system.files["/BBS/CALLERS.LOG"] = {};
        system.files["/BBS/Tovik.REP"] = {};
        system.files["/BBS/LINK.LOG"] = {};
        // Two paths with the same inode stand for one file under two names, which is what the
        // identity check has to notice.
        system.files["/BBS/LINK.LOG"].inode = 7;
        system.files["/BBS/Tovik.REP"].inode = 7;
        system.files["/dev/null"].character_device = true;
        system.files["/dev/tty"].character_device = true;
        system.files["/dev/tty"].console = true;
    }

    platform::file_handle open(const std::string& path) {
        // Opened for reading and writing, whichever mode the test later gives to finish_open.
        platform::open_result opened = system.open(path, access::read_write);
        EXPECT_EQ(opened.error, failure::none) << path;
        return std::move(opened.file);
    }

    // The error number finish_open raises, 0 when it enters the file.
    int finish(int number, file_mode mode, const std::string& path, const std::string& prepared) {
        try {
            // The handle is moved into finish_open and nothing here keeps a copy, so closing it
            // after a failure is up to that call.
            finish_open(files, number, mode, prepared, open(path));
            return 0;
        } catch (const RunError& failed) {
            return failed.number;
        }
    }

    // The system and the string space are declared before files because members are initialised in
    // this order and files is built from both.
    fake_system system;
    string_space strings;
    text_files files{system, strings, {}};
};

TEST_F(FinishOpen, DiskFileGetsItsEntryAndA512ByteBuffer) {
    open_file& entry = finish_open(files, 1, file_mode::reading, "C:\\BBS\\CALLERS.LOG", open("/BBS/CALLERS.LOG"));
    // Comparing addresses shows that the returned reference is the table's own entry and not a
    // copy.
    EXPECT_EQ(&entry, files.table.find(1));
    EXPECT_EQ(entry.prepared_name, "C:\\BBS\\CALLERS.LOG");
    EXPECT_EQ(entry.mode, file_mode::reading);
    EXPECT_FALSE(entry.character_device);
    EXPECT_EQ(entry.request_size, 512u);
    EXPECT_EQ(entry.buffer.size(), 512u);
    EXPECT_EQ(system.calls[op::set_raw_mode], 0);
    EXPECT_EQ(strings.in_use(), file_table::entry_size);
}

// A device is asked for one byte at a time, but its buffer is not made smaller to match.
TEST_F(FinishOpen, CharacterDeviceIsSwitchedToRawModeAndMovesOneByte) {
    open_file& entry = finish_open(files, 1, file_mode::reading, "C:\\BBS\\NUL", open("/dev/null"));
    EXPECT_TRUE(entry.character_device);
    EXPECT_EQ(entry.request_size, 1u);
    EXPECT_GE(entry.buffer.size(), 512u);  // room for a writer's full buffer all the same
    EXPECT_EQ(system.calls[op::set_raw_mode], 1);
}

TEST_F(FinishOpen, FailuresCloseTheHandleAndLeaveTheTableAsItWas) {
    struct failing_step {
        const char* what;
        op operation;
        failure error;
        const char* path;
        int expected;
    };
    const failing_step steps[] = {
        {"raw mode refused", op::set_raw_mode, failure::device_error, "/dev/tty", 57},
        {"raw mode, any failure", op::set_raw_mode, failure::refused, "/dev/tty", 57},
        {"device information", op::describe, failure::device_error, "/BBS/CALLERS.LOG", 57},
        {"identity", op::identify, failure::device_error, "/BBS/CALLERS.LOG", 57},
    };
    for (const failing_step& step : steps) {
        fake_system fresh;
        fresh.files = system.files;
        // The string space is the fixture's and is shared by all steps, so room that one step
        // failed to give back would show in the check at its end.
        text_files fresh_files{fresh, strings, {}};
        fresh.fail(step.operation, step.error);
        // None of the injected failures concerns the open itself, so finish_open receives an open
        // handle that it has to close.
        platform::file_handle handle = fresh.open(step.path, access::read_only).file;
        // Stays 0 if nothing is raised, so a missing error fails the comparison below.
        int raised = 0;
        try {
            finish_open(fresh_files, 1, file_mode::reading, "C:\\BBS\\X", std::move(handle));
        } catch (const RunError& failed) {
            raised = failed.number;
        }
        EXPECT_EQ(raised, step.expected) << step.what;
        EXPECT_EQ(fresh.open_handles(), 0u) << step.what;
        EXPECT_TRUE(fresh_files.table.entries().empty()) << step.what;
        EXPECT_EQ(strings.in_use(), 0u) << step.what;
    }
}

TEST_F(FinishOpen, NoRoomInStringSpaceIsOutOfMemory) {
    // Leaves entry_size - 1 free, one less than an entry needs, so the shortage is as small as it
    // can be.
    ASSERT_TRUE(strings.take(string_space::capacity - file_table::entry_size + 1));
    EXPECT_EQ(finish(1, file_mode::reading, "/BBS/CALLERS.LOG", "C:\\BBS\\CALLERS.LOG"), 7);
    EXPECT_EQ(system.open_handles(), 0u);
    EXPECT_TRUE(files.table.entries().empty());
}

// Error 55 comes when both names lead to one file and at least one of the two openings appends.
// Reading the same file twice is allowed, and so is any pair of different files.
TEST_F(FinishOpen, SameFileUnderAnotherNameIsFoundByIdentity) {
    struct case_row {
        const char* what;
        file_mode first;
        file_mode second;
        const char* second_path;
        int expected;
    };
    const case_row rows[] = {
        {"log is the open report under a link", file_mode::appending, file_mode::reading, "/BBS/LINK.LOG", 55},
        {"report is the open log under a link", file_mode::reading, file_mode::appending, "/BBS/LINK.LOG", 55},
        {"same path, another spelling, appending", file_mode::reading, file_mode::appending, "/BBS/Tovik.REP", 55},
        {"read twice", file_mode::reading, file_mode::reading, "/BBS/LINK.LOG", 0},
        {"another file", file_mode::appending, file_mode::reading, "/BBS/CALLERS.LOG", 0},
    };
    for (const case_row& row : rows) {
        fake_system fresh;
        fresh.files = system.files;
        string_space fresh_strings;
        text_files fresh_files{fresh, fresh_strings, {}};
        // This first opening stays in the table under number 2 while the second is tried under
        // number 1.
        finish_open(fresh_files, 2, row.first, "C:\\BBS\\TOVIK.REP",
                    fresh.open("/BBS/Tovik.REP", access::read_write).file);
        int raised = 0;
        try {
            finish_open(fresh_files, 1, row.second, "C:\\BBS\\OTHER",
                        fresh.open(row.second_path, access::read_only).file);
        } catch (const RunError& failed) {
            raised = failed.number;
        }
        EXPECT_EQ(raised, row.expected) << row.what;
        // A refused second opening must leave the first one alone: one handle and one entry
        // remain, against two of each when both are accepted.
        EXPECT_EQ(fresh.open_handles(), row.expected == 0 ? 2u : 1u) << row.what;
        EXPECT_EQ(fresh_files.table.entries().size(), row.expected == 0 ? 2u : 1u) << row.what;
    }
}

TEST_F(FinishOpen, CharacterDevicesTakeNoPartInTheIdentityCheck) {
    finish_open(files, 1, file_mode::reading, "C:\\BBS\\NUL", open("/dev/null"));
    // Reading and then appending to the same path would be error 55 for a disk file; for
    // "/dev/null" it is accepted.
    EXPECT_EQ(finish(2, file_mode::appending, "/dev/null", "C:\\BBS\\NUL.REP"), 0);
}

}  // namespace
}  // namespace tovik::textio
