// SPDX-License-Identifier: MIT
#pragma once
// The caller log's reader against the line rules read one byte at a time: for every input, the
// lines, counts, ends, RunErrors and the step before each read request must be the same. The
// byte-by-byte oracle is given requests of the same size, so that both readers ask for the same
// bytes at the same places. With reads ahead, the requests compared are those the run takes, each
// announced to the observer; the reads themselves are the workers'.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "errors/run_error.h"
#include "support/byte_reader.h"
#include "support/fake_system.h"
#include "textio/callerlog/caller_log.h"
#include "textio/callerlog/line_reader.h"

namespace tovik::textio::comparison {

inline const std::string date_key = "02-14-92";
inline const std::string log_path = "/BBS/CALLERS.LOG";

/// Whether the reads were made ahead: at places of their own (a plain reading goes front to back).
inline bool read_at_places(const std::vector<std::string>& log) {
    return std::any_of(log.begin(), log.end(),
                       [](const std::string& entry) { return entry.rfind("read_at ", 0) == 0; });
}

enum class reader { byte_by_byte, line_reader };

struct planned_read_failure {
    int occurrence;
    platform::failure error;
};

struct scan_setup {
    std::string bytes;
    std::string key = date_key;
    std::size_t request_size = 512;
    std::size_t reserved = 0;  ///< string space taken before the run
    const block_scanner* blocks = nullptr;
    unsigned workers = 0;                   ///< that read ahead; 0: the file is read front to back
    bool through_read_until_match = false;  ///< the reader as the run opens it: its requests and workers
    bool read_line_after_match = false;     ///< a read_line of its own after every match
    std::optional<planned_read_failure> read_failure;
    std::optional<std::size_t> failing_reads_from;  ///< every request from this place on fails
    std::optional<std::size_t> out_of_memory_from;  ///< every request from this place on throws bad_alloc
    std::vector<std::size_t> stalled_reads_at;      ///< a worker's read from these places waits for the run's
    /// Given the number of the match; it holds the fake while it changes it.
    std::function<void(testing::fake_system&, int)> after_match;
};

/// The error of a run that ended in std::bad_alloc.
inline constexpr int ran_out_of_memory = -1;

struct scan_record {
    std::vector<std::string> calls;     ///< per call: lines counted, and the line matched
    int error = 0;                      ///< the RunError that ended the run, 0 for none
    std::string error_step;             ///< the step the observer heard of last before it
    std::vector<std::string> requests;  ///< the step told before each read request, and its size
    bool at_end = false;                ///< end_of_file once the run is over
    std::uint64_t counted = 0;
    bool read_ahead = false;  ///< the reads were made ahead
    bool operator==(const scan_record& other) const {
        return calls == other.calls && error == other.error && error_step == other.error_step &&
               requests == other.requests && at_end == other.at_end && counted == other.counted;
    }
};

inline std::string visible(std::string_view bytes) {
    std::string shown;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += c;
        } else {
            static constexpr char digits[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 15];
        }
    }
    return shown;
}

/// Writes each step and each announced request into the fake's log, holding the fake.
class logging_observer final : public read_observer {
public:
    explicit logging_observer(testing::fake_system& system) : system_(system) {}
    void at(read_step step) override {
        auto held = system_.hold();
        system_.log.push_back(step == read_step::end_test ? "at end_test" : "at read_line");
    }
    void before_request(platform::read_latency) override {
        auto held = system_.hold();
        system_.log.push_back("request");
    }

private:
    testing::fake_system& system_;
};

/// The loop of read_until_match over the oracle's end test and line read.
inline scan_result byte_by_byte_until_match(testing::byte_reader& oracle, std::string_view key, std::string& line,
                                            read_observer& observer) {
    scan_result result;
    for (;;) {
        observer.at(read_step::end_test);
        if (oracle.end_of_file()) return result;
        observer.at(read_step::read_line);
        line = oracle.read_line();
        if (find_text(line, key) > 0) {
            result.matched = true;
            return result;
        }
        ++result.lines_without_key;
    }
}

/// The step before each read of the log, with its size; or, where the reads were made ahead, the
/// step before each request announced, with the request size.
inline std::vector<std::string> requests_in(const std::vector<std::string>& log, bool announced, std::size_t size) {
    std::vector<std::string> requests;
    std::string step = "none";
    for (const std::string& entry : log) {
        if (entry.rfind("at ", 0) == 0) step = entry.substr(3);
        if (announced && entry == "request") requests.push_back(step + " " + std::to_string(size));
        if (!announced && entry.rfind("read ", 0) == 0)
            requests.push_back(step + " " + entry.substr(entry.find_last_of(' ') + 1));
    }
    return requests;
}

inline scan_record run(reader which, const scan_setup& setup) {
    testing::fake_system system;
    system.files[log_path].bytes = setup.bytes;
    system.failing_reads_from = setup.failing_reads_from;
    string_space strings;
    EXPECT_TRUE(strings.take(setup.reserved));
    text_files files{system, strings, {}};
    log_reading reading;
    reading.blocks = setup.blocks;
    if (!setup.through_read_until_match) {
        reading.request_size = setup.request_size;
        reading.workers = which == reader::line_reader ? setup.workers : 0u;
    } else if (setup.workers > 0 && which == reader::line_reader) {
        reading.workers = setup.workers;
    }
    open_input_file(files, 1, "CALLERS.LOG", reading);
    open_file& entry = *files.table.find(1);
    std::optional<testing::byte_reader> oracle;
    if (which == reader::byte_by_byte) oracle.emplace(files, 1, entry.request_size);
    auto at_end = [&] { return oracle ? oracle->end_of_file() : end_of_file(files, 1); };
    auto next_line = [&] { return oracle ? oracle->read_line() : read_line(files, 1); };
    if (setup.read_failure) system.fail(testing::op::read, setup.read_failure->error, setup.read_failure->occurrence);
    if (setup.out_of_memory_from) system.out_of_memory_from = setup.out_of_memory_from;
    for (std::size_t place : setup.stalled_reads_at) system.stall_reads_at(place);
    logging_observer observer(system);
    scan_record record;
    std::string line;
    try {
        for (;;) {
            scan_result result = oracle ? byte_by_byte_until_match(*oracle, setup.key, line, observer)
                                        : read_until_match(files, 1, setup.key, line, observer);
            record.counted += result.lines_without_key + (result.matched ? 1 : 0);
            record.calls.push_back(std::to_string(result.lines_without_key) +
                                   (result.matched ? " matched " + visible(line) : " end"));
            if (!result.matched) break;
            if (setup.after_match) setup.after_match(system, static_cast<int>(record.calls.size()));
            if (setup.read_line_after_match && !at_end()) record.calls.push_back("read_line " + visible(next_line()));
        }
        record.at_end = at_end();
    } catch (const RunError& failed) {
        record.error = failed.number;
    } catch (const std::bad_alloc&) {
        record.error = ran_out_of_memory;
    }
    // The reads ahead stop before the fake is looked at.
    system.release_stalled_reads();
    entry.reader.reset();
    record.read_ahead = read_at_places(system.log);
    if (record.error != 0) {
        for (auto logged = system.log.rbegin(); logged != system.log.rend() && record.error_step.empty(); ++logged) {
            if (logged->rfind("at ", 0) == 0) record.error_step = logged->substr(3);
        }
    }
    record.requests = requests_in(system.log, record.read_ahead, entry.request_size);
    return record;
}

inline std::string described(const scan_record& record) {
    std::string text = "error " + std::to_string(record.error) + " at " + record.error_step + ", at end " +
                       (record.at_end ? "yes" : "no") + ", lines " + std::to_string(record.counted) +
                       (record.read_ahead ? ", read ahead" : "") + "\n";
    for (std::size_t index = 0; index < record.calls.size() && index < 12; ++index)
        text += "  " + record.calls[index] + "\n";
    text += "  requests:";
    for (std::size_t index = 0; index < record.requests.size() && index < 12; ++index)
        text += " [" + record.requests[index] + "]";
    if (record.requests.size() > 12) text += " ... " + std::to_string(record.requests.size()) + " in all";
    return text;
}

inline ::testing::AssertionResult same_records(const scan_record& expected, const scan_record& got,
                                               const scan_setup& setup, const std::string& what) {
    if (got == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ", requests of " << setup.request_size << ", key "
                                         << visible(setup.key) << ", input " << visible(setup.bytes.substr(0, 300))
                                         << (setup.bytes.size() > 300 ? "..." : "")
                                         << "\nbyte by byte: " << described(expected)
                                         << "\nline reader:  " << described(got);
}

/// Runs both readers, with every scan that the processor runs, and reports the first difference.
inline ::testing::AssertionResult same_as_byte_by_byte(scan_setup setup) {
    scan_record expected = run(reader::byte_by_byte, setup);
    for (const block_scanner* blocks : runnable_block_scanners()) {
        setup.blocks = blocks;
        ::testing::AssertionResult same =
            same_records(expected, run(reader::line_reader, setup), setup, std::string("scan ") + blocks->name);
        if (!same) return same;
        if (setup.through_read_until_match) break;
    }
    return ::testing::AssertionSuccess();
}

/// Caller-log lines of 20 to 90 bytes ended by CR LF, some of them holding the key.
inline std::string typical_log(std::size_t size, unsigned seed, std::string_view key = date_key) {
    std::mt19937 random(seed);
    std::string log;
    while (log.size() < size) {
        std::string line = "CALLER " + std::to_string(random() % 1000) + " DALLAS TX ";
        line += random() % 8 == 0 ? std::string(key) : "02-1" + std::to_string(random() % 10) + "-91";
        line += " 21:04 2400";
        line.resize(20 + random() % 71, ' ');
        log += line + "\r\n";
    }
    log.resize(size);
    return log;
}

}  // namespace tovik::textio::comparison
