// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "report/run_state.h"

namespace tovik {

/// What the run was doing at a step, as the diagnostic line of its failure says.
enum class run_activity {
    starting,      ///< starting the run, before its first step
    command_line,  ///< taking the command line apart
    screen,        ///< showing a line on the screen
    open_log,      ///< opening the caller log
    open_report,   ///< opening the report file
    write_report,  ///< writing a line of the report file
    read_log,      ///< reading the caller log
    close_log,     ///< closing the caller log
    close_report,  ///< closing the report file
};

/// The activity of the step at the error location (starting before the first step).
run_activity activity_at(std::uint16_t location);

/// The activity of closing the file of the number at an end: close_log or close_report.
run_activity activity_of_close(int file_number);

/// The whole report of one run: the search announcement, the dated section appended to the
/// report file and shown on the screen, and the closing lines. Raises RunError at a failing step.
void report_run(run_state& state, std::span<const std::string_view> arguments);

}  // namespace tovik
