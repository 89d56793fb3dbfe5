// SPDX-License-Identifier: MIT
#pragma once
// The line rules of a caller log read one byte at a time, exactly as they are stated: the oracle
// that the program's reader is held to. It reads an entry open for reading through the system,
// in requests of a size of its choosing, keeping a buffer of its own. Its first requests say the
// log's line ends: it reads on until they hold a CR, 64 KiB or the end, and keeps what it read.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_services.h"
#include "textio/files/file_table.h"
#include "textio/lines/line_bytes.h"

namespace tovik::testing {

class byte_reader {
public:
    /// Reads the file open under the number in requests of request_size bytes.
    byte_reader(textio::text_files& files, int file_number, std::size_t request_size);

    /// True when the next byte would be the end: the physical end, or a Ctrl-Z of a file that is
    /// not a character device. Raises illegal_function_call for the keyboard.
    bool end_of_file();
    /// The next line without its line end; input_past_end_of_file when no byte is left,
    /// out_of_string_space when a join of its 255-byte pieces does not fit.
    std::string read_line();

private:
    bool read_byte(std::byte& byte);
    bool read_request();
    bool read_first_requests();
    void unread_byte() { --position_; }

    textio::text_files& files_;
    textio::open_file& entry_;
    std::vector<std::byte> buffer_;
    std::size_t request_size_;
    std::size_t fill_count_ = 0;
    std::size_t position_ = 0;
    bool at_end_ = false;
    std::optional<textio::line_ends> ends_;
    std::optional<platform::transfer_result> after_first_;  ///< the end or failure after the first requests
};

}  // namespace tovik::testing
