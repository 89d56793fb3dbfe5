// SPDX-License-Identifier: MIT
#pragma once
// The program's own reasons for a failure that no reason of the system stands behind, as the
// diagnostic line gives them: each in one place, raised with its RunError.

#include <string_view>

namespace tovik::own_reason {

// The command line.
inline constexpr std::string_view tail_too_short = "it needs the log's name, a blank and the date MM-DD-YY";
// The bound is inclusive: a tail of exactly 32767 characters is not too long by this wording, one
// of 32768 is.
inline constexpr std::string_view tail_too_long = "it is longer than 32767 characters";
inline constexpr std::string_view texts_too_long = "its texts need more than the room for text";

// File names.
inline constexpr std::string_view empty_name = "the name is empty";
// The backslash before the quote is only C++ escaping, so a backslash is not among the refused
// characters. Neither are * and ?, which have a reason of their own in pattern.
inline constexpr std::string_view refused_character =
    "a DOS name cannot hold a control byte or any of \" + , : ; < = > [ ] |";
inline constexpr std::string_view name_too_long = "the full DOS name would be longer than 129 characters";
// From C:\A, for example, the first ".." reaches the root and a second one has nowhere left to go.
inline constexpr std::string_view above_the_root = "\"..\" steps above the root";
inline constexpr std::string_view misplaced_dot = "a DOS name cannot have a dot there";
inline constexpr std::string_view is_directory = "it is a directory, not a file";
inline constexpr std::string_view working_directory_gone = "the working directory no longer exists";
inline constexpr std::string_view pattern = "a file to open cannot be named with * or ?";
inline constexpr std::string_view no_such_drive = "there is no such drive (C: is the only one)";

// Devices.
inline constexpr std::string_view keyboard_unread = "the keyboard (KYBD:) is never read as a caller log";
inline constexpr std::string_view serial_settings = "the port's settings are not baud,parity,data,stop";
// One text covers both cases because open_serial reports no_such_unit whether the port failed to
// open or to take its settings.
inline constexpr std::string_view serial_port = "the serial port cannot be opened or set";
inline constexpr std::string_view no_pipe = "there is no PIPE: device";
inline constexpr std::string_view output_device = "an output device cannot be read";
inline constexpr std::string_view report_on_device = "the report file must be a file on a disk";
inline constexpr std::string_view raw_mode = "the device cannot be set to raw mode";

// Files of the run.
inline constexpr std::string_view already_open = "the report file and the caller log are the same file";
// Unlike its neighbours this text has no subject, so whatever prints it has to put one in front.
inline constexpr std::string_view locked_by_another_process = "is locked by another process; try again when it ends";
// posix_system::lock reports a name that no longer leads to the locked file as file_not_found with
// reason 0, so there is no errno text to show for it.
inline constexpr std::string_view replaced_while_locking = "the file was replaced again and again while it was locked";
inline constexpr std::string_view write_only = "the file can be written but not read";
// A write that takes fewer bytes than asked still counts as a success to the system and sets no
// errno, so the words have to come from here.
inline constexpr std::string_view short_write =
    "the system took only part of the bytes (a full disk or a file-size limit)";
inline constexpr std::string_view line_too_long = "a line is longer than the room left for text";
inline constexpr std::string_view past_end = "the log ended in the middle of a line";
inline constexpr std::string_view no_room_for_file = "no room is left for another file's buffer";
inline constexpr std::string_view bad_file_number = "the file number is not in use";

}  // namespace tovik::own_reason
