// SPDX-License-Identifier: MIT
// The caller log's single reader against the line rules read one byte at a time (see
// reading_comparison.h): for every input, the lines, counts, ends, RunErrors and the step before
// each read request must be the same.

#include "textio/callerlog/line_reader.h"

#include <gtest/gtest.h>

#include "textio/callerlog/reading_comparison.h"

namespace tovik::textio {
namespace {

using namespace std::string_literals;
using namespace comparison;
using platform::failure;
using testing::fake_system;
using testing::op;

struct case_bytes {
    const char* name;
    std::string bytes;
};

TEST(LineReader, LineRulesAsByteByByte) {
    std::string every_line_matches;
    std::string crlf_pairs;
    while (every_line_matches.size() < 6000) every_line_matches += "CALLER 02-14-92 21:04\r\n";
    while (crlf_pairs.size() < 3000) crlf_pairs += "\r\n";
    const std::vector<case_bytes> all = {
        {"CR LF", "ONE 02-14-92\r\nTWO\r\nTHREE 02-14-92\r\n"},
        {"CR alone", "ONE\rTWO 02-14-92\rTHREE\r"},
        {"LF alone, one line", "ONE\nTWO 02-14-92\nTHREE\n"},
        {"LF CR stays in the line", "ONE\n\rTWO\rTHREE 02-14-92\r\n"},
        {"CR CR LF", "ONE\r\r\nTWO 02-14-92\r\n"},
        {"CR LF at the end, then Ctrl-Z", "ONE 02-14-92\r\n\x1A"},
        {"one more LF at the end", "ONE 02-14-92\r\n\n"},
        {"empty", ""},
        {"Ctrl-Z first", "\x1AONE 02-14-92\r\n"},
        {"Ctrl-Z inside a line",
         "ONE 02-1\x1A"
         "4-92\r\nTWO\r\n"},
        {"Ctrl-Z after CR", "ONE 02-14-92\r\x1A\nTWO\r\n"},
        {"last line without CR", "ONE\r\nTWO 02-14-92"},
        {"NUL dropped, joining the key",
         "ONE 02-1\0"
         "4-92\r\n\0\0\0\r\nTWO\0\r\n"s},
        {"NUL between CR and LF", "ONE\r\0\nTWO 02-14-92\r\n"s},
        {"NUL after LF", "ONE\n\0\rTWO\r\n"s},
        {"nothing but CR", std::string(3000, '\r')},
        {"nothing but LF", std::string(3000, '\n')},
        {"nothing but NUL", std::string(3000, '\0')},
        {"CR LF only", crlf_pairs},
        {"every line matches", every_line_matches},
        {"control bytes in lines", "ONE\x02\x08\x10\x12\x18 02-14-92\r\nTWO\t\x1B\r\n"},
    };
    for (const case_bytes& test_case : all) {
        for (std::size_t request_size : {std::size_t{1}, std::size_t{7}, std::size_t{300}, std::size_t{5000}}) {
            scan_setup setup;
            setup.bytes = test_case.bytes;
            setup.request_size = request_size;
            EXPECT_TRUE(same_as_byte_by_byte(setup)) << test_case.name;
        }
    }
}

// A CR as the last byte of a request: the LF that may follow it is asked for by the line's read.
TEST(LineReader, CarriageReturnLastInARequest) {
    for (std::size_t line_length : {std::size_t{64}, std::size_t{128}, std::size_t{100}}) {
        std::string line = std::string(line_length - 1, 'L') + "\r";
        std::string bytes;
        while (bytes.size() < 20000) bytes += line;
        for (std::size_t request_size : {std::size_t{640}, std::size_t{4096}, std::size_t{6400}}) {
            scan_setup setup;
            setup.bytes = bytes;
            setup.request_size = request_size;
            EXPECT_TRUE(same_as_byte_by_byte(setup)) << line_length << " " << request_size;
            setup.bytes = "\n" + bytes;
            EXPECT_TRUE(same_as_byte_by_byte(setup)) << line_length << " " << request_size;
        }
    }
}

// Every byte that the rules treat apart, at every place around the end of a request, and amid one
// (where the lines around it are counted without being gathered).
TEST(LineReader, SpecialBytesAroundEveryRequestBoundary) {
    const std::vector<std::string> specials = {"\r",   "\n",      "\0"s,    "\x1A",    "\r\n",   "\n\r",
                                               "\r\r", "\r\0\n"s, "\r\0"s,  "\r\0\r"s, "\r\x1A", "\r\n\0"s,
                                               "\r ",  "02-1",    date_key, "2",       "\x02"};
    for (std::size_t request_size : {std::size_t{300}, std::size_t{4500}}) {
        std::string base = typical_log(3 * request_size + 100, 7);
        for (std::size_t boundary : {request_size, 2 * request_size, request_size + request_size / 2}) {
            for (int shift = -9; shift <= 6; ++shift) {
                for (const std::string& special : specials) {
                    scan_setup setup;
                    setup.request_size = request_size;
                    setup.bytes = base;
                    setup.bytes.replace(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(boundary) + shift),
                                        special.size(), special);
                    ASSERT_TRUE(same_as_byte_by_byte(setup)) << "at " << boundary << shift;
                }
            }
        }
    }
}

TEST(LineReader, RunsOfNulDroppedWholeAcrossRequests) {
    // Runs shorter and longer than a machine word, ending before each kind of line byte, inside a
    // line, after an LF and across request boundaries.
    const std::vector<std::string> followers = {"A", "\r", "\n", "\r\n", "\x1A", "02-14-92\r\n"};
    for (std::size_t run_length : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{17},
                                   std::size_t{300}, std::size_t{1100}}) {
        for (const std::string& follower : followers) {
            for (const std::string& before : {""s, "X"s, "X\n"s, "X\r"s}) {
                scan_setup setup;
                setup.bytes = "LINE 02-14-92\r\n" + before + std::string(run_length, '\0') + follower + "END\r\n";
                ASSERT_TRUE(same_as_byte_by_byte(setup)) << run_length << " NULs before " << visible(follower);
            }
        }
    }
}

TEST(LineReader, LongLinesWholeAcrossRequests) {
    for (int length_value :
         {254, 255, 256, 509, 510, 511, 1000, 2047, 2048, 4093, 4094, 4095, 4096, 4097, 9000, 20000}) {
        auto length = static_cast<std::size_t>(length_value);
        std::string line(length, 'A');
        if (length >= date_key.size()) line.replace(length - date_key.size(), date_key.size(), date_key);
        for (const std::string& bytes :
             {line + "\r\n" + line + "\r\nEND\r\n", "X\r\n" + line, "\r\n" + line + "\r\n" + typical_log(5000, 3)}) {
            for (std::size_t request_size : {std::size_t{300}, std::size_t{4500}, caller_log_request_size}) {
                scan_setup setup;
                setup.bytes = bytes;
                setup.request_size = request_size;
                EXPECT_TRUE(same_as_byte_by_byte(setup)) << length << " bytes, requests of " << request_size;
            }
        }
    }
}

// A line that fits in string space and one that does not, found at the same line by both readers.
// The long line starts at a request boundary, so that a join falls on every boundary of requests
// of 255 bytes; in requests of 8192 bytes it lies whole in one buffer.
TEST(LineReader, StringSpaceLimitAtTheSameLine) {
    int raised = 0;
    // 2000 bytes free: counting is off; 8190 and 8191: at the edge where counting starts.
    for (std::size_t free : {std::size_t{2000}, std::size_t{8190}, std::size_t{8191}, std::size_t{8200}}) {
        std::size_t edge = free / 2;
        for (std::size_t request_size : {std::size_t{255}, std::size_t{8192}}) {
            for (std::size_t length = edge - 140; length <= edge + 270; length += (free == 2000 ? 1 : 3)) {
                scan_setup setup;
                setup.reserved = string_space::capacity - file_table::entry_size - free;
                setup.request_size = request_size;
                setup.bytes =
                    typical_log(6 * 255 - 2, 5) + "\r\n" + std::string(length, 'B') + "\r\n" + typical_log(1500, 6);
                scan_record expected = run(reader::byte_by_byte, setup);
                raised += expected.error == error::out_of_string_space ? 1 : 0;
                ASSERT_TRUE(same_as_byte_by_byte(setup)) << "free " << free << ", line of " << length;
            }
        }
    }
    EXPECT_GT(raised, 100);
    // The store's own size: a line of 29,000 bytes fits beside the run's own texts, 30,000 do not.
    for (std::size_t length : {std::size_t{29000}, std::size_t{30000}}) {
        for (std::size_t request_size : {std::size_t{4500}, caller_log_request_size}) {
            scan_setup setup;
            setup.reserved = 300;
            setup.request_size = request_size;
            setup.bytes = typical_log(9000, 2) + std::string(length, 'C') + "\r\n" + typical_log(9000, 3);
            scan_record expected = run(reader::byte_by_byte, setup);
            EXPECT_EQ(expected.error, length == 30000 ? error::out_of_string_space : 0);
            EXPECT_TRUE(same_as_byte_by_byte(setup)) << length;
        }
    }
}

TEST(LineReader, KeysThatHoldLineBytes) {
    for (const std::string& key : {std::string("\r"), std::string("\n"), std::string("AB\nCD"), std::string("X\0Y", 3),
                                   std::string("\x1A"), std::string(), std::string("A"), std::string("\r\nB")}) {
        std::string bytes = typical_log(2000, 11);
        bytes += "AB\nCD\r\nX\0Y\r\nX\0\0Y\r\nAB\n\rCD\r\n\r\nB\r\n\n\n\r"s;
        bytes += typical_log(2000, 12);
        for (std::size_t request_size : {std::size_t{64}, std::size_t{1000}}) {
            scan_setup setup;
            setup.bytes = bytes;
            setup.key = key;
            setup.request_size = request_size;
            EXPECT_TRUE(same_as_byte_by_byte(setup)) << visible(key);
        }
    }
}

TEST(LineReader, RandomInputsFromAFixedSeed) {
    std::mt19937 random(19920214);
    const std::string alphabet = "abc 0129-\r\r\r\r\n\n\n\0\x1A"s;
    for (int round = 0; round < 300; ++round) {
        scan_setup setup;
        std::size_t length = random() % 5000;
        for (std::size_t index = 0; index < length; ++index) {
            char byte = alphabet[random() % alphabet.size()];
            // Ctrl-Z ends the reading: let it come seldom, so that most inputs are read far.
            if (byte == '\x1A' && random() % 8 != 0) byte = 'z';
            if (random() % 40 == 0) {
                setup.bytes += date_key;
            } else {
                setup.bytes += byte;
            }
        }
        setup.request_size = 1 + random() % 3000;
        setup.key = round % 10 == 0 ? "a" : date_key;
        ASSERT_TRUE(same_as_byte_by_byte(setup)) << "round " << round;
    }
}

// LF line ends: random bytes behind 64 KiB of LF lines (their CRs data but for those before an
// LF), and short inputs with no CR at all, in requests of any size.
TEST(LineReader, RandomInputsWithLfLineEnds) {
    std::mt19937 random(20270104);
    std::string lf_lines;
    while (lf_lines.size() < std::size_t{64} * 1024)
        lf_lines += "CALLER " + std::to_string(lf_lines.size()) + " 02-14-92\n";
    const std::string alphabet = "abc 0129-\r\r\n\n\n\0\x1A"s;
    for (int round = 0; round < 120; ++round) {
        scan_setup setup;
        std::size_t length = random() % 5000;
        bool no_cr = round % 2 == 1;
        std::string tail;
        for (std::size_t index = 0; index < length; ++index) {
            char byte = alphabet[random() % alphabet.size()];
            if (byte == '\x1A' && random() % 8 != 0) byte = 'z';
            if (no_cr && byte == '\r') byte = 'r';
            tail += random() % 40 == 0 ? date_key : std::string(1, byte);
        }
        setup.bytes = no_cr ? tail : lf_lines + tail;
        setup.request_size = 1 + random() % 70000;
        setup.key = round % 10 == 0 ? "a" : date_key;
        ASSERT_TRUE(same_as_byte_by_byte(setup)) << "round " << round;
    }
}

// A CR as the last byte of the first 64 KiB decides CR line ends; one right after them is data,
// whether or not a request ends between them.
TEST(LineReader, CarriageReturnAtTheEdgeOfTheFirst64KiB) {
    std::string lf_lines;  // 1,024 lines of 64 bytes with their LF
    for (int i = 0; i < 1024; ++i) lf_lines += std::string(50, 'L') + " 02-14-92 21:\n";
    std::string inside = lf_lines;
    inside.back() = '\r';
    for (const std::string& bytes : {lf_lines + "\rA 02-14-92\n", inside + "A 02-14-92\n"}) {
        for (std::size_t request_size : {1000u, 65535u, 65536u, 65537u, 70000u}) {
            scan_setup setup;
            setup.bytes = bytes;
            setup.request_size = request_size;
            EXPECT_TRUE(same_as_byte_by_byte(setup)) << request_size;
        }
    }
}

// end_of_file and read_line go on where a scan stopped, and a scan where they stopped, in
// requests of 512 bytes.
TEST(LineReader, ByteByByteReadsBetweenScans) {
    for (unsigned seed : {4u, 5u, 6u}) {
        scan_setup setup;
        setup.bytes = typical_log(12000, seed) + "LAST 02-14-92";
        setup.request_size = 512;
        setup.read_line_after_match = true;
        EXPECT_TRUE(same_as_byte_by_byte(setup));
    }
}

// A request whose first bytes are LF CR at a line start: that LF is data, whatever byte the buffer
// held before it from the requests of line reads.
TEST(LineReader, LineFeedFirstInARequestAfterByteByByteReads) {
    std::string bytes;
    while (bytes.size() < 470) bytes += "OTHER LINE\r\n";
    bytes += "MATCH 02-14-92\r\n";
    // The read_line after the match reads this line across 512 and requests bytes 512 to 1023 at the
    // buffer's start: the CR at 575 stands right before the place where the scan's requests land.
    bytes += std::string(575 - bytes.size(), 'S') + "\r\n";
    while (bytes.size() < 1000) bytes += "OTHER LINE\r\n";
    bytes += std::string(1022 - bytes.size(), 'O') + "\r\n";
    bytes += "\n\rDATA\r\n" + typical_log(400, 1);
    scan_setup setup;
    setup.bytes = bytes;
    setup.request_size = 512;
    setup.read_line_after_match = true;
    EXPECT_TRUE(same_as_byte_by_byte(setup));
}

TEST(LineReader, FileThatGrowsWhileReadIsReadToItsNewEnd) {
    scan_setup setup;
    setup.bytes = typical_log(3000, 8);
    setup.request_size = 1000;
    setup.after_match = [](fake_system& system, int match) {
        if (match <= 3) system.files["/BBS/CALLERS.LOG"].bytes += "MORE 02-14-92\r\n" + typical_log(700, 9);
    };
    scan_record grown = run(reader::line_reader, setup);
    EXPECT_EQ(grown.error, 0);
    EXPECT_TRUE(grown.at_end);
    EXPECT_TRUE(same_as_byte_by_byte(setup));
}

class ThroughTheRun : public ::testing::Test {
protected:
    static scan_setup large_log() {
        scan_setup setup;
        setup.bytes = typical_log(3 * caller_log_request_size + 5000, 10);
        setup.through_read_until_match = true;
        return setup;
    }
};

TEST_F(ThroughTheRun, DiskFileIsReadInLargeRequests) {
    scan_setup setup = large_log();
    EXPECT_TRUE(same_as_byte_by_byte(setup));
    fake_system system;
    system.files["/BBS/CALLERS.LOG"].bytes = setup.bytes;
    string_space strings;
    text_files files{system, strings, {}};
    open_input_file(files, 1, "CALLERS.LOG");
    logging_observer observer(system);
    std::string line;
    while (read_until_match(files, 1, date_key, line, observer).matched) {}
    EXPECT_EQ(system.largest_read, caller_log_request_size);
    EXPECT_EQ(system.calls[op::read], 5);
    EXPECT_EQ(system.calls[op::read_at], 0);
}

TEST_F(ThroughTheRun, RefusedRequestsRaiseTheirNumbersAtTheirSteps) {
    for (int occurrence : {1, 2, 4, 5}) {
        for (failure refused :
             {failure::device_error, failure::sharing_violation, failure::refused, failure::not_ready}) {
            scan_setup setup = large_log();
            setup.bytes.resize(4 * caller_log_request_size);  // the last request finds the end at a line start
            setup.bytes.replace(caller_log_request_size - 1, 2, "\r\n");
            setup.bytes.replace(setup.bytes.size() - 2, 2, "\r\n");
            setup.read_failure = planned_read_failure{occurrence, refused};
            scan_record expected = run(reader::byte_by_byte, setup);
            EXPECT_NE(expected.error, 0);
            EXPECT_TRUE(same_as_byte_by_byte(setup)) << occurrence << " " << platform::failure_name(refused);
        }
    }
}

TEST_F(ThroughTheRun, CharacterDeviceIsReadByteByByte) {
    fake_system system;
    system.files["/BBS/CALLERS.LOG"].bytes = "ONE 02-14-92\r\n\x1ATWO\r\n";
    system.files["/BBS/CALLERS.LOG"].character_device = true;
    string_space strings;
    text_files files{system, strings, {}};
    open_input_file(files, 1, "CALLERS.LOG");
    logging_observer observer(system);
    std::string line;
    scan_result first = read_until_match(files, 1, date_key, line, observer);
    EXPECT_TRUE(first.matched);
    scan_result second = read_until_match(files, 1, date_key, line, observer);
    EXPECT_EQ(second.lines_without_key, 1u);  // a Ctrl-Z from a device is data
    EXPECT_EQ(system.largest_read, 1u);
}

}  // namespace
}  // namespace tovik::textio
