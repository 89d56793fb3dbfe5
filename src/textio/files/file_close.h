// SPDX-License-Identifier: MIT
#pragma once
// Closing a file of the table, and the writes of its buffer that go before: every file, the log
// and the report file alike, is closed here.

#include <cstddef>
#include <span>

#include "errors/run_error.h"
#include "textio/files/file_table.h"

namespace tovik::textio {

/// What a failing write of the file leaves: the file open (a write of a line, which the error end
/// closes), or closed before the failure is raised (the write of the close).
enum class after_failure { open, closed };

/// Closes the file and frees its number, then raises the error: nothing of it is handed over again.
[[noreturn]] void close_and_raise(text_files& files, open_file& entry, RunError failure);

/// One write of the bytes. One that falls short is a full disk: what the system took stays, and
/// the file is closed before disk_full is raised. Any other failure leaves the file as asked.
void hand_over(text_files& files, open_file& entry, std::span<const std::byte> bytes,
               after_failure leaves = after_failure::open);

/// The bytes in use of the file's buffer in one write; the buffer is empty afterwards whatever the
/// write gave.
void flush_buffer(text_files& files, open_file& entry, after_failure leaves = after_failure::open);

/// Hands over what the buffer of a file open for appending holds and closes the file; a number
/// not open is left alone. A file whose closing fails is closed and its number freed before the
/// RunError is raised.
void close_file(text_files& files, int file_number);

}  // namespace tovik::textio
