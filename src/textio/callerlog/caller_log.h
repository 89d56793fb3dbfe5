// SPDX-License-Identifier: MIT
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "textio/callerlog/find_text.h"
#include "textio/callerlog/line_reader.h"
#include "textio/files/file_table.h"
#include "textio/lines/line_blocks.h"

namespace tovik::textio {

/// The log's name that stands for standard input where no file has that name.
inline constexpr std::string_view standard_input_name = "-";

/// How the open of a file for reading reads it; the defaults are the program's.
struct log_reading {
    /// Worker threads that read a regular file ahead of the run; nothing: machine_workers() for
    /// the file's size and the processors.
    std::optional<unsigned> workers;
    /// Bytes of a request of a file that is not a character device.
    std::size_t request_size = caller_log_request_size;
    /// The block scans; nothing: fastest_block_scanner().
    const block_scanner* blocks = nullptr;
};

/// Opens a file or device for reading as lines under the file number, with the source of its
/// requests: a regular file is read ahead as reading says, anything else read front to back. The
/// file as written wins where the rules' form of the name leads to another file or to none, and
/// "-" where no file has that name is standard input, read front to back from where it stands.
/// Raises RunError when it cannot: bad_file_mode for SCRN:, CONS: and LPT1: to LPT3:,
/// device_unavailable for PIPE: and a serial port that cannot be opened or set, and
/// error_number_for's number for an open refused by the system.
/// typed_name is the same name with its letters as typed, where known: the name as written is
/// looked up in those letters, so that of two files whose names differ in case alone the one
/// typed is read.
void open_input_file(text_files& files, int file_number, std::string_view name, const log_reading& reading = {},
                     std::string_view typed_name = {});

/// True when no further byte can be read from the file: at its end or at its first Ctrl-Z (a
/// Ctrl-Z from a character device is data). Never uses up a byte. Raises illegal_function_call
/// for KYBD:.
bool end_of_file(text_files& files, int file_number);

/// The next line without its line end. Raises input_past_end_of_file when no byte is left,
/// out_of_string_space when the line does not fit in string space.
std::string read_line(text_files& files, int file_number);

/// Reads lines, as end_of_file and read_line would, until one holds key (it is left in line) or
/// the end is met. The lines before it are only counted. The observer hears where the reading
/// stands and of every request.
scan_result read_until_match(text_files& files, int file_number, std::string_view key, std::string& line,
                             read_observer& observer);

}  // namespace tovik::textio
