// SPDX-License-Identifier: MIT
#include "textio/callerlog/sequential_source.h"

#include <algorithm>

namespace tovik::textio {

// Reads at most request_size_ bytes into own, past the room kept in front; a failed or empty read
// is returned as it came and leaves into untouched.
platform::transfer_result sequential_source::next_request(std::span<std::byte> own, request_bytes& into) {
    platform::transfer_result got = system_.read(file_, own.subspan(request_room_before, request_size_));
    if (got.error != platform::failure::none || got.count == 0) return got;
    std::size_t count = std::min(got.count, request_size_);
    into = in_own_buffer(own, count);
    return {count, platform::failure::none};
}

}  // namespace tovik::textio
