// SPDX-License-Identifier: MIT
#pragma once
// A run of the built program on a log handed over as a user hands one over: a file, a FIFO that
// a writer fills while the program reads, or standard input; and the test that two such runs
// give the same screen, report, status and standard error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace tovik::testing {

enum class log_way { file, fifo, standard_input };

inline constexpr log_way every_log_way[] = {log_way::file, log_way::fifo, log_way::standard_input};

/// "a file", "a FIFO", "standard input".
std::string log_way_text(log_way how);

struct log_run {
    process_result result;
    std::string report;  ///< Tovik.REP's bytes after the run
};

/// `tovik NAME KEY` (`tovik - KEY` for standard input) in the directory, after the report file and
/// the log's name were removed, with the bytes handed over the way given. A FIFO's writer writes
/// the first byte, then the next five, then the rest, a little apart, so that the program reads
/// a log's first bytes before the rest of them have come.
log_run run_on_log(const temporary_directory& directory, const std::vector<std::string>& environment, log_way how,
                   const std::string& name, const std::string& bytes, const std::string& key);

/// Whether got is the run expected: the same status and standard error, the same screen and
/// report; the expected run must have ended with 0.
::testing::AssertionResult same_log_run(const log_run& expected, const log_run& got);

}  // namespace tovik::testing
