// SPDX-License-Identifier: MIT
// The reads made ahead of the run against the line rules read one byte at a time (see
// reading_comparison.h), with every number of workers from none to eight: the lines, counts,
// ends, RunErrors and the step before each request the run takes must be those of the single
// reader, whatever the workers have read and counted ahead and in whichever order.

#include "textio/callerlog/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "support/process.h"
#include "textio/callerlog/reading_comparison.h"

namespace tovik::textio {
namespace {

using namespace std::string_literals;
using namespace comparison;
using platform::failure;
using testing::fake_system;
using testing::op;

// Small requests, so that an input of a few KiB crosses many of them.
constexpr std::size_t small_request = 300;

// None to eight; under the emulator of a cross build none, one, two and eight only: the user-mode
// emulator makes every thread's start slow and keeps memory of every thread that ended, and the
// tests here start tens of thousands.
std::vector<unsigned> worker_counts() {
    std::vector<unsigned> counts;
    for (unsigned workers = 0; workers <= 8; ++workers)
        if (testing::program_emulator().empty() || workers <= 2 || workers == 8) counts.push_back(workers);
    return counts;
}

// The setup's run read ahead with every number of workers against the oracle's run. The requests
// of read_line's calls of its own are heard by no observer, and are not compared.
::testing::AssertionResult read_ahead_as_byte_by_byte(scan_setup setup) {
    scan_record expected = run(reader::byte_by_byte, setup);
    if (setup.read_line_after_match) expected.requests.clear();
    for (unsigned workers : worker_counts()) {
        setup.workers = workers;
        scan_record got = run(reader::line_reader, setup);
        if (setup.read_line_after_match) got.requests.clear();
        ::testing::AssertionResult same = same_records(expected, got, setup, std::to_string(workers) + " workers");
        if (!same) return same;
        if (got.read_ahead != (workers > 0))
            return ::testing::AssertionFailure()
                   << "read ahead " << got.read_ahead << " with " << workers << " workers";
    }
    return ::testing::AssertionSuccess();
}

// Requests of 300 bytes.
scan_setup small_requests(std::string bytes) {
    scan_setup setup;
    setup.bytes = std::move(bytes);
    setup.request_size = small_request;
    return setup;
}

// Every byte that the rules treat apart, on both sides of every request's end: the first (where
// the reads ahead begin) and those read by the workers.
TEST(ReadAhead, SpecialBytesAroundEveryStretchBoundary) {
    const std::vector<std::string> specials = {"\r",   "\n",      "\0"s,    "\x1A",    "\r\n",   "\n\r",
                                               "\r\r", "\r\0\n"s, "\r\0"s,  "\r\0\r"s, "\r\x1A", "\r\n\0"s,
                                               "\r ",  "02-1",    date_key, "\x02"};
    std::string base = typical_log(5 * small_request + 100, 7);
    for (std::size_t boundary = small_request; boundary < base.size() - 50; boundary += small_request) {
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
    std::string lf_log;
    for (char byte : typical_log(70000, 7)) {
        if (byte != '\r') lf_log += byte;
    }
    const std::vector<std::string> all = {
        std::string(3000, '\r'),
        std::string(3000, '\n'),
        std::string(3000, '\0'),
        crlf_pairs,
        every_line_matches,
        std::string(small_request, 'A'),  // one whole request and nothing behind it
        std::string(3 * small_request, 'A') + "\r\n",
        typical_log(5 * small_request, 4),  // ends at the end of a request
        typical_log(5 * small_request, 4) + "\x1A" + typical_log(2000, 5),
        "X\r\n" + std::string(2500, 'L') + " 02-14-92\r\n" + typical_log(2000, 6),  // lines across requests
        typical_log(1500, 1) + std::string(700, '\0') + typical_log(1500, 2),
        typical_log(1500, 1) + "A\n" + typical_log(1500, 2),        // one lone LF joins two lines
        lf_log + "LONE\rCR 02-14-92\nCR LF 02-14-92\r\n" + lf_log,  // LF line ends, CRs after 64 KiB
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

// A failure from every request on in turn, and a read that throws: raised at the request the
// single reader fails at, at the same step, after the same lines, whatever the workers met ahead
// of it.
TEST(ReadAhead, FailuresAtEveryRequest) {
    std::string bytes = typical_log(9 * small_request + 150, 13);
    std::size_t requests = bytes.size() / small_request + 2;
    for (std::size_t request = 0; request < requests; ++request) {
        scan_setup from_place = small_requests(bytes);
        from_place.failing_reads_from = request * small_request;
        EXPECT_TRUE(read_ahead_as_byte_by_byte(from_place)) << "from request " << request;
        scan_setup throwing = small_requests(bytes);
        throwing.out_of_memory_from = request * small_request;
        EXPECT_TRUE(read_ahead_as_byte_by_byte(throwing)) << "throwing from request " << request;
    }
}

// A scan called again after a failed request goes on where the failed request was to be, as the
// single reader does: the request is made again.
std::vector<std::string> scans_through_a_failure(const std::string& bytes, unsigned workers) {
    fake_system system;
    system.files[log_path].bytes = bytes;
    system.failing_reads_from = 3 * small_request;
    string_space strings;
    text_files files{system, strings, {}};
    open_input_file(files, 1, "CALLERS.LOG", {.workers = workers, .request_size = small_request, .blocks = nullptr});
    logging_observer observer(system);
    std::vector<std::string> results;
    std::string line;
    for (;;) {
        try {
            scan_result result = read_until_match(files, 1, date_key, line, observer);
            results.push_back(std::to_string(result.lines_without_key) + (result.matched ? " " + line : " end"));
            if (!result.matched) break;
        } catch (const RunError& failed) {
            results.push_back("error " + std::to_string(failed.number));
            auto held = system.hold();
            system.failing_reads_from.reset();
        }
    }
    return results;
}

TEST(ReadAhead, ScanAfterAFailedRequestGoesOnWhereItWas) {
    std::string bytes = typical_log(7 * small_request, 14);
    std::vector<std::string> alone = scans_through_a_failure(bytes, 0);
    ASSERT_EQ(std::count(alone.begin(), alone.end(), "error 57"), 1);
    for (unsigned workers : worker_counts()) EXPECT_EQ(scans_through_a_failure(bytes, workers), alone) << workers;
}

// A worker held up in a read leaves its request to the run, which reads it itself; a slot still
// filled by it is passed over.
TEST(ReadAhead, ARequestWhoseWorkerIsHeldUpIsReadByTheRun) {
    std::string bytes = typical_log(20 * small_request, 20);
    for (std::size_t request : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{11}}) {
        scan_setup setup = small_requests(bytes);
        std::size_t held_up = request * small_request;
        setup.stalled_reads_at = {held_up};
        EXPECT_TRUE(read_ahead_as_byte_by_byte(setup)) << "request " << request;
        // A failure from the held-up request on meets the run's own read of it.
        setup.failing_reads_from = held_up;
        EXPECT_TRUE(read_ahead_as_byte_by_byte(setup)) << "failing, request " << request;
    }
}

// Worker after worker held up: the run reads each of their requests itself, and takes the others.
TEST(ReadAhead, WorkersHeldUpOverAndOver) {
    scan_setup setup = small_requests(typical_log(80 * small_request, 21));
    for (std::size_t request = 1; request <= 30; request += 3)
        setup.stalled_reads_at.push_back(request * small_request);
    EXPECT_TRUE(read_ahead_as_byte_by_byte(setup));
}

// Where the workers found the end, the run reads again when it gets there: a file that grows
// between the scans is read as the single reader reads it, to the same requests.
TEST(ReadAhead, FileThatGrowsWhileReadIsReadToItsNewEnd) {
    scan_setup setup = small_requests(typical_log(5 * small_request + 70, 8));
    setup.after_match = [](fake_system& system, int match) {
        auto held = system.hold();
        if (match <= 4) system.files[log_path].bytes += "MORE 02-14-92\r\n" + typical_log(700, 9);
    };
    scan_record expected = run(reader::byte_by_byte, setup);
    for (unsigned workers : worker_counts()) {
        setup.workers = workers;
        scan_record grown = run(reader::line_reader, setup);
        EXPECT_TRUE(same_records(expected, grown, setup, std::to_string(workers) + " workers"));
        EXPECT_EQ(grown.error, 0);
        EXPECT_TRUE(grown.at_end);
    }
}

// A file cut short while it is read ends where the reads found its end; the lines before are
// those of the file as it was.
TEST(ReadAhead, FileThatShrinksWhileReadEndsWithoutFailing) {
    std::string bytes = typical_log(13 * small_request, 15);
    std::size_t second_match = bytes.find(date_key, bytes.find(date_key) + 1);
    for (std::size_t cut : {second_match + 100, second_match + 400, second_match + 1000}) {
        scan_setup setup = small_requests(bytes);
        setup.after_match = [cut](fake_system& system, int match) {
            auto held = system.hold();
            if (match == 2) system.files[log_path].bytes.resize(cut);
        };
        scan_record whole = run(reader::byte_by_byte, small_requests(bytes));
        for (unsigned workers : worker_counts()) {
            setup.workers = workers;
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
constexpr std::size_t tagged_line_size = 30;
constexpr long first_tagged_number = 100000;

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

// A log rewritten in place while it is read, a worker held up on a request: the run reads that
// request itself, after the rewrite, and the requests read ahead before it are not used after
// it. What the run gives is what one front-to-back read gives: the old version's lines up to a
// place no later than the rewrite's (the run may read a request ahead of the one it wants, and
// the rewrite comes with that read), the new one's from there on.
TEST(ReadAhead, ALogRewrittenInPlaceGivesWhatOneReadFromFrontToBackGives) {
    constexpr std::size_t line_size = tagged_line_size;
    constexpr std::size_t lines = 12 * small_request / line_size;
    constexpr std::size_t rewrite_at = 5 * small_request;
    const std::string old_version = tagged_log('A', lines, 1);
    const std::string new_version = tagged_log('B', lines, 1);
    for (unsigned workers : worker_counts()) {
        if (workers == 0) continue;  // a reading front to back makes no read at a place
        scan_setup setup = small_requests(old_version);
        setup.workers = workers;
        setup.stalled_reads_at = {rewrite_at};
        setup.after_match = [&, first = true](fake_system& system, int match) mutable {
            if (first) system.rewrite_before_read_at(rewrite_at, log_path, new_version);
            first = false;
            // Among the lines of request 3, until another worker has read request 6 ahead of the
            // rewrite (with one worker, none can).
            if (workers < 2 || static_cast<std::size_t>(match) != 3 * small_request / line_size + 5) return;
            const std::string read_of_the_next = "read_at " + log_path + " " +
                                                 std::to_string(rewrite_at + small_request) + " " +
                                                 std::to_string(small_request);
            for (int wait = 0; wait < 2000; ++wait) {
                {
                    auto held = system.hold();
                    if (std::find(system.log.begin(), system.log.end(), read_of_the_next) != system.log.end()) return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        scan_record record = run(reader::line_reader, setup);
        ASSERT_EQ(record.error, 0) << workers << " workers";
        ASSERT_EQ(record.calls.size(), lines + 1) << workers << " workers";
        bool rewritten = false;
        for (std::size_t number = 0; number < lines; ++number) {
            const std::string old_line = "0 matched " + old_version.substr(number * line_size, line_size - 2);
            const std::string new_line = "0 matched " + new_version.substr(number * line_size, line_size - 2);
            rewritten = rewritten || number * line_size >= rewrite_at || record.calls[number] == new_line;
            ASSERT_EQ(record.calls[number], rewritten ? new_line : old_line) << workers << " workers, line " << number;
        }
    }
}

// The places that threads other than the run's read at.
std::vector<std::size_t> read_by_workers(const fake_system& system, std::thread::id run_thread) {
    std::vector<std::size_t> places;
    for (const testing::call_record& call : system.records)
        if (call.operation == op::read_at && call.thread != run_thread) places.push_back(call.position);
    return places;
}

// However far the workers get, they read no more than the requests they may hold.
TEST(ReadAhead, ReadsNoFurtherAheadThanItsSlots) {
    for (unsigned workers : worker_counts()) {
        if (workers == 0) continue;
        scan_setup setup = small_requests("FIRST 02-14-92\r\n" + typical_log(60 * small_request, 16, "12-31-92"));
        setup.workers = workers;
        std::size_t read_ahead_before = 0;
        setup.after_match = [&](fake_system& system, int match) {
            if (match != 1) return;
            // Let the workers fill what they may before counting their reads.
            for (int wait = 0; wait < 200; ++wait) {
                {
                    auto held = system.hold();
                    read_ahead_before = read_by_workers(system, std::this_thread::get_id()).size();
                }
                std::this_thread::yield();
            }
        };
        scan_record record = run(reader::line_reader, setup);
        EXPECT_TRUE(record.read_ahead);
        EXPECT_LE(read_ahead_before, machine_stretches(workers)) << workers << " workers";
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

// Where the workers have read and counted the requests before the run comes to them, the run
// takes their counts rather than count itself: with CR LF line ends, and with LF line ends, which
// the workers take from the first request as the run does (a request as large as the bytes that
// decide them).
TEST(ReadAhead, TheRunTakesTheCountsMadeAhead) {
    const block_scanner noting{"noting", count_and_note, fastest_block_scanner().find_line_byte,
                               fastest_block_scanner().find_key};
    constexpr unsigned workers = 2;
    const std::size_t slots = machine_stretches(workers);
    for (bool lf_ends : {false, true}) {
        const std::size_t request = lf_ends ? line_ends_window : 4096;
        scan_setup setup;
        setup.bytes = "FIRST 02-14-92\r\n" + typical_log((slots + 1) * request, 18, "12-31-92");
        if (lf_ends) std::erase(setup.bytes, '\r');
        setup.request_size = request;
        setup.blocks = &noting;
        setup.workers = workers;
        setup.after_match = [&](fake_system& system, int) {
            // Until the workers have read every request after the first.
            for (;;) {
                auto held = system.hold();
                if (system.calls[op::duplicate] == 0 || system.calls[op::read_at] >= static_cast<int>(slots + 1))
                    return;
                held.unlock();
                std::this_thread::yield();
            }
        };
        run_thread = std::this_thread::get_id();
        scan_record expected = run(reader::byte_by_byte, setup);
        counts_on_the_run_thread = 0;
        counts_on_other_threads = 0;
        EXPECT_TRUE(same_records(expected, run(reader::line_reader, setup), setup, "counts made ahead"));
        EXPECT_GE(counts_on_other_threads, static_cast<int>(slots)) << (lf_ends ? "LF" : "CR LF");
        // The run counts in the first request, and at most once more for each request.
        EXPECT_LE(counts_on_the_run_thread, static_cast<int>(request / 32 + slots)) << (lf_ends ? "LF" : "CR LF");
    }
}

// Where most lines hold the key, the workers wait after 16 requests and the run reads on alone,
// through the same lines as the oracle; where few do, they read on, or again.
TEST(ReadAhead, WorkersWaitWhereMostLinesHoldTheKey) {
    std::string dense;
    while (dense.size() < 40 * small_request) dense += "CALLER 02-14-92 21:04\r\n";
    // One line in 6000 bytes holds the key: fewer than one in 4096.
    std::string sparse;
    while (sparse.size() < 60 * small_request) sparse += typical_log(6000, 19, "12-31-92") + "\r\nMATCH 02-14-92\r\n";
    struct wait_case {
        const char* name;
        std::string bytes;
        bool read_in_the_middle;  ///< by the workers, requests 32 to 59
        bool read_at_the_end;     ///< requests 64 on
    };
    const std::vector<wait_case> cases = {
        {"dense", dense + dense + dense, false, false},
        {"sparse", sparse + sparse, true, true},
        {"dense, then sparse", dense + sparse, false, true},
    };
    for (const wait_case& each : cases) {
        EXPECT_TRUE(read_ahead_as_byte_by_byte(small_requests(each.bytes))) << each.name;
        fake_system system;
        system.files[log_path].bytes = each.bytes;
        string_space strings;
        text_files files{system, strings, {}};
        open_input_file(files, 1, "CALLERS.LOG", {.workers = 2u, .request_size = small_request, .blocks = nullptr});
        logging_observer observer(system);
        std::string line;
        const std::thread::id run = std::this_thread::get_id();
        while (read_until_match(files, 1, date_key, line, observer).matched) {
            // At a match among few, a moment for the workers to read past the run, where they
            // read ahead: whether they get there first is up to the system otherwise.
            if (line.rfind("MATCH", 0) != 0) continue;
            for (int wait = 0; wait < 500; ++wait) {
                {
                    auto held = system.hold();
                    std::size_t run_at = 0;
                    for (const testing::call_record& call : system.records)
                        if (call.operation == op::read_at && call.thread == run)
                            run_at = std::max(run_at, call.position);
                    std::vector<std::size_t> ahead = read_by_workers(system, run);
                    if (std::any_of(ahead.begin(), ahead.end(), [&](std::size_t place) { return place > run_at; }))
                        break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        files.table.find(1)->reader.reset();
        std::vector<std::size_t> places = read_by_workers(system, std::this_thread::get_id());
        auto read_within = [&](std::size_t from, std::size_t to) {
            return std::any_of(places.begin(), places.end(), [&](std::size_t place) {
                return place >= from * small_request && place < to * small_request;
            });
        };
        EXPECT_EQ(read_within(32, 60), each.read_in_the_middle) << each.name;
        EXPECT_EQ(read_within(64, each.bytes.size() / small_request - 1), each.read_at_the_end) << each.name;
    }
}

TEST(ReadAhead, WorkersForTheProcessorsAndTheSize) {
    constexpr std::uint64_t mebibyte = std::uint64_t{1024} * 1024;
    struct row {
        unsigned processors;
        std::uint64_t size;
        unsigned workers;
    };
    for (const row& each :
         {row{1, 1024 * mebibyte, 0}, row{2, 1024 * mebibyte, 1}, row{4, 16 * mebibyte, 3}, row{15, 16 * mebibyte, 4},
          row{15, 18 * mebibyte, 4}, row{15, 16 * mebibyte - 1, 0}, row{15, 5 * mebibyte, 0},
          row{15, 1024 * mebibyte, 8}, row{9, 1024 * mebibyte, 8}, row{6, 1024 * mebibyte, 5}}) {
        EXPECT_EQ(machine_workers(each.processors, each.size), each.workers) << each.processors << " " << each.size;
    }
}

// A log of 17 MiB on the fake's four processors: three workers, in requests of 256 KiB at the
// single reader's places.
TEST(ReadAhead, ThroughTheRunWithTheMachinesWorkers) {
    scan_setup setup;
    setup.bytes = typical_log(17 * 1024 * 1024 + 5000, 10, "12-31-92") + "LAST 02-14-92\r\n";
    setup.through_read_until_match = true;
    scan_record expected = run(reader::byte_by_byte, setup);
    scan_record got = run(reader::line_reader, setup);
    EXPECT_TRUE(same_records(expected, got, setup, "the machine's workers"));
    EXPECT_TRUE(got.read_ahead);
    fake_system system;
    system.files[log_path].bytes = setup.bytes;
    string_space strings;
    text_files files{system, strings, {}};
    open_input_file(files, 1, "CALLERS.LOG");
    logging_observer observer(system);
    std::string line;
    while (read_until_match(files, 1, date_key, line, observer).matched) {}
    files.table.find(1)->reader.reset();
    EXPECT_EQ(system.calls[op::read], 0);
    EXPECT_EQ(system.calls[op::file_size], 1);
    EXPECT_EQ(system.calls[op::duplicate], 1);
    EXPECT_EQ(system.largest_read, caller_log_request_size);
    EXPECT_FALSE(read_by_workers(system, std::this_thread::get_id()).empty());
    for (const testing::call_record& call : system.records) {
        // Every request but the one at the end is at a multiple of the request size.
        if (call.operation == op::read_at && call.position != setup.bytes.size()) {
            EXPECT_EQ(call.position % caller_log_request_size, 0u);
        }
    }
}

// Pipes, FIFOs and devices, a log smaller than the machine's least, one without a size or a
// second handle are read front to back.
TEST(ReadAhead, OnlyARegularFileIsReadAhead) {
    std::string large = typical_log(4 * small_request, 17);
    struct read_case {
        const char* name;
        std::string bytes;
        std::optional<unsigned> workers = 2u;
        bool pipe = false;
        bool character_device = false;
        bool no_second_handle = false;
        bool no_size = false;
        bool read_ahead = false;
    };
    const std::vector<read_case> cases = {
        {"a regular file", large, 2u, false, false, false, false, true},
        {"the machine's, for a small file", large, std::nullopt},
        {"the machine's, for a file without a size", large, std::nullopt, false, false, false, true},
        {"a pipe", large, 2u, true},
        {"a character device", large, 2u, false, true},
        {"no second handle", large, 2u, false, false, true},
        {"less than a request", large.substr(0, small_request - 1), 2u, false, false, false, false, true},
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
        open_input_file(files, 1, "CALLERS.LOG",
                        {.workers = each.workers, .request_size = small_request, .blocks = nullptr});
        logging_observer observer(system);
        std::string line;
        while (read_until_match(files, 1, date_key, line, observer).matched) {}
        files.table.find(1)->reader.reset();
        // Read ahead: whole requests read at places (a plain log that may be read ahead has its
        // first bytes read at its start before the second handle is asked for).
        const bool whole_requests_at_places =
            std::any_of(system.log.begin(), system.log.end(), [](const std::string& entry) {
                return entry.rfind("read_at ", 0) == 0 && entry.ends_with(" " + std::to_string(small_request));
            });
        EXPECT_EQ(whole_requests_at_places, each.read_ahead) << each.name;
        EXPECT_EQ(system.open_handles(), 1u) << each.name;
    }
}

}  // namespace
}  // namespace tovik::textio
