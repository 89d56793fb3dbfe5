// SPDX-License-Identifier: MIT
#pragma once
#include <string_view>

namespace tovik {

/// The error numbers the program raises; messages.cpp holds the text of each.
namespace error {
enum number : int {
    illegal_function_call = 5,
    out_of_memory = 7,
    out_of_string_space = 14,
    device_timeout = 24,
    device_fault = 25,
    out_of_paper = 27,
    bad_file_name_or_number = 52,
    file_not_found = 53,
    bad_file_mode = 54,
    file_already_open = 55,
    device_io_error = 57,
    disk_full = 61,
    input_past_end_of_file = 62,
    bad_file_name = 64,
    too_many_files = 67,
    device_unavailable = 68,
    communication_buffer_overflow = 69,
    permission_denied = 70,
    disk_not_ready = 71,
    disk_media_error = 72,
    path_file_access_error = 75,
    path_not_found = 76,
};
}  // namespace error

/// The failure of a step: its error number, 1 to 255, and why it failed: the system's own error
/// number (an errno value) where the system refused something, else the program's own reason, a
/// text that lives as long as the program. Raised with throw, caught only by the program's frame,
/// which ends the program with the error report and the diagnostic line.
struct RunError {
    int number;
    int reason = 0;             ///< the system's error number behind the failure; 0 when none
    std::string_view why = {};  ///< the program's own reason, where the system gave none
};

/// Raises RunError with the number and the system's reason for it (0 when there is none).
[[noreturn]] inline void raise_error(int number, int reason = 0) { throw RunError{number, reason, {}}; }

/// Raises RunError with the number and the program's own reason, a text that outlives the run.
[[noreturn]] inline void raise_error(int number, std::string_view why) { throw RunError{number, 0, why}; }

}  // namespace tovik
