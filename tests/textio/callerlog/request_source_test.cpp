// SPDX-License-Identifier: MIT
// The reader driven by a source written for the test: requests of every size down to one byte,
// in the reader's own buffer or in memory of the source's, a failure at any request, a log that
// ends early or goes on past where it seemed to end, and counts made ahead from line starts and
// from places that are none, which the reader may only take as hints. Whatever the source does,
// the reader gives what the byte-by-byte oracle gives for the bytes delivered.

#include "textio/callerlog/request_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "errors/failure_mapping.h"
#include "textio/callerlog/line_reader.h"
#include "textio/callerlog/reading_comparison.h"

namespace tovik::textio {
namespace {

using namespace comparison;
using platform::failure;
using testing::fake_system;

// Hands out the bytes of a log front to back, each request as its plan says.
struct planned_request {
    std::size_t count;       ///< bytes delivered (0: the end)
    bool own_buffer = true;  ///< in the reader's buffer, or in memory of the source's
    failure error = failure::none;
};

class scripted_source final : public request_source {
public:
    scripted_source(std::string bytes, std::vector<planned_request> plan, const std::string& key)
        : bytes_(std::move(bytes)), plan_(std::move(plan)), probe_(key) {}

    platform::transfer_result next_request(std::span<std::byte> own, request_bytes& into) override {
        counts_.clear();
        next_count_ = 0;
        if (taken_ == plan_.size()) return {0, failure::none};
        planned_request request = plan_[taken_++];
        if (request.error != failure::none) return {0, request.error};
        std::size_t count = std::min(request.count, bytes_.size() - offset_);
        if (count == 0) return {0, failure::none};
        std::span<std::byte> room = own;
        if (!request.own_buffer) {
            // A fresh block each time, so that the reader can only have taken the bytes from into.
            elsewhere_ = std::make_unique<std::byte[]>(own.size());
            room = std::span(elsewhere_.get(), own.size());
        }
        std::memcpy(room.data() + request_room_before, bytes_.data() + offset_, count);
        into = in_own_buffer(room, count);
        offset_ += count;
        make_counts(into);
        return {count, failure::none};
    }
    const counted_ahead* count_at_or_after(std::size_t position) override {
        while (next_count_ < counts_.size() && counts_[next_count_].from < position) ++next_count_;
        return next_count_ < counts_.size() ? &counts_[next_count_] : nullptr;
    }
    void count_used() override { ++next_count_; }

    /// The bytes delivered so far.
    std::string delivered() const { return bytes_.substr(0, offset_); }

private:
    // Counts from every place behind a CR (and its LF), line start or not, and from every 7th byte.
    void make_counts(const request_bytes& got) {
        for (std::size_t from = got.begin; from < got.end; ++from) {
            bool behind_cr = from > got.begin && got.data[from - 1] == 0x0D && got.data[from] != 0x0A;
            bool behind_pair = from > got.begin + 1 && got.data[from - 1] == 0x0A && got.data[from - 2] == 0x0D;
            if (!behind_cr && !behind_pair && (from - got.begin) % 7 != 3) continue;
            counts_.push_back({from, fastest_block_scanner().count_clean_lines(got.data, from, got.end, probe_)});
        }
    }

    std::string bytes_;
    std::vector<planned_request> plan_;
    key_probe probe_;
    std::size_t taken_ = 0;
    std::size_t offset_ = 0;
    std::unique_ptr<std::byte[]> elsewhere_;
    std::vector<counted_ahead> counts_;
    std::size_t next_count_ = 0;
};

// The calls of a scan, through the reader from the source or through the oracle from the bytes.
struct scan_calls {
    std::vector<std::string> calls;
    int error = 0;
    std::string delivered;  ///< by the source
};

class unheard final : public read_observer {
public:
    void at(read_step) override {}
    void before_request(platform::read_latency) override {}
};

// The reader of an entry whose requests come from the source.
scan_calls through_source(std::unique_ptr<scripted_source> given, std::size_t request_size) {
    fake_system system;
    system.files[log_path].bytes = "";
    string_space strings;
    text_files files{system, strings, {}};
    open_input_file(files, 1, "CALLERS.LOG",
                    {.workers = std::nullopt, .request_size = request_size, .blocks = nullptr});
    open_file& entry = *files.table.find(1);
    scripted_source& source = *given;
    entry.reader = std::make_unique<line_reader>(files, entry, std::move(given));
    unheard observer;
    scan_calls got;
    std::string line;
    try {
        for (;;) {
            scan_result result = entry.reader->read_until_match(date_key, line, observer);
            got.calls.push_back(std::to_string(result.lines_without_key) +
                                (result.matched ? " " + visible(line) : " end"));
            if (!result.matched) break;
        }
    } catch (const RunError& failed) {
        got.error = failed.number;
    }
    got.delivered = source.delivered();
    entry.reader.reset();
    return got;
}

scan_calls through_oracle(const std::string& bytes, platform::failure end_error) {
    fake_system system;
    system.files[log_path].bytes = bytes;
    // The oracle meets the source's failure where the delivered bytes end.
    if (end_error != failure::none) system.failing_reads_from = bytes.size();
    system.read_failure = end_error;
    string_space strings;
    text_files files{system, strings, {}};
    open_input_file(files, 1, "CALLERS.LOG");
    testing::byte_reader oracle(files, 1, 1);
    unheard observer;
    scan_calls got;
    std::string line;
    try {
        for (;;) {
            scan_result result = byte_by_byte_until_match(oracle, date_key, line, observer);
            got.calls.push_back(std::to_string(result.lines_without_key) +
                                (result.matched ? " " + visible(line) : " end"));
            if (!result.matched) break;
        }
    } catch (const RunError& failed) {
        got.error = failed.number;
    }
    return got;
}

// A log with every byte the line rules judge, among lines with and without the key; the Ctrl-Z,
// which ends it, only where asked for.
std::string awkward_log(unsigned seed, bool with_end_mark = true) {
    std::string log = typical_log(3000, seed);
    const std::string specials[] = {
        "\r", "\n", std::string(1, '\0'), "\r\n", "\n\r", "\r\r\n", std::string("\r\0\n", 3), "\x1A", date_key};
    std::mt19937 random(seed);
    for (int insert = 0; insert < 40; ++insert) {
        const std::string& special = specials[random() % std::size(specials)];
        if (!with_end_mark && special == "\x1A") continue;
        log.insert(random() % log.size(), special);
    }
    return log;
}

TEST(RequestSource, ShortRequestsInEitherBufferWithHintsGiveWhatTheOracleGives) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::string log = awkward_log(seed);
        std::mt19937 random(seed);
        std::vector<planned_request> plan;
        for (std::size_t planned = 0; planned < log.size();) {
            std::size_t count = 1 + random() % (seed % 3 == 0 ? 3 : 700);
            plan.push_back({count, random() % 2 == 0});
            planned += count;
        }
        scan_calls got = through_source(std::make_unique<scripted_source>(log, plan, date_key), 700);
        scan_calls expected = through_oracle(log, failure::none);
        EXPECT_EQ(got.error, 0) << "seed " << seed;
        EXPECT_EQ(got.calls, expected.calls) << "seed " << seed;
    }
}

TEST(RequestSource, AFailureAtAnyRequestIsTheReadsError) {
    const std::string log = awkward_log(5, false);
    for (std::size_t failing = 0; failing < 12; ++failing) {
        for (failure error : {failure::device_error, failure::access_denied, failure::sharing_violation}) {
            std::vector<planned_request> plan;
            for (std::size_t request = 0; request < failing; ++request) plan.push_back({257, request % 2 == 0});
            plan.push_back({0, true, error});
            scan_calls got = through_source(std::make_unique<scripted_source>(log, plan, date_key), 700);
            scan_calls expected = through_oracle(got.delivered, error);
            EXPECT_EQ(got.error, error_number_for(error, failed_call::read, device_class::disk))
                << "failing request " << failing << ", " << failure_name(error);
            EXPECT_EQ(got.calls, expected.calls) << "failing request " << failing;
            EXPECT_EQ(got.error, expected.error) << "failing request " << failing;
        }
    }
}

// An end where more bytes would have followed (a log that shrank), or requests that stop coming
// long before its end: the lines are those of the bytes delivered.
TEST(RequestSource, ALogThatEndsEarlyGivesTheLinesOfItsBytes) {
    const std::string log = awkward_log(9);
    for (std::size_t requests : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{9}}) {
        std::vector<planned_request> plan;
        for (std::size_t request = 0; request < requests; ++request) plan.push_back({333, request % 2 == 0});
        plan.push_back({0});
        // Past the end, more requests would deliver bytes: a reader that asks again after the end
        // would see them.
        plan.push_back({333});
        scan_calls got = through_source(std::make_unique<scripted_source>(log, plan, date_key), 700);
        EXPECT_EQ(got.calls, through_oracle(got.delivered, failure::none).calls) << requests << " requests";
    }
}

}  // namespace
}  // namespace tovik::textio
