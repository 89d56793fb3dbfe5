// SPDX-License-Identifier: MIT
#pragma once
// Where the reader's requests come from. The reader moves the position in the bytes of a request
// (kept in the file's entry) and applies the line rules; a source only hands it its next request (a
// plain read of the file, sequential_source.h; the reads ahead of a large regular file,
// read_ahead.h), with counts made ahead as hints that the reader may take. The open of a file
// chooses its source once.

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/system_services.h"
#include "textio/lines/line_blocks.h"

namespace tovik::textio {

/// Room around a request in a reading buffer: before it a few bytes, the last of them 0, so that
/// a scan from its first byte may look at the byte before it; behind it room for a scan to read on
/// past its end.
inline constexpr std::size_t request_room_before = 64;
inline constexpr std::size_t request_room_after = 64 + scan_padding_after;
static_assert(request_room_before >= scan_padding_before);

/// Where a request's bytes stand: data[begin, end), with the room of a reading buffer around them.
struct request_bytes {
    unsigned char* data = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
};

/// A count of clean lines made ahead from a line start of a request.
struct counted_ahead {
    std::size_t from = 0;
    clean_lines counted;
};

class request_source {
public:
    virtual ~request_source() = default;
    /// The next request, once the reader has used up the last: its bytes in into, which stand in
    /// own (the reader's buffer of request_room_before + the request size + request_room_after
    /// bytes) or in the source's own memory. A count of 0 is the end, a failure the read's.
    virtual platform::transfer_result next_request(std::span<std::byte> own, request_bytes& into) = 0;
    /// A hint: a count made ahead in the request last given from the first line start at or after
    /// position, or nothing. It holds only where the reader stands at its from at a line start.
    virtual const counted_ahead* count_at_or_after(std::size_t position) {
        static_cast<void>(position);
        return nullptr;
    }
    /// The key of the scan that follows, or none, and the log's line ends as the reader knows them:
    /// counts made ahead are given for that key and those line ends only.
    virtual void counts_for(std::string_view key, line_ends ends) {
        static_cast<void>(key);
        static_cast<void>(ends);
    }
    /// The count last given was taken.
    virtual void count_used() {}
    /// A line of the request last given held the key.
    virtual void line_matched() {}
    /// The reader met the mark that ends a file: whatever the source must still read to know that
    /// the bytes before the mark were sound (a compressed stream's check at its end) is read
    /// now. A failure is the read's; none where nothing is left to check.
    virtual platform::transfer_result check_to_end() { return {}; }
    /// Whether check_to_end reads the file.
    virtual bool checks_to_end() const { return false; }
};

/// Sets the room around the count bytes that a read put at own[request_room_before] the same in
/// every run, and says where they stand.
request_bytes in_own_buffer(std::span<std::byte> own, std::size_t count);

}  // namespace tovik::textio
