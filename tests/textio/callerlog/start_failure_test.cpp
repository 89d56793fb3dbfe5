// SPDX-License-Identifier: MIT
// Every allocation of a scan that starts the reads ahead made to fail in turn, on whichever thread
// it comes: the scan goes on with the single reader and gives its lines, or ends in std::bad_alloc
// (which the program reports as "Out of memory") after lines the single reader gives too; it never
// ends the process, and the reads ahead always stop.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "memory/replaced_operators.h"
#include "textio/callerlog/reading_comparison.h"

namespace {

// The allocations left before the one that fails; negative: none fails.
std::atomic<long> allocations_left{-1};
std::atomic<bool> allocation_failed{false};

void* allocate(std::size_t size, std::size_t alignment) {
    if (allocations_left.load(std::memory_order_relaxed) >= 0 && allocations_left.fetch_sub(1) == 0) {
        allocation_failed = true;
        throw std::bad_alloc();
    }
    return tovik::testing::system_allocate(size, alignment);
}

}  // namespace

void* tovik::testing::replaced_allocate(std::size_t size, std::size_t alignment) { return allocate(size, alignment); }

namespace tovik::textio {
namespace {

using namespace comparison;

constexpr std::size_t small_request = 300;

struct failing_run {
    std::vector<std::string> calls;
    bool out_of_memory = false;
    bool failed = false;  ///< an allocation was made to fail
    std::size_t handles_left = 0;
};

// The scans of the log, the first of them (which starts the reads ahead) with the allocation after
// the given number failing.
failing_run scans_failing_at(long allocation, const std::string& bytes, unsigned workers) {
    testing::fake_system system;
    system.files[log_path].bytes = bytes;
    string_space strings;
    text_files files{system, strings, {}};
    open_input_file(files, 1, "CALLERS.LOG", {.workers = workers, .request_size = small_request, .blocks = nullptr});
    logging_observer observer(system);
    failing_run got;
    std::string line;
    allocation_failed = false;
    try {
        allocations_left = allocation;
        scan_result result = read_until_match(files, 1, date_key, line, observer);
        allocations_left = -1;
        for (;;) {
            got.calls.push_back(std::to_string(result.lines_without_key) + (result.matched ? " " + line : " end"));
            if (!result.matched) break;
            result = read_until_match(files, 1, date_key, line, observer);
        }
    } catch (const std::bad_alloc&) {
        allocations_left = -1;
        got.out_of_memory = true;
    }
    got.failed = allocation_failed;
    // The reads ahead stop here, whatever failed.
    files.table.find(1)->reader.reset();
    got.handles_left = system.open_handles();
    return got;
}

TEST(ReadAheadStart, EveryAllocationFailingInTurnLeavesOneReaderOrEndsOutOfMemory) {
    // The first match lies many requests in, so that the first scan starts the workers and takes
    // requests from them.
    const std::string bytes = typical_log(12 * small_request, 31, "12-31-92") + "\r\nFIRST 02-14-92\r\n" +
                              typical_log(6 * small_request, 32, "12-31-92") + "\r\nLAST 02-14-92\r\n";
    for (unsigned workers : {1u, 3u, 8u}) {
        const failing_run whole = scans_failing_at(-1, bytes, workers);
        ASSERT_FALSE(whole.out_of_memory);
        ASSERT_EQ(whole.calls.size(), 3u);
        int went_on = 0;
        int ended = 0;
        long allocation = 0;
        for (;; ++allocation) {
            ASSERT_LT(allocation, 20000) << "the allocations never stop";
            failing_run got = scans_failing_at(allocation, bytes, workers);
            if (!got.failed) break;
            const std::string at = std::to_string(workers) + " workers, allocation " + std::to_string(allocation);
            EXPECT_EQ(got.handles_left, 1u) << at;
            if (got.out_of_memory) {
                ++ended;
                ASSERT_LE(got.calls.size(), whole.calls.size()) << at;
                EXPECT_TRUE(std::equal(got.calls.begin(), got.calls.end(), whole.calls.begin())) << at;
            } else {
                ++went_on;
                EXPECT_EQ(got.calls, whole.calls) << at;
            }
        }
        EXPECT_GT(allocation, 10) << workers << " workers";
        EXPECT_GT(ended, 0) << workers << " workers";
        EXPECT_GT(went_on, 0) << workers << " workers: no failure was met by the single reader going on";
    }
}

}  // namespace
}  // namespace tovik::textio
