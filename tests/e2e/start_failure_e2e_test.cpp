// SPDX-License-Identifier: MIT
// The built program on a large log, with each allocation around the start of its reads ahead made
// to fail in turn by a preloaded library: every run ends, as the run without a failure ends or
// with error 7 "Out of memory", never by a signal and never held up; the report keeps what was
// written to it, and its lock is let go, so that the next run succeeds.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/expected.h"
#include "support/logs.h"
#include "support/process.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

const std::string key = "02-14-92";

// 20 MiB of 64-byte lines, one in 2000 holding the key: a log that the machine reads ahead.
std::string large_log() { return numbered_log(20, key, 2000); }

TEST(StartFailure, EachAllocationOfTheWorkersStartFailingEndsTheRunWholeOrWithError7) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers replace the allocations themselves";
#endif
    temporary_directory directory;
    directory.write("CALLERS.LOG", large_log());
    const fs::path report_path = directory.path() / "Tovik.REP";
    const std::string counts_path = (directory.path() / "counts").string();
    auto run_with = [&](std::vector<std::string> environment) {
        run_options options;
        options.environment = std::move(environment);
        options.environment.push_back(std::string("LD_PRELOAD=") + TOVIK_ALLOCATION_SHIM);
        options.kill_after_seconds = 60;
        return run_tovik(directory.path(), {"CALLERS.LOG", key}, options);
    };
    // A run without a failure, which notes how many allocations came before its threads started.
    fs::remove(report_path);
    const process_result whole = run_with({"TOVIK_ALLOCATION_COUNTS=" + counts_path});
    ASSERT_EQ(whole.status, 0) << whole.error_output;
    const std::string whole_report = directory.read("Tovik.REP");
    unsigned long first_thread = 0;
    unsigned long last_thread = 0;
    {
        std::ifstream counts(counts_path);
        counts >> first_thread >> last_thread;
    }
    if (first_thread == 0) GTEST_SKIP() << "the machine reads this log without workers";
    ASSERT_GE(last_thread, first_thread);
    const std::string error_line = mask_locations(error_report("Out of memory"));
    int went_on = 0;
    // From some allocations before the first thread (the block of rooms, the slots) to just after
    // the last.
    const unsigned long from = first_thread > 12 ? first_thread - 12 : 1;
    for (unsigned long failing = from; failing <= last_thread + 3; ++failing) {
        const std::string at = "allocation " + std::to_string(failing);
        fs::remove(report_path);
        process_result got = run_with({"TOVIK_FAILING_ALLOCATION=" + std::to_string(failing)});
        ASSERT_FALSE(got.killed) << at;
        ASSERT_EQ(got.signal, 0) << at;
        const std::string report = directory.read("Tovik.REP");
        if (got.status == 0) {
            ++went_on;
            EXPECT_EQ(got.output, whole.output) << at;
            EXPECT_EQ(report, whole_report) << at;
        } else {
            ASSERT_EQ(got.status, 255) << at << ": " << got.error_output;
            EXPECT_NE(got.error_output.find("(error 7)"), std::string::npos) << at << ": " << got.error_output;
            const std::string masked = mask_locations(got.output);
            ASSERT_GE(masked.size(), error_line.size()) << at;
            EXPECT_EQ(masked.substr(masked.size() - error_line.size()), error_line) << at;
            // What was written to the report stays there: its header at least, as the whole run wrote it.
            EXPECT_FALSE(report.empty()) << at;
            EXPECT_EQ(whole_report.compare(0, report.size(), report), 0) << at;
        }
        // The report's lock was let go: the next run succeeds, after what the last one left.
        process_result next = run_tovik(directory.path(), {"CALLERS.LOG", key}, {});
        ASSERT_EQ(next.status, 0) << at << ": " << next.error_output;
        EXPECT_EQ(directory.read("Tovik.REP").compare(0, report.size(), report), 0) << at;
    }
    // A failure at the start leaves the run to the one reader.
    EXPECT_GT(went_on, 0);
}

}  // namespace
}  // namespace tovik::testing
