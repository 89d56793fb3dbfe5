// SPDX-License-Identifier: MIT
// The source that a log's first bytes choose, through the open: a compressed log gives the lines
// of its decompressed bytes whatever the reads deliver (a pipe's reads of a byte or two while the
// magic number comes, a large file that the machine has workers for), and a plain log that began
// like a format gives its bytes as they are, a failure after them still coming after them.

#include "textio/callerlog/log_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/compressors.h"
#include "textio/callerlog/caller_log.h"
#include "textio/callerlog/reading_comparison.h"

namespace tovik::textio {
namespace {

using namespace comparison;
using platform::failure;
using testing::fake_system;

struct read_back {
    std::vector<std::string> lines;
    int error = 0;
    bool read_ahead = false;
    int second_handles = 0;  ///< made for reads ahead
};

// Every line of the log as the open's reader gives it, until the end or a RunError.
read_back lines_of(const std::string& bytes, bool pipe, std::vector<std::size_t> read_limits, unsigned workers,
                   std::optional<std::size_t> failing_from = std::nullopt) {
    fake_system system;
    system.files[log_path].bytes = bytes;
    system.files[log_path].pipe = pipe;
    system.read_limits = std::move(read_limits);
    system.failing_reads_from = failing_from;
    string_space strings;
    text_files files{system, strings, {}};
    open_input_file(files, 1, "CALLERS.LOG", {.workers = workers, .request_size = 4096, .blocks = nullptr});
    read_back got;
    try {
        while (!end_of_file(files, 1)) got.lines.push_back(read_line(files, 1));
    } catch (const RunError& failed) {
        got.error = failed.number;
    }
    files.table.find(1)->reader.reset();
    got.second_handles = system.calls[testing::op::duplicate];
    // The reads ahead read whole requests at places; the first bytes' read at the start is short.
    got.read_ahead = std::any_of(system.log.begin(), system.log.end(), [](const std::string& entry) {
        return entry.rfind("read_at ", 0) == 0 && entry.ends_with(" 4096");
    });
    return got;
}

TEST(LogSource, ACompressedLogGivesItsLinesWhateverTheReadsDeliver) {
    const std::string plain = typical_log(60000, 21);
    const read_back expected = lines_of(plain, false, {}, 0);
    ASSERT_EQ(expected.error, 0);
    ASSERT_GT(expected.lines.size(), 500u);
    const std::vector<std::vector<std::size_t>> reads = {{}, {1}, {1, 2, 3, 4096}, {2, 1, 1, 5, 7}};
    for (log_format format : {log_format::gzip, log_format::xz, log_format::zstd, log_format::bzip2}) {
        const std::string packed = testing::compressed(format, plain);
        for (const std::vector<std::size_t>& limits : reads) {
            for (bool pipe : {true, false}) {
                read_back got = lines_of(packed, pipe, limits, 0);
                EXPECT_EQ(got.error, 0) << format_name(format);
                EXPECT_EQ(got.lines, expected.lines) << format_name(format) << " in reads of " << limits.size();
            }
        }
        // A file that the machine has workers for: decompressed front to back, the reads ahead
        // never made.
        read_back ahead = lines_of(packed, false, {}, 3);
        EXPECT_EQ(ahead.lines, expected.lines) << format_name(format);
        EXPECT_FALSE(ahead.read_ahead) << format_name(format);
        EXPECT_EQ(ahead.second_handles, 0) << format_name(format);
    }
    // The plain log with the workers is read ahead as before.
    EXPECT_TRUE(lines_of(plain, false, {}, 3).read_ahead);
    EXPECT_EQ(lines_of(plain, false, {}, 3).second_handles, 1);
    EXPECT_EQ(lines_of(plain, false, {}, 3).lines, expected.lines);
}

// Bytes that start like a magic number, in reads of one byte: the bytes read to decide are the
// log's first bytes; a failed read after them comes after their lines.
TEST(LogSource, APlainLogThatBeganLikeAFormatKeepsItsBytes) {
    for (const std::string& start : {std::string("BZh9 A\r\nB\r\n"), std::string("\x1F\x8B\r\nC\r\n"),
                                     std::string("\xFD"
                                                 "7zX\r\nD\r\n"),
                                     std::string("(\xB5/\r\nE\r\n")}) {
        const std::string log = start + "LAST LINE\r\n";
        const read_back whole = lines_of(log, false, {}, 0);
        read_back got = lines_of(log, true, {1}, 0);
        EXPECT_EQ(got.lines, whole.lines) << visible(start);
        EXPECT_EQ(got.lines.front(), start.substr(0, start.find('\r'))) << visible(start);
        // The read after the first four bytes fails: the lines whole before it, then the error.
        read_back failing = lines_of(log, true, {1}, 0, 4);
        EXPECT_NE(failing.error, 0) << visible(start);
        EXPECT_LE(failing.lines.size(), 1u) << visible(start);
        EXPECT_TRUE(std::equal(failing.lines.begin(), failing.lines.end(), whole.lines.begin())) << visible(start);
    }
}

}  // namespace
}  // namespace tovik::textio
