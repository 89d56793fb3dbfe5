// SPDX-License-Identifier: MIT
// Reading the caller log as lines: which bytes end a line, which stay, which are dropped, where
// the file ends; the requests; string space; the open's refusals and the devices.

#include "textio/callerlog/caller_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "errors/run_error.h"
#include "platform/posix_system.h"
#include "support/fake_system.h"
#include "support/run_error_of.h"
#include "textio/files/file_close.h"
#include "textio/reportfile/report_file.h"

namespace tovik::testing {
namespace {

using platform::failure;
using textio::end_of_file;
using textio::open_input_file;
using textio::read_line;

// Checks how a log is cut into lines and which error number each failure gives, mostly against a
// fake system and, for serial ports, through the real system code on a pseudo-terminal. Most tests
// build a log_reader, which puts the given bytes in the fake as a file, opens it as number 1 and
// alternates end tests with reads. lines_of wraps this for whole inputs, and lines_by_rule works
// out the same lines without requests or buffers, so that random inputs can be compared. The
// fake's call counts, largest read and open handles then show how much was read and that a refused
// open leaves nothing behind.
std::string repeated(std::size_t count, char character = 'x') { return std::string(count, character); }

// A caller log in the fake, opened as file number 1.
struct log_reader {
    // Members are initialised in the order they are declared, and files is built from system and
    // strings, so both must stay above it.
    fake_system system;
    textio::string_space strings;
    textio::text_files files{system, strings, {}};

    explicit log_reader(const std::string& bytes, bool character_device = false) {
        system.files["/BBS/CALLERS.LOG"] = {bytes, character_device};
    }
    // A file on a disk is read here in requests of 512 bytes, so that a few bytes place a line
    // end on either side of a request; the run's own larger requests are the reader's tests.
    void open(std::string_view name = "CALLERS.LOG") {
        open_input_file(files, 1, name, {.workers = std::nullopt, .request_size = 512, .blocks = nullptr});
    }
    // Every line, as the report run reads them: an end test before each line.
    std::vector<std::string> lines() {
        std::vector<std::string> read;
        while (!end_of_file(files, 1)) read.push_back(read_line(files, 1));
        return read;
    }
    // Counts before looking up, because operator[] would insert an entry and cannot be used on a
    // const map; a system that was never read gives 0. The request that finds the end of the file
    // counts too.
    int reads() const { return system.calls.count(op::read) ? system.calls.at(op::read) : 0; }
};

// Besides returning the lines it checks the state after the last one, so each caller's inputs also
// test that the end test stays true and that a further read is refused.
std::vector<std::string> lines_of(const std::string& bytes, bool character_device = false) {
    log_reader reader(bytes, character_device);
    reader.open();
    std::vector<std::string> read = reader.lines();
    // Once at the end, it stays there, and asking for a line is 62.
    EXPECT_TRUE(end_of_file(reader.files, 1));
    EXPECT_EQ(error_of([&] { read_line(reader.files, 1); }), error::input_past_end_of_file);
    return read;
}

TEST(ReadLine, BytesGiveTheseLines) {
    struct row {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Offsets count from 0. With requests of 512 bytes, offset 511 is the last byte of the first
    // request and 512 the first of the second, so x511 followed by CR LF splits the pair between
    // two requests.
    const std::string x511 = repeated(511);
    const std::string x512 = repeated(512);
    // In "A\nB\rC\n" the CR settles that only CRs end lines: the first line is A, LF, B, and the
    // closing LF stays in "C\n". Rows with NUL bytes pass a length, since a string built from a
    // bare literal would stop at the first NUL. Literals are split after \x1a where a letter such
    // as B follows, as the compiler would otherwise read it as another hex digit.
    const std::vector<row> rows = {
        {"CR LF lines", "A\r\nB\r\n", {"A", "B"}},
        {"CR lines", "A\rB\r", {"A", "B"}},
        {"no CR but an LF: LF lines", "A\nB\n", {"A", "B"}},
        {"a CR in the first 64 KiB: lone LFs stay data", "A\nB\rC\n", {"A\nB", "C\n"}},
        {"LF lines: empty lines and NUL", std::string("\n\0\n\nA", 5), {"", "", "", "A"}},
        {"LF lines: the CR after a Ctrl-Z plays no part", "A\nB\n\x1a\r\n", {"A", "B"}},
        {"LF lines across requests", x511 + "\n" + x512 + "\nB", {x511, x512, "B"}},
        {"LF CR stays in the line", "A\n\rB\rC\r", {"A\n\rB", "C"}},
        {"LF LF CR stays in the line", "A\n\n\rB\r", {"A\n\n\rB"}},
        {"CR CR LF is a line and an empty line", "A\r\r\nB\r\n", {"A", "", "B"}},
        {"CR LF at the end", "A\r\n", {"A"}},
        {"CR LF and Ctrl-Z at the end", "A\r\n\x1a", {"A"}},
        {"nothing after the Ctrl-Z is read",
         "A\r\n\x1a"
         "B\r\n",
         {"A"}},
        {"an LF after the last CR LF", "A\r\n\n", {"A", "\n"}},
        {"empty file", "", {}},
        {"leading Ctrl-Z",
         "\x1a"
         "A\r\n",
         {}},
        {"Ctrl-Z inside a line",
         "AB\x1a"
         "CD\r\n",
         {"AB"}},
        {"Ctrl-Z right after the CR", "A\r\x1a\n", {"A"}},
        {"last line without CR", "A\r\nB", {"A", "B"}},
        {"empty lines", "\r\n\r\r\n", {"", "", ""}},
        {"NUL bytes dropped", std::string("\0A\0B\0\r\n", 7), {"AB"}},
        {"a line of NUL only is empty", std::string("\0\0\r\nA\r", 6), {"", "A"}},
        {"NUL between CR and LF: the LF begins the next line", std::string("A\r\0\nB\r", 6), {"A", "\nB"}},
        {"NUL after an LF ends the after-LF state", std::string("A\n\0\rB\r", 6), {"A\n", "B"}},
        {"other control bytes and high bytes are data", "\t\f\x1b\x7f\x80\xff\r", {"\t\f\x1b\x7f\x80\xff"}},
        {"254 bytes", repeated(254) + "\r\n", {repeated(254)}},
        {"255 bytes", repeated(255) + "\r\n", {repeated(255)}},
        {"256 bytes", repeated(256) + "\r\n", {repeated(256)}},
        {"1000 bytes, then more", repeated(1000) + "\r\nB\r\n", {repeated(1000), "B"}},
        {"CR at 511, its LF at 512", x511 + "\r\nB\r\n", {x511, "B"}},
        {"CR at 511, the next line at 512", x511 + "\rB\r", {x511, "B"}},
        {"LF at 511, CR at 512", x511 + "\n\rB\r", {x511 + "\n\rB"}},
        {"CR at 511, NUL at 512, LF at 513", x511 + std::string("\r\0\nB\r", 5), {x511, "\nB"}},
        {"Ctrl-Z at 512",
         x512 + "\x1a"
                "B\r\n",
         {x512}},
        {"CR as the last byte of 512", x511 + "\r", {x511}},
        {"CR at 1023, LF at 1024", x512 + x511 + "\r\nB", {x512 + x511, "B"}},
    };
    for (const row& r : rows) EXPECT_EQ(lines_of(r.bytes), r.lines) << r.name;
}

// A log whose first 64 KiB hold LF line ends and no CR keeps LF line ends to its end: its CRs
// after them are data, but for a CR right before an LF.
TEST(ReadLine, LfLinesPastTheFirst64KiB) {
    std::string first;  // 1,024 lines of 64 bytes with their LF: 64 KiB
    for (int i = 0; i < 1024; ++i) first += repeated(63, 'y') + "\n";
    const std::vector<std::string> first_lines(1024, repeated(63, 'y'));
    struct row {
        const char* name;
        std::string rest;
        std::vector<std::string> lines;
    };
    // The leading part is 65,536 bytes, exactly 128 requests, so offsets within rest fall on
    // request borders just as they do in a log of their own.
    const std::string x511 = repeated(511);
    // Only a CR whose very next byte is an LF belongs to the line end. In "A\r\r\nB" the first CR
    // is followed by a CR and stays, the second goes with the LF, giving "A\r" and "B". A NUL
    // between CR and LF also parts them: the CR stays, the NUL is dropped and the LF ends the
    // line.
    const std::vector<row> rows = {
        {"CR LF ends a line, a lone CR is data", "A\r\nB\rC\n\rD\n", {"A", "B\rC", "\rD"}},
        {"CR CR LF keeps the first CR", "A\r\r\nB", {"A\r", "B"}},
        {"a CR at the end is data", "A\nB\r", {"A", "B\r"}},
        {"CR, NUL, LF keeps the CR", std::string("A\r\0\nB\n", 6), {"A\r", "B"}},
        {"a CR before the Ctrl-Z is data", "A\nB\r\x1a\n", {"A", "B\r"}},
        {"CR at a request's last byte, its LF in the next", x511 + "\r\nB", {x511, "B"}},
        {"lone CR at a request's last byte", x511 + "\rB\n", {x511 + "\rB"}},
        {"NULs dropped", std::string("\0A\0\nB", 5), {"A", "B"}},
    };
    for (const row& r : rows) {
        // Starts from the 1,024 leading lines, so a row also fails if what follows changes how the
        // beginning is cut.
        std::vector<std::string> want = first_lines;
        want.insert(want.end(), r.lines.begin(), r.lines.end());
        EXPECT_EQ(lines_of(first + r.rest), want) << r.name;
    }
    // A CR as the 64 KiB-th byte is in the first 64 KiB: CR line ends, so that the LFs before it
    // are data of one line, too long for string space.
    std::string with_cr = first;
    // Replaces the last LF, at offset 65,535, instead of adding a byte, so the CR is the last one
    // that can still decide the line ends. The first line would then be 65,535 bytes, more than
    // the whole string space.
    with_cr.back() = '\r';
    log_reader reader(with_cr + "B\n");
    reader.open();
    EXPECT_EQ(error_of([&] { read_line(reader.files, 1); }), error::out_of_string_space);
}

// The same rules stated over the whole input at once, with no buffer: any input, cut into
// 512-byte requests, must give the same lines.
std::vector<std::string> lines_by_rule(const std::string& bytes) {
    std::string_view rest(bytes);
    // Cuts at the Ctrl-Z before the line ends are decided, so a CR behind it has no say. Without a
    // Ctrl-Z, find gives npos and substr keeps everything.
    rest = rest.substr(0, rest.find('\x1a'));
    std::string_view first = rest.substr(0, std::size_t{64} * 1024);
    // LFs end lines only if the first 64 KiB hold at least one LF and no CR. With neither byte
    // there, CRs end lines, even if LFs appear further on.
    const bool line_feed_ends =
        first.find('\r') == std::string_view::npos && first.find('\n') != std::string_view::npos;
    std::vector<std::string> found;
    std::size_t index = 0;
    // Testing for remaining bytes before starting a line means that a line end at the very end
    // adds no empty line, while a last line without an end is still kept. A NUL left over counts
    // as bytes remaining: "A\r\0" gives "A" and an empty line.
    while (index < rest.size()) {
        std::string line;
        // Belongs to one line only: declared inside the outer loop, it starts false again after
        // each line end.
        bool after_line_feed = false;
        while (index < rest.size()) {
            char byte = rest[index++];
            if (line_feed_ends) {
                if (byte == '\n') break;
                // Looks at the raw next byte, before any NUL is dropped, and skips the LF together
                // with the CR. A CR that is the last byte has no next byte and falls through to be
                // kept as data.
                if (byte == '\r' && index < rest.size() && rest[index] == '\n') {
                    ++index;
                    break;
                }
                if (byte != '\0') line += byte;
            } else if (after_line_feed) {
                // The byte after an LF is taken as data even when it is a CR, and the state lasts
                // only while LFs follow one another. In "A\n\n\rB\r" the second LF keeps the
                // state, the CR is stored and ends it, and the last CR ends the line "A\n\n\rB". A
                // NUL ends the state too but is not stored.
                after_line_feed = byte == '\n';
                if (byte != '\0') line += byte;
            } else if (byte == '\r') {
                // Takes the LF of a CR LF pair with the CR, so that it does not begin the next
                // line. Another LF behind it is left there as data.
                if (index < rest.size() && rest[index] == '\n') ++index;
                break;
            } else if (byte == '\n') {
                // With CR line ends an LF is part of the text, and it shields a CR directly behind
                // it from ending the line.
                line += byte;
                after_line_feed = true;
            } else if (byte != '\0') {
                line += byte;
            }
        }
        found.push_back(line);
    }
    return found;
}

TEST(ReadLine, AnyInputGivesTheLinesOfTheRules) {
    // The seed is fixed and the raw values are reduced with %, not through a library distribution,
    // whose results may differ between implementations. A failing round can therefore be repeated
    // anywhere.
    std::mt19937 random(1992);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0', '\x1a'};
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 1599, from the empty file to a little over three requests of 512
        // bytes.
        std::size_t length = static_cast<std::size_t>(random() % 1600);
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) {
            // Ctrl-Z rarely, so most inputs run past several requests.
            auto pick = static_cast<std::size_t>(random() % 200);
            // A pick of 0, one in 200, gives the Ctrl-Z; the others choose among the first five
            // entries, so a pick of 7 gives alphabet[2], the CR.
            bytes += pick == 0 ? '\x1a' : alphabet[pick % 5];
        }
        // ASSERT stops at the first round that differs, and its number is enough to find the input
        // again.
        ASSERT_EQ(lines_of(bytes), lines_by_rule(bytes)) << "round " << round;
        // The same bytes behind 64 KiB of LF lines: LF line ends, the CRs among them data but
        // for those right before an LF.
        std::string behind_lf_lines;
        // 1,024 lines of 64 bytes fill the first 64 KiB exactly, so the line ends are settled
        // before the random bytes begin and no CR among them can change that.
        for (int i = 0; i < 1024; ++i) behind_lf_lines += repeated(63, 'y') + "\n";
        behind_lf_lines += bytes;
        ASSERT_EQ(lines_of(behind_lf_lines), lines_by_rule(behind_lf_lines)) << "round " << round << ", LF lines";
    }
}

TEST(ReadLine, OneRequestForEach512BytesAndEndTestsLookAheadWithoutReading) {
    // 1000 + 2 + 20 + 2 bytes are exactly two full requests, and the first CR, at offset 1000,
    // lies in the second.
    log_reader reader(repeated(1000) + "\r\n" + repeated(20) + "\r\n");  // 1024 bytes
    reader.open();
    // Opening reads nothing; the first request waits for the first end test or read.
    EXPECT_EQ(reader.reads(), 0);
    EXPECT_FALSE(end_of_file(reader.files, 1));
    EXPECT_FALSE(end_of_file(reader.files, 1));
    // The first request holds no CR, so the first end test reads on to the one that does: the
    // line ends of the log are known before its first line is read.
    EXPECT_EQ(reader.reads(), 2);
    EXPECT_EQ(read_line(reader.files, 1), repeated(1000));
    EXPECT_EQ(reader.reads(), 2);
    EXPECT_EQ(read_line(reader.files, 1), repeated(20));
    // The last line end closes the second request exactly, and finishing the line must not ask for
    // a third.
    EXPECT_EQ(reader.reads(), 2);
    EXPECT_TRUE(end_of_file(reader.files, 1));  // the request that delivers nothing
    EXPECT_TRUE(end_of_file(reader.files, 1));
    // The second end test at the end sends no further request: the end, once met, is remembered.
    EXPECT_EQ(reader.reads(), 3);
    EXPECT_EQ(reader.system.largest_read, 512u);
}

TEST(ReadLine, CharacterDeviceIsReadOneBytePerRequestInRawModeAndItsCtrlZIsData) {
    // The lone CR after C makes the reader fetch one more byte to look for an LF. That byte is D,
    // which has to be kept as the start of the next line.
    log_reader reader(
        "A\x1a"
        "B\r\nC\rD",
        true);
    reader.open();
    EXPECT_EQ(reader.system.calls[op::set_raw_mode], 1);
    EXPECT_EQ(reader.lines(), (std::vector<std::string>{"A\x1a"
                                                        "B",
                                                        "C", "D"}));
    EXPECT_EQ(reader.system.largest_read, 1u);
    EXPECT_EQ(reader.reads(), 9);  // eight bytes and the request that delivers none
}

TEST(ReadLine, CharacterDeviceThatCannotBeSetRawIs57) {
    log_reader reader("", true);
    reader.system.fail(op::set_raw_mode, failure::device_error);
    EXPECT_EQ(error_of([&] { reader.open(); }), error::device_io_error);
    // A refused open must leave neither an entry nor a handle; an entry left in the table would
    // keep number 1 taken.
    EXPECT_EQ(reader.files.table.find(1), nullptr);
    EXPECT_EQ(reader.system.open_handles(), 0u);
}

TEST(ReadLine, EmptyCharacterDeviceIsAtItsEndAtOnce) { EXPECT_EQ(lines_of("", true), std::vector<std::string>{}); }

TEST(ReadLine, RefusedReadRequestsGiveTheirNumbers) {
    struct row {
        failure reported;
        bool character_device;
        int number;
    };
    // The same failure can give different numbers: access_denied and refused are
    // path_file_access_error for a disk file but device_io_error for a character device.
    const std::vector<row> rows = {
        {failure::sharing_violation, false, error::permission_denied},
        {failure::access_denied, false, error::path_file_access_error},
        {failure::refused, false, error::path_file_access_error},
        {failure::device_error, false, error::device_io_error},
        {failure::not_ready, false, error::disk_not_ready},
        {failure::media_type, false, error::disk_media_error},
        {failure::write_protected, false, error::permission_denied},
        {failure::no_such_unit, false, error::device_unavailable},
        {failure::refused, true, error::device_io_error},
        {failure::access_denied, true, error::device_io_error},
        {failure::not_ready, true, error::disk_not_ready},
        {failure::timeout, true, error::device_timeout},
        {failure::device_error, true, error::device_io_error},
    };
    for (const row& r : rows) {
        // The failure meets the end test of the first line, and the read of a line's second piece.
        log_reader at_start("A\r\n", r.character_device);
        at_start.open();
        // Set only after the open has succeeded, so the failure meets the first read and not the
        // open.
        at_start.system.fail(op::read, r.reported);
        EXPECT_EQ(error_of([&] { end_of_file(at_start.files, 1); }), r.number) << failure_name(r.reported);

        // The first request holds "A", its CR LF and 509 bytes of the next line, so the first line
        // is delivered whole. The other 91 bytes need a second request, which is the one refused.
        // On a device the first byte after "A\r\n" already meets the failure.
        log_reader inside("A\r\n" + repeated(600) + "\r\n", r.character_device);
        inside.open();
        EXPECT_EQ(read_line(inside.files, 1), "A");
        inside.system.fail(op::read, r.reported);
        EXPECT_EQ(error_of([&] { read_line(inside.files, 1); }), r.number) << failure_name(r.reported);
    }
}

TEST(ReadLine, NotOpenOrOpenForAppendingIsRefused) {
    log_reader reader("A\r\n");
    // A number that was never opened and a number opened in the wrong mode are different errors:
    // here number 1 is unknown, while number 2 below exists but cannot be read.
    EXPECT_EQ(error_of([&] { end_of_file(reader.files, 1); }), error::bad_file_name_or_number);
    textio::open_for_append(reader.files, "Tovik.REP", 2);
    EXPECT_EQ(error_of([&] { read_line(reader.files, 2); }), error::bad_file_mode);
}

// String space: about 60,000 bytes shared with the run's texts and the open files' entries; a
// growing line needs room for the text so far and the joined text at once.
TEST(StringSpace, LinesOf20000BytesPassOneAfterAnother) {
    // 19990 + 8 + 2 bytes make 20,000, with the date close to the end, where a line cut short
    // would lose it.
    const std::string line = repeated(19990) + "02-14-92" + "xx";
    std::string bytes;
    // Five lines come to 100,000 bytes, more than the string space holds, so they pass only if the
    // space of one line is free again for the next.
    for (int i = 0; i < 5; ++i) bytes += line + "\r\n";
    EXPECT_EQ(lines_of(bytes), std::vector<std::string>(5, line));
}

TEST(StringSpace, LinesOf30000BytesAndMoreRaise14AndAreNeverCut) {
    // The last join of a 30,000-byte line needs nearly 30,000 bytes for the text so far and 30,000
    // for the joined text. That all but fills the capacity of 60,000, of which the open file's
    // entry already has a share.
    for (std::size_t length : {30000u, 40000u}) {
        log_reader reader("short\r\n" + repeated(length) + "\r\nafter\r\n");
        reader.open();
        EXPECT_EQ(read_line(reader.files, 1), "short");
        EXPECT_EQ(error_of([&] { read_line(reader.files, 1); }), error::out_of_string_space) << length;
    }
}

TEST(StringSpace, AWholeLogWithoutCrThatIsTooLargeRaises14) {
    log_reader reader(repeated(200000, 'A'));
    reader.open();
    // One byte would be enough to answer the end test, but with no CR to be found it looks through
    // the whole first 64 KiB.
    EXPECT_FALSE(end_of_file(reader.files, 1));
    EXPECT_EQ(error_of([&] { read_line(reader.files, 1); }), error::out_of_string_space);
    // It read no further than the first 64 KiB, which it reads to learn the line ends: the log is
    // not held in memory.
    EXPECT_LE(reader.reads(), 64 * 1024 / 512);
}

TEST(StringSpace, IsSharedWithTheRunsOtherTexts) {
    log_reader reader(repeated(15000) + "\r\n");
    reader.open();
    // Leaves at most 30,000 bytes. The last join of the 15,000-byte line needs nearly that much,
    // and the open file's entry takes its part as well.
    ASSERT_TRUE(reader.strings.take(30000));
    EXPECT_EQ(error_of([&] { read_line(reader.files, 1); }), error::out_of_string_space);
    reader.strings.give_back(30000);
    // The first reader's line was broken off part way, so a fresh one shows that the same line
    // passes when nothing else holds space.
    log_reader roomy(repeated(15000) + "\r\n");
    roomy.open();
    EXPECT_EQ(read_line(roomy.files, 1), repeated(15000));
}

TEST(StringSpace, AJoinNeedsRoomForBothTexts) {
    struct row {
        std::size_t taken;
        std::size_t so_far;
        std::size_t joined;
        bool fits;
    };
    const std::size_t capacity = textio::string_space::capacity;
    // A join fits when taken, so_far and joined together do not exceed the capacity: 1280 + 29235
    // + 29490 is 60,005 and fails, 1280 + 29100 + 29355 is 59,735 and fits. In the last row the
    // text so far alone is over the capacity, where subtracting it as an unsigned number would
    // wrap round to a huge remainder.
    const std::vector<row> rows = {
        {0, 0, 255, true},        {0, 30000, 30000, true},  // exactly the capacity
        {0, 30000, 30001, false}, {1280, 29235, 29490, false},  {1280, 29100, 29355, true},  {capacity, 0, 0, true},
        {capacity, 0, 1, false},  {capacity - 10, 5, 6, false}, {0, capacity + 1, 0, false},
    };
    for (const row& r : rows) {
        textio::string_space strings;
        ASSERT_TRUE(strings.take(r.taken));
        int number = error_of([&] { strings.check_join(r.so_far, r.joined); });
        // error_of gives 0 when nothing was raised, so 0 stands for a join that fits.
        EXPECT_EQ(number, r.fits ? 0 : error::out_of_string_space) << r.taken << " " << r.so_far << " " << r.joined;
    }
}

TEST(FindText, GivesThePositionFromOneOrZero) {
    struct row {
        std::string text;
        std::string key;
        std::size_t position;
    };
    // An empty key is found at 1 in a text but gives 0 when the text is empty too. In "aab" the
    // match begun at the first a fails and the search has to resume at the second byte, giving 2.
    // Case matters, and NUL, CR and Ctrl-Z are compared like other bytes.
    const std::vector<row> rows = {
        {"02-14-92 JOHN", "02-14-92", 1},
        {"JOHN 02-14-92", "02-14-92", 6},
        {"02-14-92", "02-14-92", 1},
        {"A 02-14-92 B 02-14-92", "02-14-92", 3},
        {"02-14-9", "02-14-92", 0},
        {"", "02-14-92", 0},
        {"", "", 0},
        {"JOHN", "", 1},
        {"feb14-92", "FEB14-92", 0},
        {"02/14/92 2-14-92", "02-14-92", 0},
        {"aab", "ab", 2},
        {std::string("A\0B\r\nC", 6), std::string("\0B\r", 3), 2},
        {"x\x1a"
         "02-14-92",
         "02-14-92", 3},
    };
    for (const row& r : rows) EXPECT_EQ(textio::find_text(r.text, r.key), r.position) << r.text << " / " << r.key;
}

TEST(OpenInputFile, RefusalsGiveTheirNumbersAndOpenNothing) {
    struct row {
        failure reported;
        int number;
    };
    // Several failures share file_not_found here, refused among them, although refused on a read
    // of a disk file gives path_file_access_error. An open and a read therefore cannot share one
    // translation.
    const std::vector<row> rows = {
        {failure::path_not_found, error::path_not_found},
        {failure::too_many_files, error::too_many_files},
        {failure::sharing_violation, error::permission_denied},
        {failure::access_denied, error::path_file_access_error},
        {failure::file_not_found, error::file_not_found},
        {failure::refused, error::file_not_found},
        {failure::disk_full, error::file_not_found},
        {failure::not_ready, error::disk_not_ready},
        {failure::media_type, error::disk_media_error},
        {failure::no_such_unit, error::device_unavailable},
        {failure::device_error, error::device_io_error},
    };
    for (const row& r : rows) {
        log_reader reader("A\r\n");
        reader.system.fail(op::open, r.reported);
        EXPECT_EQ(error_of([&] { reader.open(); }), r.number) << failure_name(r.reported);
        EXPECT_EQ(reader.files.table.find(1), nullptr);
        EXPECT_EQ(reader.system.open_handles(), 0u);
    }
}

TEST(OpenInputFile, MissingFileMissingDirectoryAndDirectory) {
    struct row {
        const char* name;
        int number;
    };
    // A missing file in an existing directory, a missing directory, and a name that is itself a
    // directory each have their own number.
    const std::vector<row> rows = {{"NOSUCH.LOG", error::file_not_found},
                                   {"NODIR\\CALLERS.LOG", error::path_not_found},
                                   {"\\BBS", error::path_file_access_error}};
    for (const row& r : rows) {
        log_reader reader("");
        EXPECT_EQ(error_of([&] { reader.open(r.name); }), r.number) << r.name;
        EXPECT_EQ(reader.system.calls[op::create], 0) << r.name;  // never created
    }
}

TEST(OpenInputFile, FileNumberChecksAndOutOfMemory) {
    log_reader reader("A\r\n");
    // 0 and 256 lie just outside the range of file numbers, 1 to 255.
    EXPECT_EQ(error_of([&] { open_input_file(reader.files, 0, "CALLERS.LOG"); }), error::bad_file_name_or_number);
    EXPECT_EQ(error_of([&] { open_input_file(reader.files, 256, "CALLERS.LOG"); }), error::bad_file_name_or_number);
    reader.open();
    // The number is what is taken, not the file: number 1 is refused a second time, while the same
    // log opens under number 3.
    EXPECT_EQ(error_of([&] { reader.open(); }), error::file_already_open);
    // One file may be open for reading under two numbers.
    open_input_file(reader.files, 3, "CALLERS.LOG");
    textio::close_file(reader.files, 3);

    log_reader full("A\r\n");
    // With all string space taken there is no room for the open file's entry. The open reports
    // this as out_of_memory, not as the out_of_string_space that a growing line gives.
    ASSERT_TRUE(full.strings.take(textio::string_space::capacity));
    EXPECT_EQ(error_of([&] { full.open(); }), error::out_of_memory);
    EXPECT_EQ(full.system.open_handles(), 0u);
}

TEST(OpenInputDevice, TheDeviceDecidesAfterTheFileNumberChecks) {
    struct row {
        const char* name;
        int number;  // 0: it opens
    };
    const std::vector<row> rows = {
        {"KYBD:", 0},
        {"kybd:", 0},
        {"SCRN:", error::bad_file_mode},
        {"CONS:", error::bad_file_mode},
        {"LPT1:", error::bad_file_mode},
        {"LPT2:", error::bad_file_mode},
        {"lpt3:", error::bad_file_mode},
        {"PIPE:", error::device_unavailable},
        {"PIPE:X", error::device_unavailable},
    };
    for (const row& r : rows) {
        log_reader reader("");
        // Number 0 is refused with the same error for each device, even for those that could not
        // be opened anyway, which shows that the number is checked first.
        EXPECT_EQ(error_of([&] { open_input_file(reader.files, 0, r.name); }), error::bad_file_name_or_number)
            << r.name;
        EXPECT_EQ(error_of([&] { reader.open(r.name); }), r.number) << r.name;
        EXPECT_EQ(reader.files.table.find(1) != nullptr, r.number == 0) << r.name;
        // Only the keyboard took the number, so only it is reported as already open. The others
        // left number 1 free and give their first error again.
        EXPECT_EQ(error_of([&] { reader.open(r.name); }), r.number == 0 ? error::file_already_open : r.number)
            << r.name;
        // Holds for the keyboard as well: it has an entry in the table but no handle in the
        // system.
        EXPECT_EQ(reader.system.open_handles(), 0u) << r.name;
        EXPECT_EQ(reader.system.calls[op::open] + reader.system.calls[op::open_serial], 0) << r.name;
    }
}

TEST(OpenInputDevice, TheKeyboardOpensAndItsEndTestRaises5) {
    log_reader reader("");
    reader.open("KYBD:");
    EXPECT_EQ(error_of([&] { end_of_file(reader.files, 1); }), error::illegal_function_call);
    // Asked twice, because the error must not change the state of the open file.
    EXPECT_EQ(error_of([&] { end_of_file(reader.files, 1); }), error::illegal_function_call);
    EXPECT_EQ(error_of([&] { read_line(reader.files, 1); }), error::illegal_function_call);
    EXPECT_EQ(reader.reads(), 0);
    textio::close_file(reader.files, 1);
    EXPECT_EQ(reader.files.table.find(1), nullptr);
    // There was no handle behind the keyboard, so closing it only removes the entry and the system
    // sees no close.
    EXPECT_EQ(reader.system.calls[op::close], 0);
}

TEST(OpenInputDevice, SerialPortsOpenWithTheirSettingsAndReadOneBytePerRequest) {
    log_reader reader("");
    // COM2: is looked up as /dev/ttyS1, and COM1: as /dev/ttyS0, so the number in the device path
    // is one lower.
    reader.system.files["/dev/ttyS1"] = {
        "A\x1a"
        "B\r\nC",
        true};
    reader.open("COM2:2400,E,7,2,RS");
    ASSERT_EQ(reader.system.serial_opens.size(), 1u);
    EXPECT_EQ(reader.system.log.back(), "open_serial /dev/ttyS1");
    EXPECT_EQ(reader.system.serial_opens[0].baud, 2400);
    EXPECT_EQ(reader.system.serial_opens[0].parity, 'E');
    EXPECT_EQ(reader.system.serial_opens[0].data_bits, 7);
    EXPECT_EQ(reader.system.serial_opens[0].stop_bits, 2);
    EXPECT_EQ(reader.lines(), (std::vector<std::string>{"A\x1a"
                                                        "B",
                                                        "C"}));
    EXPECT_EQ(reader.system.largest_read, 1u);
    textio::close_file(reader.files, 1);
    EXPECT_EQ(reader.system.open_handles(), 0u);
}

TEST(OpenInputDevice, APortThatCannotBeOpenedOrSetIs68) {
    struct row {
        const char* name;
        bool port_present;
        std::optional<failure> reported;
        int serial_opens;
    };
    // A missing or failing port costs one attempt to open it. Settings that cannot be understood,
    // such as the parity Q or the speed FAST, are refused before the system is asked, hence the
    // count of 0.
    const std::vector<row> rows = {
        {"COM1:", false, std::nullopt, 1},         {"COM1:", true, failure::no_such_unit, 1},
        {"COM1:", true, failure::device_error, 1}, {"COM1:9600,Q", true, std::nullopt, 0},
        {"COM2:FAST", true, std::nullopt, 0},
    };
    for (const row& r : rows) {
        log_reader reader("");
        // Both ports are present for the rows with bad settings, so their refusal cannot come from
        // a missing port.
        if (r.port_present) {
            reader.system.files["/dev/ttyS0"] = {"", true};
            reader.system.files["/dev/ttyS1"] = {"", true};
        }
        if (r.reported) reader.system.fail(op::open_serial, *r.reported);
        EXPECT_EQ(error_of([&] { reader.open(r.name); }), error::device_unavailable) << r.name;
        EXPECT_EQ(reader.system.calls[op::open_serial], r.serial_opens) << r.name;
        EXPECT_EQ(reader.files.table.find(1), nullptr) << r.name;
        EXPECT_EQ(reader.system.open_handles(), 0u) << r.name;
    }
}

TEST(OpenInputDevice, ASerialPortsFailuresWhileReading) {
    struct row {
        failure reported;
        int number;
    };
    for (const row& r : std::vector<row>{{failure::timeout, error::device_timeout},
                                         {failure::device_error, error::device_io_error},
                                         {failure::refused, error::device_io_error}}) {
        log_reader reader("");
        reader.system.files["/dev/ttyS0"] = {"AB\r\n", true};
        reader.open("COM1:");
        // The end test reads the A ahead without using it up. The failure set next therefore meets
        // the request for the B, in the middle of a line.
        EXPECT_FALSE(end_of_file(reader.files, 1));
        reader.system.fail(op::read, r.reported);
        EXPECT_EQ(error_of([&] { read_line(reader.files, 1); }), r.number) << failure_name(r.reported);
    }
}

// The real serial-port code with a pseudo-terminal in place of the port.
class SerialPortOnPseudoTerminal : public ::testing::Test {
protected:
    // Makes the pseudo-terminal whose controlling side plays the device at the other end of the
    // line. grantpt and unlockpt have to come before the port side is opened. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        controller = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(controller, 0);
        ASSERT_EQ(::grantpt(controller), 0);
        ASSERT_EQ(::unlockpt(controller), 0);
        // ptsname returns a pointer to storage that a later call may overwrite, so the name is
        // copied at once.
        port_path = ::ptsname(controller);
        // The system can be built only now that the path is known, which is why the member is
        // optional. The first path serves COM1:, the second COM2:, which is meant not to exist.
        system.emplace(std::array<std::string, 2>{port_path, "/nonexistent/port"});
    }
    void TearDown() override {
        // A test that hangs up itself sets controller to -1, so that the descriptor is not closed
        // twice.
        if (controller >= 0) ::close(controller);
    }
    // Writes as the device at the other end would. It returns void because ASSERT can be used only
    // in functions that return nothing.
    void send(std::string_view bytes) const {
        ASSERT_EQ(::write(controller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The mode belongs to the terminal and not to a descriptor, so this second, short-lived
    // descriptor sees what the system set through its own. O_NOCTTY keeps the port from becoming
    // the test's controlling terminal.
    termios port_mode() const {
        int descriptor = ::open(port_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios mode{};
        ::tcgetattr(descriptor, &mode);
        ::close(descriptor);
        return mode;
    }

    int controller = -1;
    std::string port_path;
    std::optional<platform::posix_system> system;
    textio::string_space strings;
};

TEST_F(SerialPortOnPseudoTerminal, LinesComeRawAndTheModeIsPutBackAtTheClose) {
    // Created in the test and not in the fixture, because the system it uses exists only after
    // SetUp.
    textio::text_files files{*system, strings, {}};
    // Has to be taken before the open, as it is what the mode after the close is compared with.
    termios before = port_mode();
    open_input_file(files, 1, "COM1:2400,E,7,2");
    termios during = port_mode();
    // A pseudo-terminal keeps the speed and the stop bits; it always has 8 data bits and no parity.
    EXPECT_EQ(::cfgetispeed(&during), static_cast<speed_t>(B2400));
    // CSTOPB set means two stop bits, the last of the settings in the name.
    EXPECT_NE(during.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);

    // Raw: no CR is turned into an LF, no Ctrl-C or Ctrl-Z has a meaning, nothing is echoed.
    send(
        std::string("FIRST\r\nA\x1a\x03"
                    "B\x7f\r\n",
                    14));
    EXPECT_FALSE(end_of_file(files, 1));
    EXPECT_EQ(read_line(files, 1), "FIRST");
    EXPECT_EQ(read_line(files, 1),
              "A\x1a\x03"
              "B\x7f");
    textio::close_file(files, 1);
    EXPECT_EQ(files.table.find(1), nullptr);
    termios after = port_mode();
    EXPECT_EQ(::cfgetispeed(&after), ::cfgetispeed(&before));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(SerialPortOnPseudoTerminal, ThePortIsAtItsEndWhenTheOtherSideHangsUp) {
    textio::text_files files{*system, strings, {}};
    open_input_file(files, 1, "COM1:");
    send("ONE\r\n");
    // The line is taken before the hang-up, so that no unread bytes are left when the end is
    // tested.
    EXPECT_EQ(read_line(files, 1), "ONE");
    ::close(controller);
    controller = -1;
    // A hang-up counts as the end of the file, not as a device error.
    EXPECT_TRUE(end_of_file(files, 1));
    textio::close_file(files, 1);
}

TEST_F(SerialPortOnPseudoTerminal, ThePortIsAtItsEndWhenNoByteComesWithinASecond) {
    textio::text_files files{*system, strings, {}};
    open_input_file(files, 1, "COM1:");
    send("ONE\r");
    // The controller stays open throughout this test, so the end found later comes from silence
    // alone and not from a hang-up.
    EXPECT_FALSE(end_of_file(files, 1));
    EXPECT_EQ(read_line(files, 1), "ONE");  // its look for an LF behind the CR meets the end
    EXPECT_TRUE(end_of_file(files, 1));
    textio::close_file(files, 1);
}

TEST_F(SerialPortOnPseudoTerminal, APortThatIsNotThereIs68) {
    textio::text_files files{*system, strings, {}};
    EXPECT_EQ(error_of([&] { open_input_file(files, 1, "COM2:"); }), error::device_unavailable);
    // Opening with ordinary settings first shows that the port itself works, so the refusal of
    // 12345 below is due to the speed. The close in between frees number 1 for that attempt.
    EXPECT_EQ(error_of([&] { open_input_file(files, 1, "COM1:9600,N,8,1"); }), 0);
    textio::close_file(files, 1);
    EXPECT_EQ(error_of([&] { open_input_file(files, 1, "COM1:12345"); }), error::device_unavailable);
}

}  // namespace
}  // namespace tovik::testing
