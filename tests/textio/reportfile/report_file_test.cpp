// SPDX-License-Identifier: MIT
// The report file: where a section goes in an existing file, when its bytes reach the system,
// the open's refusals, and what a failed write or close leaves.

#include "textio/reportfile/report_file.h"
#include "textio/files/file_close.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "errors/run_error.h"
#include "program/program.h"
#include "report/run_texts.h"
#include "support/expected.h"
#include "support/fake_system.h"
#include "support/run_error_of.h"
#include "textio/callerlog/caller_log.h"

namespace tovik::testing {
namespace {

using platform::failure;
using textio::close_file;
using textio::open_for_append;
using textio::write_file_line;

// The spelling under which a missing report file is created. A file found in another case keeps
// its own name and is not reached through this path.
const std::string report_path = "/BBS/Tovik.REP";

// One fake system with its own file table, always using number 2 for the report file. Each test
// case builds a new one, so planned failures, call counts and log entries do not carry over.
struct report_writer {
    fake_system system;
    textio::string_space strings;
    textio::text_files files{system, strings, {}};

    void open() { open_for_append(files, "Tovik.REP", 2); }
    void write(std::string_view text) { write_file_line(files, 2, text); }
    void close() { close_file(files, 2); }
    // Indexing creates the file when it is absent, so calling this before the open turns a missing
    // report file into an existing empty one. Tests of a missing file have to ask with count
    // instead.
    std::string& bytes() { return system.files[report_path].bytes; }
    bool is_open() { return files.table.find(2) != nullptr; }
    // The writes and the close of the report file, in order, as "512" or "close".
    std::vector<std::string> hand_overs() const {
        std::vector<std::string> seen;
        for (const std::string& entry : system.log) {
            // A log entry ends with the number of bytes handed over, which is the part after its
            // last blank. Searching backwards from position 0 makes the find a test of the prefix.
            if (entry.rfind("write " + report_path + " ", 0) == 0) seen.push_back(entry.substr(entry.rfind(' ') + 1));
            if (entry == "close " + report_path) seen.emplace_back("close");
        }
        return seen;
    }
};

TEST(OpenForAppend, TheSectionGoesOverTheFirstMarkInTheLast128BytesOrBehindTheEnd) {
    struct row {
        const char* name;
        std::string existing;
        std::string after;  // after one line "NEW" is written and the file is closed
    };
    // One mark and 127 further bytes fill the 128-byte window exactly, so that mark is found. With
    // 128 bytes behind it the mark lies one byte outside and counts as data.
    const std::string x127(127, 'x');
    const std::string x128(128, 'x');
    // The section overwrites from the mark on and the file is not cut there. In the ten-byte row
    // the mark is at offset 3, the five bytes of NEW and its line end cover offsets 3 to 7, and HI
    // at 8 and 9 stays. Literals are split after the mark because a following hex digit such as D
    // would be read as part of the escape.
    const std::vector<row> rows = {
        {"empty file", "", "NEW\r\n"},
        {"no mark", "OLD\r\n", "OLD\r\nNEW\r\n"},
        {"the last byte is the only mark", "OLD\r\n\x1a", "OLD\r\nNEW\r\n"},
        {"ten bytes, the fourth a mark: written over as far as the section reaches",
         "ABC\x1a"
         "DEFGHI",
         "ABCNEW\r\nHI"},
        {"two marks: the first",
         "AB\x1a"
         "CD\x1a"
         "EF",
         "ABNEW\r\nF"},
        {"the mark at the window's first byte", "A\x1a" + x127, "ANEW\r\n" + x127.substr(4)},
        {"the mark one byte before the window stays", "\x1a" + x128, "\x1a" + x128 + "NEW\r\n"},
        {"the mark at offset 0 of a short file",
         "\x1a"
         "xyz",
         "NEW\r\n"},
        {"bytes behind the mark that the section does not reach stay",
         "A\x1a"
         "0123456789",
         "ANEW\r\n456789"},
        {"a mark far back and one in the window", "\x1a" + x128 + "\x1a", "\x1a" + x128 + "NEW\r\n"},
    };
    for (const row& r : rows) {
        report_writer writer;
        writer.bytes() = r.existing;
        writer.open();
        writer.write("NEW");
        writer.close();
        EXPECT_EQ(writer.bytes(), r.after) << r.name;
    }
}

TEST(OpenForAppend, AMissingReportFileIsCreatedAsTovikRep) {
    report_writer writer;
    writer.open();
    writer.write("");
    writer.close();
    // The system is first asked for the upper-case name, and the create that follows uses the
    // spelling from the call.
    EXPECT_EQ(writer.system.log.front(), "open /BBS/TOVIK.REP");
    EXPECT_EQ(writer.system.calls[op::create], 1);
    EXPECT_EQ(writer.bytes(), "\r\n");
}

TEST(OpenForAppend, AnExistingReportFileOfAnotherSpellingIsContinued) {
    report_writer writer;
    writer.system.files["/BBS/TOVIK.REP"].bytes = "OLD\r\n";
    writer.open();
    writer.write("NEW");
    writer.close();
    EXPECT_EQ(writer.system.files["/BBS/TOVIK.REP"].bytes, "OLD\r\nNEW\r\n");
    // Counting does not add an entry, so this proves that no second report file appeared beside
    // the one continued.
    EXPECT_EQ(writer.system.files.count(report_path), 0u);
}

// The call lists show how a refusal is reached. An existing file that is denied or held gets a
// second open, and the outcome of that one decides the number: denied first and held second gives
// permission denied. Other failures end after one open. A missing file goes on to the create,
// where a full disk is reported as too many files, but a missing directory ends the attempt before
// any create.
TEST(OpenForAppend, RefusalsGiveTheirNumbersAndLeaveNothingOpen) {
    struct row {
        const char* name;
        std::function<void(report_writer&)> set_up;
        int number;
        std::vector<std::string> opens;  // the open, create and close calls seen
    };
    auto existing = [](report_writer& w) { w.bytes() = "OLD\r\n"; };
    const std::vector<row> rows = {
        {"a directory of the name does not exist",
         [](report_writer& w) { w.system.working_directory = "/GONE"; },
         error::path_not_found,
         {"open /GONE/TOVIK.REP"}},
        {"no free handle",
         [](report_writer& w) { w.system.fail(op::open, failure::too_many_files); },
         error::too_many_files,
         {"open /BBS/TOVIK.REP"}},
        {"cannot be created: the directory is full",
         [](report_writer& w) { w.system.fail(op::create, failure::disk_full); },
         error::too_many_files,
         {"open /BBS/TOVIK.REP", "create /BBS/Tovik.REP"}},
        {"cannot be created: no free handle",
         [](report_writer& w) { w.system.fail(op::create, failure::too_many_files); },
         error::too_many_files,
         {"open /BBS/TOVIK.REP", "create /BBS/Tovik.REP"}},
        {"cannot be created: permissions",
         [](report_writer& w) { w.system.fail(op::create, failure::access_denied); },
         error::path_file_access_error,
         {"open /BBS/TOVIK.REP", "create /BBS/Tovik.REP"}},
        {"cannot be created: another reason",
         [](report_writer& w) { w.system.fail(op::create, failure::refused); },
         error::path_file_access_error,
         {"open /BBS/TOVIK.REP", "create /BBS/Tovik.REP"}},
        {"cannot be created: write-protected",
         [](report_writer& w) { w.system.fail(op::create, failure::write_protected); },
         error::permission_denied,
         {"open /BBS/TOVIK.REP", "create /BBS/Tovik.REP"}},
        {"can be opened for writing only: that open is closed at once",
         [](report_writer& w) {
             w.bytes() = "OLD\r\n";
             // The second open succeeds here, yet a file that cannot be read has no readable
             // append window, so the handle is given back and the open refused.
             w.system.files[report_path].write_only = true;
         },
         error::path_file_access_error,
         {"open /BBS/Tovik.REP", "open /BBS/Tovik.REP", "close /BBS/Tovik.REP"}},
        {"read-only",
         [](report_writer& w) {
             w.bytes() = "OLD\r\n";
             w.system.files[report_path].read_only = true;
         },
         error::path_file_access_error,
         {"open /BBS/Tovik.REP", "open /BBS/Tovik.REP"}},
        {"a directory of that name",
         [](report_writer& w) { w.system.directories.insert(report_path); },
         error::path_file_access_error,
         {"open /BBS/Tovik.REP", "open /BBS/Tovik.REP"}},
        {"held by another program",
         [&](report_writer& w) {
             existing(w);
             // The third argument picks the call that fails by its count, so both opens of the
             // sequence meet the other program.
             w.system.fail(op::open, failure::sharing_violation, 1);
             w.system.fail(op::open, failure::sharing_violation, 2);
         },
         error::permission_denied,
         {"open /BBS/Tovik.REP", "open /BBS/Tovik.REP"}},
        {"denied, and held by another program for writing",
         [&](report_writer& w) {
             existing(w);
             w.system.fail(op::open, failure::access_denied, 1);
             w.system.fail(op::open, failure::sharing_violation, 2);
         },
         error::permission_denied,
         {"open /BBS/Tovik.REP", "open /BBS/Tovik.REP"}},
        {"refused for another reason",
         [&](report_writer& w) {
             existing(w);
             w.system.fail(op::open, failure::refused);
         },
         error::path_file_access_error,
         {"open /BBS/Tovik.REP"}},
        {"drive not ready",
         [&](report_writer& w) {
             existing(w);
             w.system.fail(op::open, failure::not_ready);
         },
         error::disk_not_ready,
         {"open /BBS/Tovik.REP"}},
        {"write-protected disk",
         [&](report_writer& w) {
             existing(w);
             w.system.fail(op::open, failure::write_protected);
         },
         error::permission_denied,
         {"open /BBS/Tovik.REP"}},
    };
    for (const row& r : rows) {
        report_writer writer;
        r.set_up(writer);
        // Asking with count first keeps the check from creating the file, which would turn the
        // rows about a missing file into rows about an existing one.
        std::string before = writer.system.files.count(report_path) ? writer.bytes() : "";
        EXPECT_EQ(error_of([&] { writer.open(); }), r.number) << r.name;
        std::vector<std::string> opens;
        // Only opens, creates and closes are kept; locks, seeks and reads may appear in the log
        // without affecting the comparison.
        for (const std::string& entry : writer.system.log)
            if (entry.rfind("open ", 0) == 0 || entry.rfind("create ", 0) == 0 || entry.rfind("close ", 0) == 0)
                opens.push_back(entry);
        EXPECT_EQ(opens, r.opens) << r.name;
        EXPECT_FALSE(writer.is_open()) << r.name;
        EXPECT_EQ(writer.system.open_handles(), 0u) << r.name;
        if (writer.system.files.count(report_path)) {
            EXPECT_EQ(writer.bytes(), before) << r.name;
        }
    }
}

// By the time the window is read a handle is already held, so an error here must give it back
// before it is raised. The number stays out of the table, and the old bytes are unchanged because
// finding the position writes nothing.
TEST(OpenForAppend, AFailureWhileFindingTheWritePositionClosesTheFileFirst) {
    struct row {
        op operation;
        failure reported;
        int number;
    };
    const std::vector<row> rows = {
        {op::read, failure::sharing_violation, error::permission_denied},
        {op::read, failure::access_denied, error::path_file_access_error},
        {op::read, failure::refused, error::path_file_access_error},
        {op::read, failure::not_ready, error::disk_not_ready},
        {op::read, failure::device_error, error::device_io_error},
        {op::seek, failure::refused, error::path_file_access_error},
        {op::seek, failure::media_type, error::disk_media_error},
    };
    for (const row& r : rows) {
        report_writer writer;
        writer.bytes() = "OLD\r\n";
        writer.system.fail(r.operation, r.reported);
        EXPECT_EQ(error_of([&] { writer.open(); }), r.number)
            << op_name(r.operation) << " " << failure_name(r.reported);
        EXPECT_FALSE(writer.is_open());
        EXPECT_EQ(writer.system.open_handles(), 0u);
        EXPECT_EQ(writer.bytes(), "OLD\r\n");
    }
}

// One run at a time appends: the lock is taken before the append window is read, and a file that
// another holds is refused with 70 and left as it was, nothing of it read.
TEST(OpenForAppend, AFileThatAnotherRunHoldsIsRefusedUntouched) {
    report_writer writer;
    writer.bytes() = "OLD\r\n\x1a";
    writer.open();
    const std::vector<std::string>& log = writer.system.log;
    // Were no lock logged, the search would return the end, which is not before any seek, and the
    // check would fail as it should. The iterators are used before the close, since a further log
    // entry may move the vector's storage.
    auto lock = std::find(log.begin(), log.end(), "lock " + report_path);
    auto first_seek =
        std::find_if(log.begin(), log.end(), [](const std::string& entry) { return entry.rfind("seek ", 0) == 0; });
    EXPECT_LT(lock, first_seek);
    writer.close();

    report_writer second;
    second.bytes() = "OLD\r\n\x1a";
    second.system.locked.insert(report_path);
    EXPECT_EQ(error_of([&] { second.open(); }), error::permission_denied);
    EXPECT_FALSE(second.is_open());
    EXPECT_EQ(second.system.open_handles(), 0u);
    EXPECT_EQ(second.bytes(), "OLD\r\n\x1a");
    // The refusal comes before the window is looked at, so neither a seek nor a read was made.
    EXPECT_EQ(second.system.calls[op::seek] + second.system.calls[op::read], 0);

    // Made by another run between this one's open and its create, and held by it.
    report_writer racing;
    // The first open claims that the file is missing although it exists, which sends the code on
    // to the create, and there it meets the lock. The file must not be emptied or written on that
    // path either.
    racing.system.fail(op::open, failure::file_not_found);
    racing.bytes() = "";
    racing.system.locked.insert(report_path);
    EXPECT_EQ(error_of([&] { racing.open(); }), error::permission_denied);
    EXPECT_EQ(racing.system.open_handles(), 0u);
    EXPECT_EQ(racing.bytes(), "");
}

// A file replaced or removed under its name between the open and the lock is opened again; one
// that goes on being replaced is left to whoever replaces it.
TEST(OpenForAppend, AFileReplacedBeforeItsLockIsOpenedAgain) {
    report_writer writer;
    writer.bytes() = "OLD\r\n";
    // A lock that reports the file as not found stands for a name that no longer leads to the file
    // just opened. The failure is planned once, so the second open and lock succeed, which gives
    // the two opens counted below.
    writer.system.fail(op::lock, failure::file_not_found);
    writer.open();
    writer.write("NEW");
    writer.close();
    EXPECT_EQ(writer.bytes(), "OLD\r\nNEW\r\n");
    EXPECT_EQ(writer.system.calls[op::open], 2);
    EXPECT_EQ(writer.system.open_handles(), 0u);

    report_writer replaced;
    replaced.bytes() = "OLD\r\n";
    // Eight locks in a row fail, and the open must have given up by then. A ninth attempt would
    // meet no planned failure and would succeed, so this row also bounds the number of retries.
    for (int attempt = 1; attempt <= 8; ++attempt) replaced.system.fail(op::lock, failure::file_not_found, attempt);
    EXPECT_EQ(error_of([&] { replaced.open(); }), error::permission_denied);
    EXPECT_EQ(replaced.system.open_handles(), 0u);
    EXPECT_EQ(replaced.bytes(), "OLD\r\n");
}

TEST(OpenForAppend, FileNumberSameFileAndMemoryChecks) {
    report_writer writer;
    EXPECT_EQ(error_of([&] { open_for_append(writer.files, "Tovik.REP", 0); }), error::bad_file_name_or_number);
    writer.open();
    // Number 2 is taken, which refuses even a different file. The two calls after it use a free
    // number and are refused because of the file itself, in another case and for reading as well.
    EXPECT_EQ(error_of([&] { open_for_append(writer.files, "OTHER.REP", 2); }), error::file_already_open);
    EXPECT_EQ(error_of([&] { open_for_append(writer.files, "TOVIK.REP", 3); }), error::file_already_open);
    EXPECT_EQ(error_of([&] { textio::open_input_file(writer.files, 3, "tovik.rep"); }), error::file_already_open);

    report_writer full;
    // With all string space taken, the open has no room left for what it needs there. It must fail
    // with out of memory and leave no handle behind.
    ASSERT_TRUE(full.strings.take(textio::string_space::capacity));
    EXPECT_EQ(error_of([&] { full.open(); }), error::out_of_memory);
    EXPECT_EQ(full.system.open_handles(), 0u);
}

// A full buffer is handed over when a further byte arrives, not when it fills. A 600-byte line
// makes 602 bytes: 512 go out at once and 90 at the close. After a buffer has gone out, a rest of
// 512 or more skips the buffer: with 12 bytes waiting, a line of 1100 fills it with 500, the other
// 600 go in one write, and the line end waits as the last 2.
TEST(WriteFileLine, BytesReachTheSystemInWhole512ByteWritesAndTheRestAtTheClose) {
    struct row {
        const char* name;
        std::vector<std::size_t> line_lengths;
        std::vector<std::string> hand_overs;
    };
    // The CR and LF are buffered like any other bytes and can be parted by a write. In the row of
    // 1023, the rest of 511 and the CR fill the buffer again, and the LF pushes it out and is left
    // as the single last byte.
    const std::vector<row> rows = {
        {"a section shorter than 512 bytes: only at the close", {0, 34, 34, 0, 40, 0}, {"120", "close"}},
        {"a 600-byte line", {600}, {"512", "90", "close"}},
        {"exactly 512 bytes wait for a further byte", {510}, {"512", "close"}},
        {"exactly 512 bytes, then a line", {510, 0}, {"512", "2", "close"}},
        {"a line end that finds the buffer full", {509, 0}, {"512", "1", "close"}},
        {"a rest of 511 goes into the buffer", {1023}, {"512", "512", "1", "close"}},
        {"a rest of 512 goes straight from the text", {1024}, {"512", "512", "2", "close"}},
        {"a long rest in one write", {10, 1100}, {"512", "600", "2", "close"}},
        {"an empty file stays empty", {}, {"close"}},
    };
    for (const row& r : rows) {
        report_writer writer;
        writer.open();
        std::string expected;
        for (std::size_t length : r.line_lengths) {
            std::string text(length, 'x');
            writer.write(text);
            expected += text + "\r\n";
        }
        writer.close();
        EXPECT_EQ(writer.hand_overs(), r.hand_overs) << r.name;
        EXPECT_EQ(writer.bytes(), expected) << r.name;
    }
}

TEST(WriteFileLine, NothingReachesTheSystemBeforeTheBufferIsFull) {
    report_writer writer;
    writer.open();
    // Sixteen lines of 30 characters and their line ends are exactly 512 bytes, which still wait.
    // The CR of the empty line below is the byte that sends them out.
    for (int i = 0; i < 16; ++i) writer.write(std::string(30, 'x'));  // 512 bytes
    EXPECT_EQ(writer.hand_overs(), std::vector<std::string>{});
    writer.write("");
    EXPECT_EQ(writer.hand_overs(), std::vector<std::string>{"512"});
}

// The text may hold NUL, CR, LF or the end mark. None of them ends it or is translated, and each
// call adds its own CR LF behind whatever it was given, as the second write shows.
TEST(WriteFileLine, EveryByteIsWrittenAsItIs) {
    std::string every_byte;
    for (int value = 0; value < 256; ++value) every_byte += static_cast<char>(value);
    report_writer writer;
    writer.open();
    writer.write(every_byte);
    writer.write("\r\n\x1a");
    writer.close();
    EXPECT_EQ(writer.bytes(), every_byte + "\r\n" + "\r\n\x1a\r\n");
}

// A number outside 1 to 255 and one that is merely not open give the same error. A number open for
// reading is known but has the wrong mode, which is a different one.
TEST(WriteFileLine, ANumberNotOpenOrOpenForReadingIsRefused) {
    report_writer writer;
    writer.system.files["/BBS/CALLERS.LOG"].bytes = "A\r\n";
    textio::open_input_file(writer.files, 1, "CALLERS.LOG");
    EXPECT_EQ(error_of([&] { write_file_line(writer.files, 0, "X"); }), error::bad_file_name_or_number);
    EXPECT_EQ(error_of([&] { write_file_line(writer.files, 256, "X"); }), error::bad_file_name_or_number);
    EXPECT_EQ(error_of([&] { write_file_line(writer.files, 2, "X"); }), error::bad_file_name_or_number);
    EXPECT_EQ(error_of([&] { write_file_line(writer.files, 1, "X"); }), error::bad_file_mode);
}

// Unlike a write, a close of an unused number raises nothing, even for 0 or 300, which could not
// be opened at all. The unchanged log shows that the system is not asked.
TEST(CloseFile, ANumberNotOpenIsLeftAlone) {
    report_writer writer;
    std::size_t calls = writer.system.log.size();
    close_file(writer.files, 2);
    close_file(writer.files, 0);
    close_file(writer.files, 300);
    EXPECT_EQ(writer.system.log.size(), calls);
}

TEST(CloseFile, ReadingFileIsOnlyClosed) {
    report_writer writer;
    writer.system.files["/BBS/CALLERS.LOG"].bytes = "A\r\n";
    textio::open_input_file(writer.files, 1, "CALLERS.LOG");
    close_file(writer.files, 1);
    EXPECT_EQ(writer.system.log.back(), "close /BBS/CALLERS.LOG");
    EXPECT_EQ(writer.files.table.find(1), nullptr);
    // A file open for reading has no bytes waiting, so its close must not try to hand any over.
    EXPECT_EQ(writer.system.calls[op::write], 0);
}

// "Disk full" at exactly the write that does not fit: what the system took stays, the file is
// closed and its number free before 61 is raised, and nothing of it is handed over again.
TEST(DiskFull, AtTheWriteThatDoesNotFit) {
    struct row {
        const char* name;
        std::vector<std::size_t> line_lengths;
        int failing_write;         // 1 for the first write to the system, ...
        std::size_t taken;         // what the system took of it
        bool reported_as_failure;  // the system said so, rather than taking fewer bytes
        std::size_t kept;          // the bytes the file holds in the end
    };
    // The bytes kept are the complete earlier writes and whatever the failing one took. In the
    // third row 12 bytes wait and 1202 follow: the first write takes 512, the second offers 700
    // and has 300 taken, so 812 remain.
    const std::vector<row> rows = {
        {"a full buffer", {600}, 1, 100, false, 100},
        {"a long rest written from the text", {2000}, 2, 0, false, 512},
        {"a long rest, partly taken", {10, 1200}, 2, 300, false, 812},
        {"the system reports it", {600}, 1, 0, true, 0},
        {"the last part at the close", {40}, 1, 30, false, 30},
        {"the last part at the close, reported", {600}, 2, 0, true, 512},
    };
    for (const row& r : rows) {
        report_writer writer;
        writer.open();
        std::string all;
        for (std::size_t length : r.line_lengths) all += std::string(length, 'x') + "\r\n";
        // Both signs of a full disk must lead to the same end: an error from the system, and a
        // write that takes fewer bytes than it was offered without reporting one.
        if (r.reported_as_failure)
            writer.system.fail(op::write, failure::disk_full, r.failing_write);
        else
            writer.system.short_write(r.taken, r.failing_write);
        // The error may come from a write or from the close, depending on the row. If a write
        // raises it, the close in here is not reached.
        int number = error_of([&] {
            for (std::size_t length : r.line_lengths) writer.write(std::string(length, 'x'));
            writer.close();
        });
        EXPECT_EQ(number, error::disk_full) << r.name;
        // The failing write is the last one, so neither the close nor a retry offers the rest
        // again.
        EXPECT_EQ(writer.system.calls[op::write], r.failing_write) << r.name;
        EXPECT_FALSE(writer.is_open()) << r.name;
        EXPECT_EQ(writer.system.open_handles(), 0u) << r.name;
        EXPECT_EQ(writer.bytes(), all.substr(0, r.kept)) << r.name;
        std::size_t log_size = writer.system.log.size();
        writer.close();  // already closed: left alone
        EXPECT_EQ(writer.system.log.size(), log_size) << r.name;
    }
}

// These failures differ from a full disk: the file stays open and its number in use, so the
// program can go on writing. The bytes that were waiting are given up, and the next line starts
// with an empty buffer.
TEST(WriteFailure, ADeviceFailureOrRefusalLeavesTheFileOpenWithAnEmptyBuffer) {
    struct row {
        failure reported;
        int number;
    };
    const std::vector<row> rows = {
        {failure::not_ready, error::disk_not_ready},
        {failure::write_protected, error::permission_denied},
        {failure::media_type, error::disk_media_error},
        {failure::device_error, error::device_io_error},
        {failure::no_such_unit, error::device_unavailable},
        {failure::sharing_violation, error::permission_denied},
        {failure::access_denied, error::path_file_access_error},
        {failure::refused, error::path_file_access_error},
    };
    for (const row& r : rows) {
        report_writer writer;
        writer.open();
        // The 510 characters and the line end fill the buffer without a write, so the planned
        // failure meets the first byte of the next line.
        writer.write(std::string(510, 'a'));
        writer.system.fail(op::write, r.reported);
        EXPECT_EQ(error_of([&] { writer.write("B"); }), r.number) << failure_name(r.reported);
        EXPECT_TRUE(writer.is_open());
        // The 512 bytes of the failed write are not handed over again, and the line that met
        // it is not written.
        writer.write("C");
        writer.close();
        EXPECT_EQ(writer.hand_overs(), (std::vector<std::string>{"512", "3", "close"})) << failure_name(r.reported);
        // The file begins with the third line, so the failed write has left neither bytes nor a
        // gap and the write position has not moved on.
        EXPECT_EQ(writer.bytes(), "C\r\n") << failure_name(r.reported);
    }
}

TEST(CloseFailure, TheFileIsClosedAndItsNumberFreedFirst) {
    struct row {
        op operation;
        failure reported;
        int number;
    };
    const std::vector<row> rows = {
        {op::write, failure::not_ready, error::disk_not_ready},
        {op::write, failure::refused, error::path_file_access_error},
        {op::write, failure::sharing_violation, error::permission_denied},
        {op::close, failure::device_error, error::device_io_error},
        {op::close, failure::refused, error::path_file_access_error},
        {op::close, failure::disk_full, error::disk_full},
    };
    for (const row& r : rows) {
        report_writer writer;
        writer.open();
        // Three bytes wait in the buffer, so the first write to the system happens within the
        // close, and the rows can make either that write or the close itself fail.
        writer.write("A");
        writer.system.fail(r.operation, r.reported);
        EXPECT_EQ(error_of([&] { writer.close(); }), r.number)
            << op_name(r.operation) << " " << failure_name(r.reported);
        // Whichever of the two steps fails, the handle is given back and the number is free by the
        // time the caller sees the error, so the file cannot stay half open.
        EXPECT_FALSE(writer.is_open());
        EXPECT_EQ(writer.system.open_handles(), 0u);
    }
}

// The report run's failures that reach the files: what the report file keeps, what the screen
// shows before the error report, and that each step is its own error location.
TEST(ReportRunFailures, WhatStandsAfterEachFailingStep) {
    const std::string key = "02-14-92";
    const std::string header = lines({"", std::string(run_texts::rule_line), "This report compiled on 02-14-1992", ""});
    const std::string announce = lines({"Searching CALLERS.LOG for callers on 02-14-92"});
    const std::string screen_header =
        lines({"", std::string(run_texts::rule_line), "This report compiled on 02-14-1992", ""});
    // A matching line of the given length, CR LF not counted.
    auto match = [&](std::size_t length) { return std::string(length - key.size(), 'M') + key; };
    auto whole_section = [&](const std::string& line) { return report_section("02-14-1992", {line}, " 1", " 1", key); };
    auto whole_screen = [&](const std::string& line) {
        return screen_lines("CALLERS.LOG", key, "02-14-1992", {line}, " 1", " 1");
    };
    // Long enough that the failing second request falls inside a line whether the log is read in
    // requests of 512 bytes or of 256 KiB.
    const std::string filler = lines(std::vector<std::string>(12000, "NO MATCH ON THIS LINE"));

    struct row {
        const char* step;  // the step that fails: rows of one step share its error location
        const char* what;
        std::string log;
        std::function<void(fake_system&)> plan;
        const char* message;
        std::string report;  // the report file's bytes in the end
        std::string screen;  // standard output before the error report
    };
    // The match lengths place the overflow of the 512-byte buffer at the step named. With 434 the
    // header and the match still fit, and the empty line does not. Taking off 2, 24 and 27 bytes
    // in turn makes room for the empty line, the count of matches and the count of lines reviewed,
    // so the failure moves on by one step each time. Changing any text of the section means
    // working these lengths out again.
    const std::vector<row> rows = {
        {"opening the report file", "it is read-only", lines({match(20)}),
         [](fake_system& s) {
             s.files["/BBS/Tovik.REP"] = {"OLD\r\n"};
             s.files["/BBS/Tovik.REP"].read_only = true;
         },
         "Path/File access error", "OLD\r\n", announce},
        {"writing a matching line", "the drive fails", lines({match(600)}),
         [](fake_system& s) { s.fail_on("/BBS/Tovik.REP", op::write, failure::not_ready); }, "Disk not ready", "",
         announce + screen_header},
        {"writing a matching line", "the disk fills", lines({match(600)}),
         [](fake_system& s) { s.short_write_on("/BBS/Tovik.REP", 100); }, "Disk full",
         (header + lines({match(600)})).substr(0, 100), announce + screen_header},
        {"writing the empty line before the summary", "the disk fills", lines({match(434)}),
         [](fake_system& s) { s.short_write_on("/BBS/Tovik.REP", 300); }, "Disk full",
         whole_section(match(434)).substr(0, 300), announce + screen_header + lines({match(434), ""})},
        {"writing the count of matches", "the disk is full", lines({match(432)}),
         [](fake_system& s) { s.fail_on("/BBS/Tovik.REP", op::write, failure::disk_full); }, "Disk full", "",
         announce + screen_header + lines({match(432), ""})},
        {"writing the count of lines reviewed", "the device fails", lines({match(408)}),
         [](fake_system& s) { s.fail_on("/BBS/Tovik.REP", op::write, failure::device_error); }, "Device I/O error", "",
         announce + screen_header + lines({match(408), "", " 1 callers on 02-14-92"})},
        {"writing the empty line after the summary", "the device fails", lines({match(381)}),
         [](fake_system& s) { s.fail_on("/BBS/Tovik.REP", op::write, failure::device_error); }, "Device I/O error", "",
         announce + screen_header + lines({match(381), "", " 1 callers on 02-14-92", " 1 total callers reviewed"})},
        {"reading a line", "a read error after two matches", lines({match(20), match(30)}) + filler,
         [](fake_system& s) { s.fail_on("/BBS/CALLERS.LOG", op::read, failure::device_error, 2); }, "Device I/O error",
         header + lines({match(20), match(30)}), announce + screen_header + lines({match(20), match(30)})},
        {"reading a line", "a line too long for string space after a match",
         lines({match(20), std::string(40000, 'L')}), [](fake_system&) {}, "Out of string space",
         header + lines({match(20)}), announce + screen_header + lines({match(20)})},
        {"closing the caller log", "the device fails", lines({match(20)}),
         [](fake_system& s) { s.fail_on("/BBS/CALLERS.LOG", op::close, failure::device_error); }, "Device I/O error",
         whole_section(match(20)), whole_screen(match(20))},
        {"closing the report file", "the disk is full", lines({match(20)}),
         [](fake_system& s) { s.short_write_on("/BBS/Tovik.REP", 50); }, "Disk full",
         whole_section(match(20)).substr(0, 50), whole_screen(match(20))},
    };
    // The first row of a step records its location. Later rows of that step must repeat it, and no
    // other step may have the same one.
    std::map<std::string, std::string> location_of_step;
    std::set<std::string> locations;
    for (const row& r : rows) {
        fake_system system;
        system.files["/BBS/CALLERS.LOG"].bytes = r.log;
        r.plan(system);
        std::vector<std::string_view> arguments = {"CALLERS.LOG", "02-14-92"};
        std::string label = std::string(r.step) + ": " + r.what;
        // A run that ends in an error returns 255, whichever step failed.
        EXPECT_EQ(run_program(system, arguments, system.segment), 255) << label;
        // The screen text also fixes the order of output: a matching line or count whose report
        // write fails is missing from the screen, while the empty line before the summary is
        // already there. Locations are masked because they differ from step to step and are
        // compared on their own below.
        EXPECT_EQ(mask_locations(system.standard_output), r.screen + error_report(r.message)) << label;
        // If the failure lies elsewhere, as in reading the log, the bytes still waiting for the
        // report file reach it before the run ends. If a report write itself fails, just the bytes
        // the system took are there.
        EXPECT_EQ(system.files["/BBS/Tovik.REP"].bytes, r.report) << label;
        EXPECT_EQ(system.open_handles(), 0u) << label;
        std::string output = system.standard_output;
        // The text searched for is 12 characters long, so the location starts right behind it, and
        // its 9 characters are taken from the unmasked output. The search runs backwards to get
        // the last occurrence, that of the error report.
        std::string location = output.substr(output.rfind(" at address ") + 12, 9);
        if (location_of_step.count(r.step)) {
            EXPECT_EQ(location, location_of_step[r.step]) << label;
        } else {
            // The insertion fails when another step has already used the location, which would
            // make two failing steps impossible to tell apart in an error report.
            EXPECT_TRUE(locations.insert(location).second) << label << " shares its location " << location;
            location_of_step[r.step] = location;
        }
    }
}

TEST(ReportRunFiles, AShortSectionReachesTheSystemOnlyAtTheCloseAfterEveryScreenLine) {
    fake_system system;
    system.files["/BBS/CALLERS.LOG"].bytes = "A 02-14-92\r\nB 01-01-91\r\n";
    std::vector<std::string_view> arguments = {"CALLERS.LOG", "02-14-92"};
    ASSERT_EQ(run_program(system, arguments, system.segment), 0);
    std::vector<std::string> files;  // the log's entries of the two files and of standard output
    for (const std::string& entry : system.log)
        if (entry.find("/BBS/") != std::string::npos || entry.rfind("write stdout", 0) == 0) files.push_back(entry);
    // The size of the finished file is compared with the size of the single write, so the whole
    // section went out in one piece.
    std::size_t section = system.files["/BBS/Tovik.REP"].bytes.size();
    // Writes to standard output are in the same list, so a screen line written after the log's
    // close would push one of these three out. The caller log is closed first, then the section is
    // handed over, then the report file is closed.
    std::vector<std::string> last_three(files.end() - 3, files.end());
    EXPECT_EQ(last_three,
              (std::vector<std::string>{"close /BBS/CALLERS.LOG", "write /BBS/Tovik.REP " + std::to_string(section),
                                        "close /BBS/Tovik.REP"}));
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [](const std::string& entry) { return entry.rfind("write /BBS/Tovik.REP", 0) == 0; }),
              1);
}

}  // namespace
}  // namespace tovik::testing
