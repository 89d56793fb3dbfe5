#pragma once
// Reading a caller log on a disk in large requests: whole buffers are scanned for the lines that
// need no byte-by-byte rule, and only the others are gathered one byte rule at a time.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/system_services.h"
#include "textio/caller_log.h"
#include "textio/file_table.h"
#include "textio/line_blocks.h"

namespace tovik::textio {

/// The RunError number of a refused read request of the entry.
using read_failure_rule = int (*)(const open_file& entry, platform::failure failure);

/// Bytes that one read request of scan_until_match asks for.
inline constexpr std::size_t scan_request_size = 256 * 1024;

/// How scan_until_match reads: the size of its requests and the scans it runs (the fastest when
/// none is given).
struct scan_options {
    std::size_t request_size = scan_request_size;
    const block_scanner* blocks = nullptr;
};

/// Whether the entry can be read through scan_until_match: a file open for reading that is
/// neither a device name nor a character device of the system.
bool scans_whole_buffers(const open_file& entry);

/// read_until_match for an entry that scans_whole_buffers, in requests of options.request_size
/// bytes: the same lines, counts, ends and RunErrors as end_of_file and read_line give, and observer
/// hears of the step before every request. The entry's reading fields are left as end_of_file and
/// read_line go on from them. After a RunError, line holds no useful text.
scan_result scan_until_match(text_files& files, open_file& entry, std::string_view key, std::string& line,
                             scan_observer& observer, read_failure_rule failure_number,
                             const scan_options& options = {});

}  // namespace tovik::textio
