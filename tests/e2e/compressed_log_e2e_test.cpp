// SPDX-License-Identifier: MIT
// Compressed logs run through the built program: a log in any of the formats, from a file, a FIFO
// or standard input, gives the run of its decompressed bytes, byte for byte; damage ends the run
// with 75 after whole lines; text that only starts like a format is read as it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/compressors.h"
#include "support/fixed_time_test.h"
#include "support/log_runs.h"
#include "support/process.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;
using textio::log_format;

const std::string key = "02-14-92";
const std::vector<log_format> formats = {log_format::gzip, log_format::xz, log_format::zstd, log_format::bzip2};

std::string format_text(log_format format) {
    switch (format) {
    case log_format::gzip: return "gzip";
    case log_format::xz: return "xz";
    case log_format::zstd: return "zstd";
    case log_format::bzip2: return "bzip2";
    case log_format::plain: break;
    }
    return "plain";
}

// CR LF lines of 20 to 90 bytes, one in eight holding the key, the bytes of a line varied enough
// that the compressed forms run to many blocks.
std::string caller_lines(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string log;
    while (log.size() < size) {
        std::string line = "CALLER " + std::to_string(random() % 100000) + " OF " + std::to_string(random()) + " ";
        line += random() % 8 == 0 ? key : "02-1" + std::to_string(random() % 10) + "-91";
        line.resize(20 + random() % 71, static_cast<char>('A' + random() % 26));
        log += line + "\r\n";
    }
    return log;
}

class CompressedLog : public fixed_time_test {
protected:
    log_run run(log_way how, const std::string& name, const std::string& bytes) {
        return run_on_log(directory, environment, how, name, bytes, key);
    }

    // The compressed bytes' run against the plain bytes' run, the same way and under the same name.
    ::testing::AssertionResult same_as_plain(log_way how, const std::string& name, const std::string& compressed,
                                             const std::string& plain) {
        return same_log_run(run(how, name, plain), run(how, name, compressed));
    }

    temporary_directory directory;
};

// Small and of megabytes (many of the decompressor's requests, lines and matches across them),
// through a file, a FIFO and standard input.
TEST_F(CompressedLog, EachFormatGivesThePlainLogsRun) {
    const std::vector<std::string> logs = {caller_lines(700, 1), caller_lines(std::size_t{3} * 1024 * 1024 + 777, 2)};
    for (log_format format : formats) {
        for (const std::string& plain : logs) {
            std::string packed = compressed(format, plain);
            for (log_way how : {log_way::file, log_way::fifo, log_way::standard_input}) {
                EXPECT_TRUE(same_as_plain(how, "CALLERS.LOG", packed, plain))
                    << format_text(format) << " of " << plain.size() << " bytes through " << log_way_text(how);
            }
        }
    }
}

// Several gzip members, xz streams, zstd frames, bzip2 streams: read whole, in order, under any
// name; a DOS name holding gzip is read as gzip.
TEST_F(CompressedLog, EveryMemberInOrderWhateverTheName) {
    const std::string first = caller_lines(90000, 3);
    const std::string second = caller_lines(500, 4);
    const std::string third = caller_lines(300000, 5);
    for (log_format format : formats) {
        std::string packed = compressed(format, first) + compressed(format, second) + compressed(format, third);
        EXPECT_TRUE(same_as_plain(log_way::file, "CALLERS.LOG", packed, first + second + third)) << format_text(format);
        EXPECT_TRUE(same_as_plain(log_way::standard_input, "CALLERS.LOG", packed, first + second + third))
            << format_text(format);
    }
    EXPECT_TRUE(same_as_plain(log_way::file, "CALLERS.GZ", compressed(log_format::gzip, first), first));
    EXPECT_TRUE(same_as_plain(log_way::file, "callers.log.2.gz", compressed(log_format::gzip, first), first));
    // The name says nothing: a plain log named .gz is plain.
    EXPECT_TRUE(same_as_plain(log_way::file, "callers.log.2.gz", first, first));
}

// The report's section: the lines between the header and the counts (or the end).
std::vector<std::string> section_lines(const std::string& report) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = report.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(report.substr(start, end - start));
    // What follows the last CR LF is no whole line.
    if (start != report.size()) lines.push_back("(cut) " + report.substr(start));
    return lines;
}

// A stream cut at several places, and one damaged there: 75 with the log, the format and the
// damage named, after the lines that decompressed before it, each whole and in order.
TEST_F(CompressedLog, CutAndDamagedStreamsEndWithTheirDamageAfterWholeLines) {
    const std::string plain = caller_lines(std::size_t{2} * 1024 * 1024, 6);
    log_run whole = run(log_way::file, "CALLERS.LOG", plain);
    ASSERT_EQ(whole.result.status, 0);
    const std::vector<std::string> whole_lines = section_lines(whole.report);
    for (log_format format : formats) {
        const std::string packed = compressed(format, plain);
        for (double at : {0.02, 0.5, 0.97}) {
            const std::size_t place = static_cast<std::size_t>(static_cast<double>(packed.size()) * at);
            std::string damaged = packed;
            damaged[place] = static_cast<char>(damaged[place] ^ 0x55);
            damaged[place + 1] = static_cast<char>(damaged[place + 1] ^ 0xA3);
            for (const auto& [bytes, what] :
                 {std::pair{packed.substr(0, place), std::string("cut")}, std::pair{damaged, std::string("damaged")}}) {
                for (log_way how : {log_way::file, log_way::standard_input}) {
                    const std::string at_text = format_text(format) + " " + what + " at " + std::to_string(place) +
                                                " through " + log_way_text(how);
                    log_run got = run(how, "CALLERS.LOG", bytes);
                    const std::string name = how == log_way::file ? "CALLERS.LOG" : "-";
                    const std::string start =
                        "tovik: reading the caller log " + name + ": the " + format_text(format) + " data ";
                    EXPECT_EQ(got.result.status, 255) << at_text;
                    // gzip checks its data at a member's end alone: what it gave before may hold
                    // a line too long for string space, which ends the run first.
                    const bool too_long =
                        got.result.error_output == "tovik: reading the caller log " + name +
                                                       ": a line is longer than the room left for text (error 14)\n";
                    if (format == log_format::gzip && what == "damaged" && too_long) continue;
                    EXPECT_EQ(got.result.error_output.rfind(start, 0), 0u)
                        << at_text << ": " << got.result.error_output;
                    const std::string end = " (error 75)\n";
                    EXPECT_TRUE(got.result.error_output.size() > end.size() && got.result.error_output.ends_with(end))
                        << at_text << ": " << got.result.error_output;
                    if (what == "cut") {
                        EXPECT_NE(got.result.error_output.find("is cut short after "), std::string::npos)
                            << at_text << ": " << got.result.error_output;
                    }
                    // The report: the whole run's header and first lines, each line whole. A cut
                    // stream gives only lines of the log; damage that the format checks only at a
                    // stream's end gives the damaged lines before it.
                    std::vector<std::string> lines = section_lines(got.report);
                    std::size_t same = 0;
                    while (same < lines.size() && same < whole_lines.size() && lines[same] == whole_lines[same]) ++same;
                    EXPECT_GE(same, 4u) << at_text;
                    EXPECT_TRUE(got.report.ends_with("\r\n")) << at_text;
                    if (what == "cut") {
                        EXPECT_EQ(same, lines.size()) << at_text << ": " << lines[same];
                    }
                    EXPECT_LT(same, whole_lines.size() - 1) << at_text << ": the counts of a whole run";
                }
            }
        }
    }
}

// A log that a Ctrl-Z ends: its compressed form is still read to its end, so that damage behind the
// mark (or in what the stream's check covers) fails as well.
TEST_F(CompressedLog, DamageBehindTheMarkThatEndsTheLogFails) {
    const std::string plain = caller_lines(200000, 8) + "\x1A" + caller_lines(400000, 9);
    for (log_format format : formats) {
        const std::string packed = compressed(format, plain);
        EXPECT_TRUE(same_as_plain(log_way::file, "CALLERS.LOG", packed, plain)) << format_text(format);
        log_run cut = run(log_way::file, "CALLERS.LOG", packed.substr(0, packed.size() - 3));
        EXPECT_EQ(cut.result.status, 255) << format_text(format);
        EXPECT_NE(cut.result.error_output.find("the " + format_text(format) + " data is cut short after "),
                  std::string::npos)
            << cut.result.error_output;
    }
}

// Text that starts as a format's magic number does without the rest of it is plain text.
TEST_F(CompressedLog, ALookalikePlainLogIsReadAsItIs) {
    const std::string rest = caller_lines(3000, 7);
    for (const std::string& start :
         {std::string("BZh9 ") + key + " SYSOP\r\n", std::string("BZh91AY&S\r\n"), std::string("BZh0") + "1AY&SY\r\n",
          std::string("\x1F\x8B\x07 ") + key + "\r\n", std::string("\x28\xB5\x2F\r\n"), std::string("BZh")}) {
        const std::string log = start + rest;
        log_run got = run(log_way::file, "CALLERS.LOG", log);
        EXPECT_EQ(got.result.status, 0) << got.result.error_output;
        log_run piped = run(log_way::standard_input, "CALLERS.LOG", log);
        EXPECT_EQ(piped.result.status, 0) << piped.result.error_output;
        EXPECT_EQ(got.report, piped.report);
        // The first line is the log's own, with its bytes as they stand.
        if (start.find(key) != std::string::npos) {
            EXPECT_NE(got.report.find(start), std::string::npos) << got.report.substr(0, 200);
        }
        EXPECT_NE(got.report.find(" total callers reviewed"), std::string::npos);
    }
    // A log shorter than any magic number, and one that is exactly the start of one.
    for (const std::string& log : {std::string("BZ"), std::string("\x1F\x8B"),
                                   std::string("\xFD"
                                               "7zXZ")}) {
        log_run got = run(log_way::file, "CALLERS.LOG", log);
        EXPECT_EQ(got.result.status, 0) << got.result.error_output;
        EXPECT_NE(got.report.find(" 1 total callers reviewed"), std::string::npos) << got.report;
    }
}

}  // namespace
}  // namespace tovik::testing
