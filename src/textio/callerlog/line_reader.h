// SPDX-License-Identifier: MIT
#pragma once
// The one reader of a caller log. It moves the position in the bytes of each request, which the
// file's entry keeps (open_file), and gathers lines by the line rules (line_bytes.h); its requests
// come from the source that the open chose (request_source.h). A request asks for the file's own
// request size (1 byte for a character device, large requests for a file on a disk), and whole
// buffers are scanned for the lines that need no byte rule, which are then only counted, or
// searched where they stand.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_services.h"
#include "textio/callerlog/request_source.h"
#include "textio/files/entry_reader.h"
#include "textio/files/file_table.h"
#include "textio/lines/line_blocks.h"
#include "textio/lines/line_bytes.h"

namespace tovik::textio {

/// Bytes that one read request asks for when a caller log is not a character device.
inline constexpr std::size_t caller_log_request_size = std::size_t{256} * 1024;

/// Reads the lines of an entry open for reading, each call going on where the last stopped. A
/// Ctrl-Z ends a file on a disk and is data from a character device; a Ctrl-D ends a terminal;
/// the keyboard is never read. A refused request raises error_number_for's number for a read,
/// and one that a stop of the run interrupted raises run_stopped. Counts that the source made
/// ahead are taken as hints, where the reader stands at their line start.
class line_reader final : public entry_reader {
public:
    /// The reader of the entry, which must stay where it is, with its source.
    line_reader(text_files& files, open_file& entry, std::unique_ptr<request_source> source,
                const block_scanner& blocks = fastest_block_scanner());

    /// Raises illegal_function_call for the keyboard.
    bool end_of_file(read_observer& observer) override;
    /// Raises input_past_end_of_file when no byte is left, out_of_string_space when the line does
    /// not fit in string space.
    void read_line(std::string& line, read_observer& observer) override;
    /// After a RunError, line holds no useful text.
    scan_result read_until_match(std::string_view key, std::string& line, read_observer& observer) override;

private:
    unsigned char* data() { return bytes_; }
    void tell(read_step step);
    bool at_end_of_bytes(read_step step);
    bool refill(read_step step);
    bool take(platform::transfer_result got, const request_bytes& got_bytes);
    bool decide_line_ends(platform::transfer_result got, const request_bytes& got_bytes);
    bool ends_input(const platform::transfer_result& got, const request_bytes& got_bytes) const;
    [[noreturn]] void raise_read_failure(const platform::transfer_result& got);
    void end_at_mark();
    const key_probe* probe_for(std::string_view key);
    clean_lines count_here(const key_probe& probe, const counted_ahead* next_ahead);
    bool count_lines(const key_probe& probe, scan_result& result);
    bool read_plain_line(std::string& line, const key_probe& probe, bool& matched);
    void gather_line(std::string& line);
    void take_line_end();

    text_files& files_;
    open_file& entry_;
    std::unique_ptr<request_source> source_;
    const block_scanner& blocks_;
    const ctrl_z_role ctrl_z_;           ///< a Ctrl-Z ends the file, or is data
    read_observer* observer_ = nullptr;  ///< of the call under way
    std::size_t gather_until_ = 0;       ///< lines starting before this place are gathered
    std::optional<read_step> told_;      ///< the step the observer heard of last in this call
    unsigned char* bytes_ = nullptr;     ///< where the entry's position and fill count stand
    std::string key_;                    ///< of the last scan
    std::optional<key_probe> probe_;     ///< of key_, when it can be probed
    std::size_t counts_put_off_ = 0;     ///< line starts to pass before the run counts again
    std::size_t last_put_off_ = 0;       ///< what the last count that cleared no line put off
    std::optional<line_ends> ends_;      ///< the log's line ends, once its first bytes said them
    /// The first requests of a log, held while they did not yet say its line ends, with the room of
    /// a reading buffer around them; the reader stands in them until they are used up.
    std::vector<unsigned char> first_requests_;
    bool in_first_requests_ = false;
    std::optional<platform::transfer_result> after_first_;  ///< the end or failure that met them
};

}  // namespace tovik::textio
