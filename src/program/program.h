#pragma once
#include <span>
#include <string_view>

#include "platform/system_services.h"
#include "report/run_state.h"

namespace tovik {

/// The program's frame: start_program, the report run, and one of the two ends. Gives the exit
/// status: 0 after the normal end, 255 after a failure.
int run_program(platform::system_services& system, std::span<const std::string_view> arguments);

/// Notes whether standard input and output are the console, and makes the break keys harmless.
void start_program(run_state& state);

/// The error report for the number, every open file closed (each failing close reported in turn
/// at the same location), the key prompt when input and output are both the console, the console
/// and the break keys given back. Gives the exit status 255.
int error_end(run_state& state, int number);

/// Hands over the screen lines, closes what is still open and gives the console and the break keys
/// back; writes nothing of its own. Gives the exit status 0; raises the RunError of a failing close.
int end_program(run_state& state);

}  // namespace tovik
