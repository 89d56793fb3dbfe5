// SPDX-License-Identifier: MIT
#pragma once
// The reader of an entry open for reading: made by the open with the source of its requests,
// kept with the entry from one call to the next, and let go with it.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system_services.h"

namespace tovik::textio {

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

/// The reading of one entry, going on where its last call stopped.
class entry_reader {
public:
    virtual ~entry_reader() = default;
    /// True when no further byte can be read. Never uses up a byte.
    virtual bool end_of_file(read_observer& observer) = 0;
    /// The next line without its line end.
    virtual void read_line(std::string& line, read_observer& observer) = 0;
    /// Reads lines until one holds the key (it is left in line) or the end is met; the lines
    /// before it are only counted.
    virtual scan_result read_until_match(std::string_view key, std::string& line, read_observer& observer) = 0;
};

}  // namespace tovik::textio
