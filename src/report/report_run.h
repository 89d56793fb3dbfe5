#pragma once
#include <span>
#include <string_view>

#include "report/run_state.h"

namespace tovik {

/// The whole report of one run: the search announcement, the dated section appended to the
/// report file and shown on the screen, and the closing lines. Raises RunError at a failing step.
void report_run(run_state& state, std::span<const std::string_view> arguments);

}  // namespace tovik
