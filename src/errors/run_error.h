#pragma once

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

/// The failure of a step: only its error number, 1 to 255. Raised with throw, caught only by the
/// program's frame, which ends the program with the error report.
struct RunError {
    int number;
};

/// Raises RunError with the number.
[[noreturn]] inline void raise_error(int number) { throw RunError{number}; }

}  // namespace tovik
