// SPDX-License-Identifier: MIT
// The reads made ahead of the run against the line rules read one byte at a time (see
// reading_comparison.h), with every number of workers from one to the machine's: the lines,
// counts, ends, RunErrors and the step before each request the run takes must be those of the
// single reader, whatever the workers have read and counted ahead and in whichever order.

#include "textio/callerlog/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/posix_system.h"
#include "support/process.h"
#include "textio/callerlog/reading_comparison.h"

namespace tovik::textio {
namespace {

using namespace std::string_literals;
using namespace comparison;
using platform::failure;
using testing::fake_system;
using testing::op;

// Small requests, so that an input of a few KiB crosses many of them: 300 bytes, two to a stretch,
// three stretches read ahead.
constexpr std::size_t small_request = 300;
constexpr std::size_t requests_per_stretch = 2;
constexpr std::size_t stretch_size = small_request * requests_per_stretch;

// Under the emulator of a cross build, one, two and the machine's number only: the user-mode
// emulator makes every thread's start slow and keeps memory of every thread that ended, and the
// tests here start tens of thousands.
std::vector<unsigned> worker_counts() {
    std::vector<unsigned> counts;
    const unsigned most = std::max(2u, machine_workers(std::thread::hardware_concurrency(), UINT64_MAX));
    for (unsigned workers = 1; workers <= most; ++workers)
        if (testing::program_emulator().empty() || workers <= 2 || workers == most) counts.push_back(workers);
    return counts;
}

read_ahead_settings with_workers(unsigned workers, std::size_t stretches = 3) {
    return {.workers = workers,
            .requests_per_stretch = requests_per_stretch,
            .stretches = stretches,
            .least_size = 0,
            .least_bytes_per_match = 0,
            .most_workers_for_views = UINT_MAX};
}

enum class run_wait { takes_over, waits };
constexpr run_wait waiting_run = run_wait::waits;

// How the reads ahead get a stretch's bytes: read, or shown in views where the file system can.
enum class stretch_bytes { read, viewed };

// Both ways where no read is planned to fail (a view is no read, and meets no such plan).
std::vector<stretch_bytes> ways_for(const scan_setup& setup) {
    if (setup.read_failure || setup.failing_reads_from || setup.out_of_memory_from) return {stretch_bytes::read};
    return {stretch_bytes::read, stretch_bytes::viewed};
}

// The setup's run read ahead with every number of workers, the stretches read and viewed, against
// the oracle's run. The requests of read_line's calls of its own are heard by no observer, and are
// not compared.
::testing::AssertionResult read_ahead_as_byte_by_byte(scan_setup setup, std::size_t stretches = 3,
                                                      run_wait wait = run_wait::takes_over) {
    scan_record expected = run(reader::byte_by_byte, setup);
    if (setup.read_line_after_match) expected.requests.clear();
    const read_ahead_settings base = setup.ahead;
    for (stretch_bytes way : ways_for(setup))
        for (unsigned workers : worker_counts()) {
            setup.views = way == stretch_bytes::viewed;
            setup.ahead = with_workers(workers, stretches);
            setup.ahead.least_bytes_per_match = base.least_bytes_per_match;
            setup.ahead.run_takes_over = wait == run_wait::takes_over;
            scan_record got = run(reader::line_reader, setup);
            if (setup.read_line_after_match) got.requests.clear();
            ::testing::AssertionResult same = same_records(
                expected, got, setup, std::to_string(workers) + " workers" + (setup.views ? ", viewed" : ""));
            if (!same) return same;
            // A log longer than its first request is read ahead.
            if (setup.bytes.size() > setup.request_size + 1 && !got.read_ahead && got.requests.size() > 1)
                return ::testing::AssertionFailure() << "not read ahead with " << workers << " workers";
            if (setup.views && got.read_ahead && !got.viewed)
                return ::testing::AssertionFailure() << "not viewed with " << workers << " workers";
        }
    return ::testing::AssertionSuccess();
}

// Requests of 300 bytes, read ahead as with_workers gives, with no stop where most lines hold the key.
scan_setup small_requests(std::string bytes) {
    scan_setup setup;
    setup.bytes = std::move(bytes);
    setup.request_size = small_request;
    setup.ahead = with_workers(1);
    return setup;
}

// Every byte that the rules treat apart, on both sides of the first request's end (where the
// reads ahead begin), of every stretch's end and of the request boundary inside a stretch.
TEST(ReadAhead, SpecialBytesAroundEveryStretchBoundary) {
    const std::vector<std::string> specials = {"\r",   "\n",      "\0"s,    "\x1A",    "\r\n",   "\n\r",
                                               "\r\r", "\r\0\n"s, "\r\0"s,  "\r\0\r"s, "\r\x1A", "\r\n\0"s,
                                               "\r ",  "02-1",    date_key, "\x02"};
    std::string base = typical_log(small_request + 3 * stretch_size + 100, 7);
    std::vector<std::size_t> boundaries;
    for (std::size_t boundary = small_request; boundary < base.size() - 50; boundary += small_request)
        boundaries.push_back(boundary);
    for (std::size_t boundary : boundaries) {
        for (int shift = -9; shift <= 6; ++shift) {
            for (const std::string& special : specials) {
                scan_setup setup = small_requests(base);
                setup.bytes.replace(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(boundary) + shift),
                                    special.size(), special);
                ASSERT_TRUE(read_ahead_as_byte_by_byte(setup)) << "at " << boundary << shift << " " << visible(special);
            }
        }
    }
}

TEST(ReadAhead, LineRulesAsByteByByte) {
    std::string every_line_matches;
    std::string crlf_pairs;
    while (every_line_matches.size() < 4000) every_line_matches += "CALLER 02-14-92 21:04\r\n";
    while (crlf_pairs.size() < 3000) crlf_pairs += "\r\n";
    const std::vector<std::string> all = {
        std::string(3000, '\r'),
        std::string(3000, '\n'),
        std::string(3000, '\0'),
        crlf_pairs,
        every_line_matches,
        std::string(small_request, 'A'),  // one whole request and nothing behind it
        std::string(small_request + stretch_size, 'A') + "\r\n",
        typical_log(small_request + 2 * stretch_size, 4),  // ends at the end of a stretch
        typical_log(small_request + 2 * stretch_size, 4) + "\x1A" + typical_log(2000, 5),
        "X\r\n" + std::string(2500, 'L') + " 02-14-92\r\n" + typical_log(2000, 6),  // lines across stretches
        typical_log(1500, 1) + std::string(700, '\0') + typical_log(1500, 2),
        typical_log(1500, 1) + "A\n" + typical_log(1500, 2),  // one lone LF joins two lines
    };
    for (const std::string& bytes : all)
        EXPECT_TRUE(read_ahead_as_byte_by_byte(small_requests(bytes))) << visible(bytes.substr(0, 40));
}

TEST(ReadAhead, KeysThatCannotBeProbedAndLinesReadBetweenScans) {
    std::string bytes =
        typical_log(2000, 11) + "AB\nCD\r\nX\0Y\r\nAB\n\rCD\r\n\r\nB\r\n\n\n\r"s + typical_log(2000, 12);
    for (const std::string& key : {"\r\nB"s, "X\0Y"s, ""s, "A"s, date_key}) {
        scan_setup setup = small_requests(bytes);
        setup.key = key;
        EXPECT_TRUE(read_ahead_as_byte_by_byte(setup)) << visible(key);
        setup.read_line_after_match = true;
        EXPECT_TRUE(read_ahead_as_byte_by_byte(setup)) << visible(key) << ", lines read between";
    }
}

TEST(ReadAhead, StringSpaceLimitAtTheSameLine) {
    int raised = 0;
    for (std::size_t free : {std::size_t{2000}, std::size_t{8191}, std::size_t{8200}}) {
        std::size_t edge = free / 2;
        for (std::size_t length = edge - 40; length <= edge + 40; length += 3) {
            scan_setup setup = small_requests(typical_log(5 * small_request - 2, 5) + "\r\n" +
                                              std::string(length, 'B') + "\r\n" + typical_log(1500, 6));
            setup.reserved = string_space::capacity - file_table::entry_size - free;
            raised += run(reader::byte_by_byte, setup).error == error::out_of_string_space ? 1 : 0;
            ASSERT_TRUE(read_ahead_as_byte_by_byte(setup)) << "free " << free << ", line of " << length;
        }
    }
    EXPECT_GT(raised, 10);
}

// A failure of every request in turn, by the number of the request and by its place, and a read
// that throws: raised at the request the single reader fails at, at the same step, after the same
// lines, whatever the workers met ahead of it. A failure planned by the number of a request holds
// for its first read only: there the run waits for its workers, as reading a request again would
// read it without the failure.
TEST(ReadAhead, FailuresAtEveryRequest) {
    std::string bytes = typical_log(small_request + 4 * stretch_size + 150, 13);
    std::size_t requests = bytes.size() / small_request + 2;
    for (int occurrence = 1; occurrence <= static_cast<int>(requests); ++occurrence) {
        for (failure refused : {failure::device_error, failure::sharing_violation, failure::not_ready}) {
            scan_setup setup = small_requests(bytes);
            setup.read_failure = planned_read_failure{occurrence, refused};
            EXPECT_TRUE(read_ahead_as_byte_by_byte(setup, 3, waiting_run))
                << "request " << occurrence << " " << platform::failure_name(refused);
        }
        scan_setup from_place = small_requests(bytes);
        from_place.failing_reads_from = static_cast<std::size_t>(occurrence - 1) * small_request;
        EXPECT_TRUE(read_ahead_as_byte_by_byte(from_place)) << "from request " << occurrence;
        scan_setup throwing = small_requests(bytes);
        throwing.out_of_memory_from = static_cast<std::size_t>(occurrence - 1) * small_request;
        EXPECT_TRUE(read_ahead_as_byte_by_byte(throwing)) << "throwing from request " << occurrence;
    }
}

// A scan called again after a failed request goes on where the failed request was to be, as the
// single reader does: the request is made again.
std::vector<std::string> scans_through_a_failure(const std::string& bytes, const read_ahead_settings& ahead) {
    fake_system system;
    system.files[log_path].bytes = bytes;
    string_space strings;
    text_files files{system, strings, {}};
    open_input_file(files, 1, "CALLERS.LOG");
    files.table.find(1)->request_size = small_request;
    system.fail(op::read, failure::device_error, 3);
    logging_observer observer(system);
    std::vector<std::string> results;
    std::string line;
    for (;;) {
        try {
            scan_result result = read_until_match(files, 1, date_key, line, observer, fastest_block_scanner(), ahead);
            results.push_back(std::to_string(result.lines_without_key) + (result.matched ? " " + line : " end"));
            if (!result.matched) break;
        } catch (const RunError& failed) {
            results.push_back("error " + std::to_string(failed.number));
        }
    }
    return results;
}

TEST(ReadAhead, ScanAfterAFailedRequestGoesOnWhereItWas) {
    std::string bytes = typical_log(small_request + 3 * stretch_size, 14);
    std::vector<std::string> alone = scans_through_a_failure(bytes, reading_alone);
    ASSERT_EQ(std::count(alone.begin(), alone.end(), "error 57"), 1);
    for (unsigned workers : worker_counts()) {
        read_ahead_settings ahead = with_workers(workers);
        ahead.run_takes_over = false;  // the planned failure holds for the first read only
        EXPECT_EQ(scans_through_a_failure(bytes, ahead), alone) << workers;
    }
}

// A worker held up in a read leaves its stretch to the run, which reads it itself; a slot still
// filled by it is passed over.
TEST(ReadAhead, AStretchWhoseWorkerIsHeldUpIsReadByTheRun) {
    std::string bytes = typical_log(small_request + 8 * stretch_size, 20);
    for (std::size_t stretch : {std::size_t{0}, std::size_t{2}, std::size_t{5}}) {
        for (std::size_t stretches : {std::size_t{2}, std::size_t{3}, std::size_t{6}}) {
            scan_setup setup = small_requests(bytes);
            // The second request of the stretch: the first may be read before the hold-up.
            std::size_t held_up = small_request + stretch * stretch_size + small_request;
            setup.stalled_reads_at = {held_up};
            EXPECT_TRUE(read_ahead_as_byte_by_byte(setup, stretches)) << "stretch " << stretch << " of " << stretches;
            // A failure from the held-up request on meets the run's own read of it.
            setup.failing_reads_from = held_up;
            EXPECT_TRUE(read_ahead_as_byte_by_byte(setup, stretches)) << "failing, stretch " << stretch;
        }
    }
}

// Where worker after worker is held up, the run reads alone for a while, and then the workers
// read ahead again.
TEST(ReadAhead, WorkersHeldUpOverAndOverLeaveTheRunAlone) {
    std::string bytes = typical_log(small_request + 80 * stretch_size, 21);
    scan_setup setup = small_requests(bytes);
    for (std::size_t stretch = 1; stretch <= 10; ++stretch)
        setup.stalled_reads_at.push_back(small_request + stretch * stretch_size);
    EXPECT_TRUE(read_ahead_as_byte_by_byte(setup, 4));
}

// Where the workers found the end, the run reads again when it gets there: a file that grows
// between the scans is read as the single reader reads it, to the same requests.
TEST(ReadAhead, FileThatGrowsWhileReadIsReadToItsNewEnd) {
    for (std::size_t stretches : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
        scan_setup setup = small_requests(typical_log(small_request + 2 * stretch_size + 70, 8));
        setup.after_match = [](fake_system& system, int match) {
            auto held = system.hold();
            if (match <= 4) system.files[log_path].bytes += "MORE 02-14-92\r\n" + typical_log(700, 9);
        };
        scan_record expected = run(reader::byte_by_byte, setup);
        for (bool views : {false, true})
            for (unsigned workers : worker_counts()) {
                setup.ahead = with_workers(workers, stretches);
                setup.views = views;
                scan_record grown = run(reader::line_reader, setup);
                EXPECT_TRUE(same_records(expected, grown, setup,
                                         std::to_string(workers) + " workers" + (views ? ", viewed" : "")));
                EXPECT_EQ(grown.error, 0);
                EXPECT_TRUE(grown.at_end);
            }
    }
}

// A file cut short while it is read ends where the reads found its end; the lines before are
// those of the file as it was.
TEST(ReadAhead, FileThatShrinksWhileReadEndsWithoutFailing) {
    std::string bytes = typical_log(small_request + 6 * stretch_size, 15);
    std::size_t second_match = bytes.find(date_key, bytes.find(date_key) + 1);
    for (std::size_t cut : {second_match + 100, second_match + 400, second_match + 1000}) {
        scan_setup setup = small_requests(bytes);
        setup.after_match = [cut](fake_system& system, int match) {
            auto held = system.hold();
            if (match == 2) system.files[log_path].bytes.resize(cut);
        };
        scan_record whole = run(reader::byte_by_byte, small_requests(bytes));
        for (bool views : {false, true})
            for (unsigned workers : worker_counts()) {
                setup.ahead = with_workers(workers);
                setup.views = views;
                scan_record cut_short = run(reader::line_reader, setup);
                EXPECT_EQ(cut_short.error, 0);
                EXPECT_TRUE(cut_short.at_end);
                ASSERT_GE(cut_short.calls.size(), 3u);
                ASSERT_LE(cut_short.calls.size(), whole.calls.size());
                // Every match but the last found is the whole file's; the last may be cut.
                for (std::size_t call = 0; call + 2 < cut_short.calls.size(); ++call)
                    EXPECT_EQ(cut_short.calls[call], whole.calls[call]) << workers << " workers, cut at " << cut;
                EXPECT_LE(cut_short.counted, whole.counted + 1);
            }
    }
}

// Lines of 30 bytes tagged with the version of the log and their number; every key_every-th holds
// the key, the others another date. The versions of one number differ in their tag alone.
std::string tagged_log(char version, std::size_t lines, std::size_t key_every = 1);

constexpr std::size_t tagged_line_size = 30;
constexpr long first_tagged_number = 100000;

// Whether the calls of a run over a log in versions of tagged_log are what one front-to-back read
// could give: each matched line a whole line of the version its tag names, at its number, by rising
// number, never of an earlier version than the line before it, the lines between two of them
// counted, and the last call the end. line_of gives the line of a version at an index, without its
// line end, or nothing where the version has no such line.
::testing::AssertionResult one_front_to_back_read(
    const std::vector<std::string>& calls,
    const std::function<std::optional<std::string>(char, std::size_t)>& line_of) {
    char last_version = 0;
    long last_number = first_tagged_number - 1;
    for (std::size_t call = 0; call < calls.size(); ++call) {
        const std::string& shown = calls[call];
        std::size_t space = shown.find(' ');
        if (space == std::string::npos) return ::testing::AssertionFailure() << "call " << call << ": " << shown;
        if (call + 1 == calls.size()) {
            if (shown.substr(space) != " end") return ::testing::AssertionFailure() << "no end: " << shown;
            break;
        }
        if (shown.compare(space, 9, " matched ") != 0)
            return ::testing::AssertionFailure() << "call " << call << ": " << shown;
        std::string line = shown.substr(space + 9);
        if (line.size() != tagged_line_size - 2 || line[1] != ' ')
            return ::testing::AssertionFailure() << "not a whole line: " << shown;
        long number = std::stol(line.substr(2, line.find(' ', 2) - 2));
        auto index = static_cast<std::size_t>(number - first_tagged_number);
        if (number < first_tagged_number || line_of(line[0], index) != line)
            return ::testing::AssertionFailure() << "not a line of its version: " << shown;
        if (number <= last_number || line[0] < last_version)
            return ::testing::AssertionFailure() << "after " << last_version << " " << last_number << ": " << shown;
        if (std::stol(shown.substr(0, space)) != number - last_number - 1)
            return ::testing::AssertionFailure() << "after " << last_number << ", lines counted: " << shown;
        last_version = line[0];
        last_number = number;
    }
    return ::testing::AssertionSuccess();
}

// A log viewed while it is cut short, cut to nothing or rewritten in place (shorter, as long, or
// longer) after a match: the run ends normally, and its lines are what one front-to-back read
// could give, each a whole line of the old version or of the new one, by rising number, never
// an old one after a new one.
TEST(ReadAhead, AViewedLogCutOrRewrittenGivesWhatOneFrontToBackReadGives) {
    constexpr std::size_t line_size = tagged_line_size;
    constexpr std::size_t lines = (small_request + 8 * stretch_size) / line_size;
    const std::string old_version = tagged_log('A', lines);
    struct change {
        const char* what;
        std::string bytes;
    };
    const std::vector<change> changes = {
        {"cut to nothing", ""},
        {"cut short", old_version.substr(0, 40 * line_size + 7)},
        {"rewritten shorter", tagged_log('B', lines / 2)},
        {"rewritten", tagged_log('B', lines)},
        {"rewritten longer", tagged_log('B', 2 * lines)},
    };
    for (const change& each : changes) {
        for (int at_match : {1, 12, 45}) {
            for (unsigned workers : worker_counts()) {
                scan_setup setup = small_requests(old_version);
                setup.ahead = with_workers(workers);
                setup.views = true;
                setup.after_match = [&](fake_system& system, int match) {
                    auto held = system.hold();
                    if (match == at_match) system.files[log_path].bytes = each.bytes;
                };
                scan_record record = run(reader::line_reader, setup);
                std::string at = std::string(each.what) + " after match " + std::to_string(at_match) + ", " +
                                 std::to_string(workers) + " workers";
                ASSERT_EQ(record.error, 0) << at;
                ASSERT_TRUE(record.at_end) << at;
                ASSERT_GE(record.calls.size(), static_cast<std::size_t>(at_match)) << at;
                // By the twelfth line the run has taken a stretch, shown in a view.
                if (at_match >= 12) {
                    ASSERT_TRUE(record.viewed) << at;
                }
                ASSERT_TRUE(one_front_to_back_read(record.calls,
                                                   [&](char version, std::size_t index) -> std::optional<std::string> {
                                                       const std::string& bytes =
                                                           version == 'A' ? old_version : each.bytes;
                                                       if ((index + 1) * line_size > bytes.size()) return std::nullopt;
                                                       return bytes.substr(index * line_size, line_size - 2);
                                                   }))
                    << at;
            }
        }
    }
}

// The changes of a log on disk that its writer makes while the log is read, at moments that vary:
// cut short or to nothing, grown by lines of its latest version (where it was cut within a line,
// the line is completed), or rewritten in place as a new version, the tags written from the last
// line to the first. However a front-to-back read meets them, each line it gives is a whole line
// of one version, and no line of an earlier version follows one of a later.
class changing_log {
public:
    static constexpr std::size_t key_every = 97;
    static constexpr std::size_t most_lines = 880000;  // 25 MiB

    changing_log(const std::string& path, std::size_t lines) : first_(first_version()) {
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(descriptor_, 0);
        grow_to(lines * tagged_line_size);
    }
    ~changing_log() {
        stop();
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    changing_log(const changing_log&) = delete;
    changing_log& operator=(const changing_log&) = delete;

    // The line of a version at an index, without its line end.
    std::optional<std::string> line_of(char tag, std::size_t index) const {
        if (tag < 'A' || tag > last_version || index >= most_lines) return std::nullopt;
        return tag + first_.substr(index * tagged_line_size + 1, tagged_line_size - 3);
    }

    // Changes the log from another thread, from a moment of the first few of the run's on, a
    // change every moment or two, until stop.
    void start_changing(unsigned seed) {
        writer_ = std::thread([this, seed] {
            std::mt19937 random(seed);
            pause(random, 4000);
            while (!stopping_.load()) {
                change(random);
                pause(random, 2000);
            }
        });
    }
    void stop() {
        stopping_.store(true);
        if (writer_.joinable()) writer_.join();
    }

private:
    static constexpr char last_version = 'Z';

    static const std::string& first_version() {
        static const std::string bytes = tagged_log('A', most_lines, key_every);
        return bytes;
    }

    void pause(std::mt19937& random, unsigned most_microseconds) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % most_microseconds);
        while (!stopping_.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }

    void change(std::mt19937& random) {
        const std::size_t whole = most_lines * tagged_line_size;
        switch (random() % 6) {
        case 0: cut_to(0); break;
        case 1: cut_to(random() % (size_ + 1)); break;
        case 2: rewrite(); break;
        case 3: grow_to(std::min(whole, size_ + random() % (whole / 4))); break;
        default: grow_to(std::min(whole, size_ + random() % (whole / 2) + 1)); break;
        }
    }

    void cut_to(std::size_t size) {
        ASSERT_EQ(::ftruncate(descriptor_, static_cast<off_t>(size)), 0);
        size_ = size;
    }

    // The bytes of the latest version from the end on.
    void grow_to(std::size_t size) {
        constexpr std::size_t piece = std::size_t{1} << 20;
        std::string bytes;
        for (std::size_t at = size_; at < size;) {
            bytes.assign(first_, at, std::min(piece, size - at));
            for (std::size_t tag = (at + tagged_line_size - 1) / tagged_line_size * tagged_line_size;
                 tag < at + bytes.size(); tag += tagged_line_size)
                bytes[tag - at] = tag_;
            ssize_t written = ::pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(at));
            ASSERT_GT(written, 0);
            at += static_cast<std::size_t>(written);
        }
        size_ = std::max(size_, size);
    }

    // The next version, its tags stored from the last line to the first, one byte each, so that a
    // read that meets the new tag at a line meets it at every line after it.
    void rewrite() {
        if (size_ == 0 || tag_ == last_version) return;
        ++tag_;
        void* shown = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0);
        ASSERT_NE(shown, MAP_FAILED);
        auto* bytes = static_cast<char*>(shown);
        for (std::size_t line = (size_ - 1) / tagged_line_size + 1; line-- > 0;)
            __atomic_store_n(bytes + line * tagged_line_size, tag_, __ATOMIC_RELEASE);
        ::munmap(shown, size_);
    }

    const std::string& first_;  ///< the first version; the others differ in their tags
    int descriptor_ = -1;
    std::size_t size_ = 0;
    char tag_ = 'A';
    std::atomic<bool> stopping_{false};
    std::thread writer_;
};

// Why the views of a log on disk cannot be read ahead here, if they cannot.
std::optional<std::string> why_views_on_disk_are_not_tested() {
    if (!testing::program_emulator().empty())
        return "the user-mode emulator does not hand a touch past a viewed file's end to the program";
    return std::nullopt;
}

// Reads ahead of a log on disk in views, from its first request on, with no stop for matches.
read_ahead_settings viewed_on_disk(unsigned workers, std::size_t requests) {
    return {.workers = workers,
            .requests_per_stretch = requests,
            .least_size = 0,
            .least_bytes_per_match = 0,
            .most_workers_for_views = UINT_MAX};
}

// Takes no note of where the run stands.
class unheard_observer final : public read_observer {
public:
    void at(read_step) override {}
    void before_request(platform::read_latency) override {}
};

// A log on disk viewed by the reads ahead while its writer cuts it short, cuts it to nothing,
// rewrites it in place and lets it grow, at moments that vary: no scan reads outside its bytes,
// the run ends normally, and its lines are what one front-to-back read could give.
TEST(ReadAhead, AViewedLogOnDiskChangedWhileReadGivesWhatOneFrontToBackReadGives) {
    if (std::optional<std::string> why = why_views_on_disk_are_not_tested()) GTEST_SKIP() << *why;
    testing::temporary_directory directory;
    const std::string path = (directory.path() / "CALLERS.LOG").string();
    platform::posix_system system;
    for (unsigned round = 0; round < 6; ++round) {
        for (unsigned workers = 1; workers <= 3; ++workers) {
            const std::string at = "round " + std::to_string(round) + ", " + std::to_string(workers) + " workers";
            changing_log log(path, changing_log::most_lines * 3 / 5);
            string_space strings;
            text_files files{system, strings, {}};
            open_input_file(files, 1, path);
            // Stretches of one request, and of two, whose second the run reads without taking a
            // stretch.
            read_ahead_settings settings = viewed_on_disk(workers, 1 + round % 2);
            unheard_observer observer;
            std::vector<std::string> calls;
            std::string line;
            int error = 0;
            try {
                for (;;) {
                    scan_result result =
                        read_until_match(files, 1, date_key, line, observer, fastest_block_scanner(), settings);
                    calls.push_back(std::to_string(result.lines_without_key) +
                                    (result.matched ? " matched " + visible(line) : " end"));
                    if (!result.matched) break;
                    // The writer starts once the first request has come back whole and the reads
                    // ahead have begun, however slowly the run comes to its first match.
                    if (calls.size() == 1) log.start_changing(round * 16 + workers);
                }
            } catch (const RunError& failed) {
                error = failed.number;
            }
            log.stop();
            open_file& entry = *files.table.find(1);
            const auto* state = static_cast<const reading_state*>(entry.reader.get());
            EXPECT_TRUE(state != nullptr && state->ahead != nullptr && state->ahead->views_stretches()) << at;
            entry.reader.reset();
            ASSERT_EQ(error, 0) << at;
            EXPECT_TRUE(one_front_to_back_read(calls, [&](char tag, std::size_t index) {
                return log.line_of(tag, index);
            })) << at;
        }
    }
}

// A log on disk rewritten in place while the run stands at a match, its new version holding the
// key in every line (the lines of the old version that hold it stay as they were, so that a line
// whose first bytes the run had read before the rewrite is a line of either version): once the
// run has given a line of the new version, it gives every line after it as a match, and never
// takes a count of the old version's lines, whether in the request or the stretch where it stands
// or in the next one.
TEST(ReadAhead, AViewedLogOnDiskRewrittenAtAMatchGivesTheNewLinesFromThereOn) {
    if (std::optional<std::string> why = why_views_on_disk_are_not_tested()) GTEST_SKIP() << *why;
    constexpr std::size_t lines = 280000;  // 8 MiB
    constexpr std::size_t new_lines_looked_at = 10000;
    const std::string old_version = tagged_log('A', lines, changing_log::key_every);
    const std::string new_version = tagged_log('A', lines);
    // A matched line is a line of the new version, which holds every line of the old one that
    // holds the key.
    auto line_of = [&](char tag, std::size_t index) -> std::optional<std::string> {
        if (index >= lines || tag != 'A') return std::nullopt;
        return new_version.substr(index * tagged_line_size, tagged_line_size - 2);
    };
    testing::temporary_directory directory;
    const std::string path = (directory.path() / "CALLERS.LOG").string();
    platform::posix_system system;
    for (int at_match : {3, 40, 130, 400})
        for (std::size_t requests : {std::size_t{1}, std::size_t{2}})
            for (unsigned workers = 1; workers <= 3; ++workers) {
                const std::string at = "after match " + std::to_string(at_match) + ", " + std::to_string(requests) +
                                       " requests a stretch, " + std::to_string(workers) + " workers";
                directory.write("CALLERS.LOG", old_version);
                string_space strings;
                text_files files{system, strings, {}};
                open_input_file(files, 1, path);
                read_ahead_settings settings = viewed_on_disk(workers, requests);
                unheard_observer observer;
                std::vector<std::string> calls;
                std::string line;
                std::size_t new_lines = 0;
                while (new_lines < new_lines_looked_at) {
                    scan_result result =
                        read_until_match(files, 1, date_key, line, observer, fastest_block_scanner(), settings);
                    calls.push_back(std::to_string(result.lines_without_key) +
                                    (result.matched ? " matched " + visible(line) : " end"));
                    ASSERT_TRUE(result.matched) << at;
                    std::size_t index = static_cast<std::size_t>(std::stol(line.substr(2, 6)) - first_tagged_number);
                    // The lines counted before the first line of the new version were read before the
                    // rewrite.
                    if (new_lines > 0) {
                        ASSERT_EQ(result.lines_without_key, 0u) << at << ": " << calls.back();
                    }
                    if (new_lines > 0 || index % changing_log::key_every != changing_log::key_every - 1) ++new_lines;
                    if (calls.size() == static_cast<std::size_t>(at_match)) {
                        int descriptor = ::open(path.c_str(), O_WRONLY);
                        ASSERT_GE(descriptor, 0);
                        ASSERT_EQ(::pwrite(descriptor, new_version.data(), new_version.size(), 0),
                                  static_cast<ssize_t>(new_version.size()));
                        ::close(descriptor);
                    }
                }
                open_file& entry = *files.table.find(1);
                const auto* state = static_cast<const reading_state*>(entry.reader.get());
                EXPECT_TRUE(state != nullptr && state->ahead != nullptr && state->ahead->views_stretches()) << at;
                entry.reader.reset();
                calls.push_back("0 end");
                EXPECT_TRUE(one_front_to_back_read(calls, line_of)) << at;
            }
}

// Where a view meets the end of a file cut short (the fake's views show zeros there, and count a
// fault at every look at the count), the run reads those bytes itself: a log that is whole when read gives the oracle's
// lines.
TEST(ReadAhead, AViewThatFaultsIsReadByTheRun) {
    std::string bytes = typical_log(small_request + 6 * stretch_size, 21);
    for (std::size_t from :
         {small_request + 10, small_request + stretch_size + 299, small_request + 4 * stretch_size + 1}) {
        scan_setup setup = small_requests(bytes);
        setup.views = true;
        setup.views_fault_from = from;
        scan_record expected = run(reader::byte_by_byte, setup);
        for (unsigned workers : worker_counts()) {
            setup.ahead = with_workers(workers);
            EXPECT_TRUE(same_records(expected, run(reader::line_reader, setup), setup,
                                     std::to_string(workers) + " workers, faults from " + std::to_string(from)));
        }
    }
}

std::string tagged_log(char version, std::size_t lines, std::size_t key_every) {
    std::string log;
    log.reserve(lines * tagged_line_size);
    for (std::size_t number = 0; number < lines; ++number) {
        std::string line = std::string(1, version) + " " + std::to_string(first_tagged_number + number) + " " +
                           (number % key_every == key_every - 1 ? date_key : "02-15-92");
        line.resize(tagged_line_size - 2, '.');
        log += line + "\r\n";
    }
    return log;
}

// A log rewritten in place while it is read, a worker held up on a stretch: the run reads that
// stretch itself, after the rewrite, and the stretches read ahead before it are not used after
// it. What the run gives is what one front-to-back read gives: the old version's lines up to the
// place of the rewrite, the new one's from there on.
TEST(ReadAhead, ALogRewrittenInPlaceGivesWhatOneReadFromFrontToBackGives) {
    constexpr std::size_t line_size = 30;
    constexpr std::size_t lines = (small_request + 8 * stretch_size) / line_size;
    constexpr std::size_t rewrite_at = small_request + 2 * stretch_size;  // stretch 2
    const std::string old_version = tagged_log('A', lines);
    const std::string new_version = tagged_log('B', lines);
    for (unsigned workers : worker_counts()) {
        scan_setup setup = small_requests(old_version);
        setup.ahead = with_workers(workers);
        setup.stalled_reads_at = {rewrite_at};
        setup.after_match = [&, first = true](fake_system& system, int match) mutable {
            if (first) system.rewrite_before_read_at(rewrite_at, log_path, new_version);
            first = false;
            // Among the lines of stretch 1, until another worker has read stretch 3 ahead of the
            // rewrite (with one worker, none can).
            if (workers < 2 || static_cast<std::size_t>(match) != (small_request + stretch_size) / line_size + 5)
                return;
            const std::string read_of_stretch_3 = "read_at " + log_path + " " +
                                                  std::to_string(rewrite_at + stretch_size) + " " +
                                                  std::to_string(small_request);
            for (int wait = 0; wait < 2000; ++wait) {
                {
                    auto held = system.hold();
                    if (std::find(system.log.begin(), system.log.end(), read_of_stretch_3) != system.log.end()) return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        scan_record record = run(reader::line_reader, setup);
        ASSERT_EQ(record.error, 0) << workers << " workers";
        ASSERT_EQ(record.calls.size(), lines + 1) << workers << " workers";
        for (std::size_t number = 0; number < lines; ++number) {
            char version = number * line_size < rewrite_at ? 'A' : 'B';
            std::string line = (version == 'A' ? old_version : new_version).substr(number * line_size, line_size - 2);
            ASSERT_EQ(record.calls[number], "0 matched " + line) << workers << " workers, line " << number;
        }
    }
}

// However far the workers get, they read no more than the stretches they may hold and the one
// the run reads.
TEST(ReadAhead, ReadsNoFurtherAheadThanItsStretches) {
    for (std::size_t stretches : {std::size_t{1}, std::size_t{2}, std::size_t{4}}) {
        for (unsigned workers : worker_counts()) {
            scan_setup setup = small_requests("FIRST 02-14-92\r\n" + typical_log(40 * stretch_size, 16));
            setup.ahead = with_workers(workers, stretches);
            std::size_t read_ahead_before = 0;
            setup.after_match = [&](fake_system& system, int match) {
                if (match != 1) return;
                // Let the workers fill what they may before counting their reads.
                for (int wait = 0; wait < 200; ++wait) {
                    {
                        auto held = system.hold();
                        read_ahead_before = static_cast<std::size_t>(system.calls[op::read_at]);
                    }
                    std::this_thread::yield();
                }
            };
            scan_record record = run(reader::line_reader, setup);
            EXPECT_TRUE(record.read_ahead);
            EXPECT_LE(read_ahead_before, stretches * requests_per_stretch) << workers << " workers";
        }
    }
}

// The counts of clean lines, made on the run's own thread or on others.
std::thread::id run_thread;
std::atomic<int> counts_on_the_run_thread{0};
std::atomic<int> counts_on_other_threads{0};

clean_lines count_and_note(const unsigned char* data, std::size_t from, std::size_t end, const key_probe& probe) {
    ++(std::this_thread::get_id() == run_thread ? counts_on_the_run_thread : counts_on_other_threads);
    return fastest_block_scanner().count_clean_lines(data, from, end, probe);
}

// Where the workers have read and counted every stretch before the run comes to it, the run takes
// their counts and counts next to nothing itself.
TEST(ReadAhead, TheRunTakesTheCountsMadeAhead) {
    const block_scanner noting{"noting", count_and_note, fastest_block_scanner().find_line_byte,
                               fastest_block_scanner().find_key};
    constexpr std::size_t request = 4096;
    constexpr std::size_t requests = 100;
    scan_setup setup;
    setup.bytes = "FIRST 02-14-92\r\n" + typical_log(requests * request, 18, "12-31-92");
    setup.request_size = request;
    setup.blocks = &noting;
    setup.ahead = read_ahead_settings{
        .workers = 2u, .requests_per_stretch = 2, .stretches = requests, .least_size = 0, .least_bytes_per_match = 0};
    setup.after_match = [](fake_system& system, int) {
        // Until the workers have read the whole log (when there are reads ahead).
        for (;;) {
            auto held = system.hold();
            if (system.calls[op::duplicate] == 0 || system.calls[op::read_at] >= static_cast<int>(requests)) return;
            held.unlock();
            std::this_thread::yield();
        }
    };
    run_thread = std::this_thread::get_id();
    counts_on_the_run_thread = 0;
    counts_on_other_threads = 0;
    scan_record expected = run(reader::byte_by_byte, setup);
    EXPECT_TRUE(same_records(expected, run(reader::line_reader, setup), setup, "counts made ahead"));
    EXPECT_GE(counts_on_other_threads, static_cast<int>(requests) / 2);
    EXPECT_LE(counts_on_the_run_thread, 10);
}

// Counts the requests it is told of.
class request_count final : public read_observer {
public:
    void at(read_step) override {}
    void before_request(platform::read_latency) override { ++requests; }
    int requests = 0;
};

// Where most lines hold the key, the workers stop after 16 requests and the run reads on alone,
// through the same lines as the oracle; where few do, they read on, or start again.
TEST(ReadAhead, WorkersStopWhereMostLinesHoldTheKey) {
    std::string dense;
    while (dense.size() < 40 * small_request) dense += "CALLER 02-14-92 21:04\r\n";
    // One line in 6000 bytes holds the key: fewer than one in 4096.
    std::string sparse;
    while (sparse.size() < 60 * small_request) sparse += typical_log(6000, 19, "12-31-92") + "\r\nMATCH 02-14-92\r\n";
    struct stop_case {
        const char* name;
        std::string bytes;
        std::vector<bool> alone;  ///< whether the run read alone, at each change seen past request 20
    };
    const std::vector<stop_case> cases = {
        {"dense", dense + dense, {true}},
        {"sparse", sparse, {false}},
        {"dense, then sparse", dense + sparse, {true, false}},
    };
    for (const stop_case& each : cases) {
        scan_setup setup = small_requests(each.bytes);
        setup.ahead = with_workers(2);
        setup.ahead.least_bytes_per_match = 4096;
        EXPECT_TRUE(read_ahead_as_byte_by_byte(setup)) << each.name;
        // Workers held up would leave the run alone too: here it waits for them.
        setup.ahead.run_takes_over = false;

        fake_system system;
        system.files[log_path].bytes = each.bytes;
        string_space strings;
        text_files files{system, strings, {}};
        open_input_file(files, 1, "CALLERS.LOG");
        open_file& entry = *files.table.find(1);
        entry.request_size = small_request;
        request_count observer;
        std::string line;
        std::vector<bool> alone;
        while (read_until_match(files, 1, date_key, line, observer, fastest_block_scanner(), setup.ahead).matched) {
            auto& state = *static_cast<reading_state*>(entry.reader.get());
            bool now = state.ahead->reads_alone();
            // The end of the log makes the run read alone too.
            if (observer.requests > 20 && observer.requests < static_cast<int>(each.bytes.size() / small_request) &&
                (alone.empty() || alone.back() != now))
                alone.push_back(now);
        }
        EXPECT_EQ(alone, each.alone) << each.name;
    }
}

TEST(ReadAhead, WorkersForTheProcessorsAndTheSize) {
    constexpr std::uint64_t mebibyte = std::uint64_t{1024} * 1024;
    struct row {
        unsigned processors;
        std::uint64_t size;
        unsigned workers;
    };
    for (const row& each : {row{1, 1024 * mebibyte, 0}, row{2, 1024 * mebibyte, 1}, row{4, 16 * mebibyte, 3},
                            row{15, 16 * mebibyte, 4}, row{15, 18 * mebibyte, 4}, row{15, 5 * mebibyte, 1},
                            row{15, 1024 * mebibyte, 8}, row{9, 1024 * mebibyte, 8}, row{6, 1024 * mebibyte, 5}}) {
        EXPECT_EQ(machine_workers(each.processors, each.size), each.workers) << each.processors << " " << each.size;
    }
}

TEST(ReadAhead, ThroughTheRunWithTheMachinesWorkers) {
    scan_setup setup;
    setup.bytes = typical_log(9 * caller_log_request_size + 5000, 10);
    setup.through_read_until_match = true;
    setup.ahead.workers.reset();  // the machine's
    setup.ahead.least_size = 0;
    scan_record expected = run(reader::byte_by_byte, setup);
    scan_record got = run(reader::line_reader, setup);
    EXPECT_TRUE(same_records(expected, got, setup, "the machine's workers"));
    // The fake's four processors: three workers.
    EXPECT_TRUE(got.read_ahead);
    // The requests are those of the single reader, 256 KiB each, at the same places.
    fake_system system;
    system.files[log_path].bytes = setup.bytes;
    string_space strings;
    text_files files{system, strings, {}};
    open_input_file(files, 1, "CALLERS.LOG");
    logging_observer observer(system);
    std::string line;
    read_ahead_settings two{.workers = 2u, .least_size = 0};
    while (read_until_match(files, 1, date_key, line, observer, fastest_block_scanner(), two).matched) {}
    files.table.find(1)->reader.reset();
    EXPECT_EQ(system.calls[op::read], 1);
    EXPECT_EQ(system.calls[op::file_size], 1);
    EXPECT_EQ(system.calls[op::duplicate], 1);
    EXPECT_EQ(system.largest_read, caller_log_request_size);
    for (const testing::call_record& call : system.records) {
        // Every request but the one at the end is at a multiple of the request size.
        if (call.operation == op::read_at && call.position != setup.bytes.size()) {
            EXPECT_EQ(call.position % caller_log_request_size, 0u);
        }
    }
}

TEST(ReadAhead, RefusedRequestsThroughTheRun) {
    for (int occurrence : {1, 2, 3, 5, 10, 11}) {
        scan_setup setup;
        setup.bytes = typical_log(10 * caller_log_request_size, 10);
        setup.bytes.replace(setup.bytes.size() - 2, 2, "\r\n");  // the last request finds the end at a line start
        setup.through_read_until_match = true;
        setup.ahead = read_ahead_settings{.workers = 3u, .least_size = 0};
        setup.ahead.run_takes_over = false;  // the planned failure holds for the first read only
        setup.read_failure = planned_read_failure{occurrence, failure::device_error};
        scan_record expected = run(reader::byte_by_byte, setup);
        EXPECT_NE(expected.error, 0);
        EXPECT_TRUE(
            same_records(expected, run(reader::line_reader, setup), setup, "request " + std::to_string(occurrence)));
    }
}

// Pipes, FIFOs and devices, a log of one request and one without a second handle are read by the
// single reader.
TEST(ReadAhead, OnlyALargeRegularFileIsReadAhead) {
    std::string large = typical_log(4 * small_request, 17);
    struct read_case {
        const char* name;
        std::string bytes;
        bool pipe = false;
        bool character_device = false;
        bool no_second_handle = false;
        bool no_size = false;
        std::uint64_t least_size = 0;
        bool read_ahead = false;
    };
    const std::vector<read_case> cases = {
        {"a regular file", large, false, false, false, false, 0, true},
        {"a regular file of the least size", large, false, false, false, false, large.size(), true},
        {"a smaller regular file", large, false, false, false, false, large.size() + 1},
        {"a pipe", large, true},
        {"a character device", large, false, true},
        {"no second handle", large, false, false, true},
        {"no size", large, false, false, false, true},
        {"one request: it comes back full", large.substr(0, small_request), false, false, false, false, 0, true},
        {"less than a request", large.substr(0, small_request - 1)},
    };
    for (const read_case& each : cases) {
        fake_system system;
        system.files[log_path].bytes = each.bytes;
        system.files[log_path].pipe = each.pipe;
        system.files[log_path].character_device = each.character_device;
        if (each.no_second_handle) system.fail(op::duplicate, failure::too_many_files);
        if (each.no_size) system.fail(op::file_size, failure::device_error);
        string_space strings;
        text_files files{system, strings, {}};
        open_input_file(files, 1, "CALLERS.LOG");
        if (!each.character_device) files.table.find(1)->request_size = small_request;
        logging_observer observer(system);
        std::string line;
        read_ahead_settings two = with_workers(2);
        two.least_size = each.least_size;
        while (read_until_match(files, 1, date_key, line, observer, fastest_block_scanner(), two).matched) {}
        EXPECT_EQ(reads_ahead(*files.table.find(1)), each.read_ahead) << each.name;
        files.table.find(1)->reader.reset();
        EXPECT_EQ(system.calls[op::read_at] > 0, each.read_ahead) << each.name;
        EXPECT_EQ(system.open_handles(), 1u) << each.name;
    }
}

}  // namespace
}  // namespace tovik::textio
