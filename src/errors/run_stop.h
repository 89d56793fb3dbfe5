// SPDX-License-Identifier: MIT
#pragma once

namespace tovik {

/// The run is asked to stop at once (SIGTERM, SIGHUP): no step fails, so no error report is
/// written. Raised with throw where the run learns of it, caught only by the program's frame,
/// which keeps the lines so far, gives the terminal back and ends the process by that signal.
struct run_stopped {};

/// Raises run_stopped.
[[noreturn]] inline void stop_run() { throw run_stopped{}; }

}  // namespace tovik
