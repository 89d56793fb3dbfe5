// SPDX-License-Identifier: MIT
#include "errors/messages.h"

#include <array>

#include "errors/run_error.h"

namespace tovik {
namespace {

// Turns an error number into its message text through one constant table, whose order is checked
// during compilation. The lookup hands back a view of a string literal, so it allocates nothing
// and the text stays valid throughout the run.
struct error_message {
    error::number number;
    std::string_view text;
};

// The row count must follow the rows: one too high leaves a last row numbered 0, which
// rising_numbers rejects because 76 >= 0.
constexpr std::array<error_message, 22> messages{{
    {error::illegal_function_call, "Illegal function call"},
    {error::out_of_memory, "Out of memory"},
    {error::out_of_string_space, "Out of string space"},
    {error::device_timeout, "Device timeout"},
    {error::device_fault, "Device fault"},
    {error::out_of_paper, "Out of paper"},
    {error::bad_file_name_or_number, "Bad file name or number"},
    {error::file_not_found, "File not found"},
    {error::bad_file_mode, "Bad file mode"},
    {error::file_already_open, "File already open"},
    {error::device_io_error, "Device I/O error"},
    {error::disk_full, "Disk full"},
    {error::input_past_end_of_file, "Input past end of file"},
    {error::bad_file_name, "Bad file name"},
    {error::too_many_files, "Too many files"},
    {error::device_unavailable, "Device unavailable"},
    {error::communication_buffer_overflow, "Communication-buffer overflow"},
    {error::permission_denied, "Permission denied"},
    {error::disk_not_ready, "Disk not ready"},
    {error::disk_media_error, "Disk-media error"},
    {error::path_file_access_error, "Path/File access error"},
    {error::path_not_found, "Path not found"},
}};

constexpr bool rising_numbers() {
    // Starts at 1 because each row is compared with the one before it; equal numbers fail too,
    // which rules out duplicates.
    for (std::size_t index = 1; index < messages.size(); ++index)
        if (messages[index - 1].number >= messages[index].number) return false;
    return true;
}
static_assert(rising_numbers(), "one row for each number, lowest first");

}  // namespace

std::string_view error_text(int number) {
    for (const error_message& message : messages)
        if (message.number == number) return message.text;
    // Reached for numbers between rows as well, such as 6, which lies between 5 and 7.
    return "Unprintable error";
}

}  // namespace tovik
