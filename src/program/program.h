// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "errors/run_error.h"
#include "platform/system_services.h"
#include "report/run_state.h"

namespace tovik {

/// The program's frame: start_program, the report run, and one of its ends. Gives the exit
/// status: 0 after the normal end, 255 after a failure. When a signal asked the run to stop, the
/// process ends by that signal once everything is given back (the system's end_by_stop_signal).
/// A failing allocation anywhere is out_of_memory. The load segment is the first half of every
/// error location.
int run_program(platform::system_services& system, std::span<const std::string_view> arguments,
                std::uint16_t load_segment);

/// The same for the arguments as the process was given them, the program's name first.
int run_program(platform::system_services& system, int argument_count, char** arguments, std::uint16_t load_segment);

/// Notes whether standard input and output are the console, and takes the signals over.
void start_program(run_state& state);

/// The error report for the number, every open file closed (each failing close reported in turn
/// at the same location), the key prompt when input and output are both the console and no stop
/// was asked for, the console and the signals given back. Gives the exit status 255. Allocates
/// nothing, so that it can follow a failing allocation. Then the diagnostic line of the failure,
/// and one for each failing close, on standard error.
int error_end(run_state& state, const RunError& failure);

/// The same for a failure known only by its number.
int error_end(run_state& state, int number);

/// Hands over the screen lines, closes what is still open and gives the console and the signals
/// back; writes nothing of its own on standard output (on standard error, the note on a date key
/// that is no date). Gives the exit status 0, or after a refused write of standard
/// output that of the error end, located at the step of that write. Raises the RunError of a
/// failing close.
int end_program(run_state& state);

/// After a stop of the run: the screen lines gathered and the report file's buffer handed over,
/// every file closed, the console and the signals given back; no report is written and no
/// summary added. Gives the exit status 255, for a process that the signal did not end.
int stop_end(run_state& state);

}  // namespace tovik
