// SPDX-License-Identifier: MIT
#pragma once
// The one reader of a caller log. It owns its position in the bytes of each request and gathers
// lines by the line rules (line_bytes.h); its requests come from a source (request_source.h): a
// plain read of the file, or, for a large regular file, the reads ahead. A request asks for the
// file's own request size (1 byte for a character device, large requests for a file on a disk),
// and whole buffers are scanned for the lines that need no byte rule, which are then only
// counted, or searched where they stand.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_services.h"
#include "textio/callerlog/line_blocks.h"
#include "textio/callerlog/line_bytes.h"
#include "textio/callerlog/read_ahead.h"
#include "textio/callerlog/request_source.h"
#include "textio/files/file_table.h"

namespace tovik::textio {

/// Bytes that one read request asks for when a caller log is not a character device.
inline constexpr std::size_t caller_log_request_size = std::size_t{256} * 1024;

/// Where a reading stands: the test for the log's end before a line, or the read of a line.
enum class read_step { end_test, read_line };

/// Hears where a reading stands and when it asks the system for bytes.
class read_observer {
public:
    /// The reading stands at the step: a failure from here on is the step's.
    virtual void at(read_step step) = 0;
    /// A read request goes to the system next; a request of a file whose reads may wait can keep
    /// the run waiting for its bytes.
    virtual void before_request(platform::read_latency latency) = 0;

protected:
    ~read_observer() = default;
};

struct scan_result {
    std::uint64_t lines_without_key = 0;  ///< lines read before the match, or before the end
    bool matched = false;                 ///< a line holding the key is in the line given
};

/// What the readers of an entry keep from one call to the next: the key that the block scans
/// probe for, how long counts of their own are put off, where the entry's position stands, and the
/// reads ahead of a large regular file.
struct reading_state final : reader_state {
    std::string key;                 ///< of the last scan
    std::optional<key_probe> probe;  ///< of key, when it can be probed
    std::size_t counts_put_off = 0;  ///< line starts to pass before the run counts again
    std::size_t last_put_off = 0;    ///< what the last count that cleared no line put off
    /// The bytes the entry's position and fill count stand in: nothing for the entry's own buffer.
    unsigned char* bytes = nullptr;
    std::unique_ptr<read_ahead> ahead;
    bool counts_ahead_for_key = false;  ///< the counts made ahead are those for key
};

/// Reads the lines of an entry open for reading, going on where the last reader of the entry
/// stopped. A Ctrl-Z ends a file on a disk and is data from a character device; a Ctrl-D ends a
/// terminal; the keyboard is never read. A refused request raises error_number_for's number for
/// a read, and one that a stop of the run interrupted raises run_stopped. Given settings, a large
/// regular file whose first request comes back full is read ahead from its second request on
/// (read_ahead), for this reader and every later one of the entry. Given a source, the requests
/// come from it instead, its counts taken as hints for every key.
class line_reader {
public:
    line_reader(text_files& files, open_file& entry, read_observer& observer,
                const block_scanner& blocks = fastest_block_scanner(), const read_ahead_settings* ahead = nullptr,
                request_source* source = nullptr);

    /// True when no further byte can be read. Never uses up a byte. Raises
    /// illegal_function_call for the keyboard.
    bool end_of_file();
    /// The next line without its line end. Raises input_past_end_of_file when no byte is left,
    /// out_of_string_space when the line does not fit in string space.
    void read_line(std::string& line);
    /// Reads lines until one holds the key (it is left in line) or the end is met; the lines
    /// before it are only counted. After a RunError, line holds no useful text.
    scan_result read_until_match(std::string_view key, std::string& line);

private:
    unsigned char* data() { return bytes_; }
    void tell(read_step step);
    bool at_end_of_bytes(read_step step);
    bool refill(read_step step);
    bool take(platform::transfer_result got, const request_bytes& got_bytes);
    void start_reading_ahead(std::size_t first_count);
    reading_state& state();
    const key_probe* probe_for(std::string_view key);
    const counted_ahead* count_ahead();
    clean_lines count_here(const key_probe& probe, const counted_ahead* next_ahead);
    bool count_lines(const key_probe& probe, scan_result& result);
    bool read_plain_line(std::string& line, const key_probe& probe, bool& matched);
    void gather_line(std::string& line);
    void take_line_end();

    text_files& files_;
    open_file& entry_;
    read_observer& observer_;
    const block_scanner& blocks_;
    const ctrl_z_role ctrl_z_;                   ///< a Ctrl-Z ends the file, or is data
    std::size_t gather_until_ = 0;               ///< lines starting before this place are gathered
    std::optional<read_step> told_;              ///< the step the observer heard of last
    const read_ahead_settings* ahead_settings_;  ///< nothing: no reading ahead is started
    reading_state* state_;                       ///< the entry's, once a scan made it
    read_ahead* ahead_;                          ///< the entry's reads ahead, when it has them
    request_source* source_;                     ///< the source given, or nothing
    unsigned char* bytes_ = nullptr;             ///< where the entry's position and fill count stand
};

}  // namespace tovik::textio
