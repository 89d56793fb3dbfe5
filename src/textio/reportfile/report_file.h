// SPDX-License-Identifier: MIT
#pragma once
#include <string_view>

#include "textio/files/file_table.h"

namespace tovik::textio {

/// Opens a file for appending under the file number, creating it when it does not exist, and
/// holds its lock until it is closed; the next line goes over the first end-of-file mark in its
/// last 128 bytes, or behind its end. Raises permission_denied, leaving the file as it is, when
/// another run (or any holder of its lock) has it.
void open_for_append(text_files& files, std::string_view name, int file_number);

/// Appends the text's bytes as they are and CR LF, through the file's 512-byte buffer.
/// Raises bad_file_name_or_number for a number not open, bad_file_mode for a file open for
/// reading, disk_full when a write falls short.
void write_file_line(text_files& files, int file_number, std::string_view text);

}  // namespace tovik::textio
