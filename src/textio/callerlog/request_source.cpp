// SPDX-License-Identifier: MIT
#include "textio/callerlog/request_source.h"

#include <algorithm>
#include <cstring>

namespace tovik::textio {

request_bytes in_own_buffer(std::span<std::byte> own, std::size_t count) {
    auto* data = reinterpret_cast<unsigned char*>(own.data());
    data[request_room_before - 1] = 0;
    // The bytes a scan may read past the last one delivered are set, the same in every run.
    std::memset(data + request_room_before + count, 0, request_room_after);
    return {data, request_room_before, request_room_before + count};
}

platform::transfer_result sequential_source::next_request(std::span<std::byte> own, request_bytes& into) {
    platform::transfer_result got = system_.read(file_, own.subspan(request_room_before, request_size_));
    if (got.error != platform::failure::none || got.count == 0) return got;
    std::size_t count = std::min(got.count, request_size_);
    into = in_own_buffer(own, count);
    return {count, platform::failure::none};
}

}  // namespace tovik::textio
