// SPDX-License-Identifier: MIT
#include "textio/callerlog/request_source.h"

#include <cstring>

namespace tovik::textio {

request_bytes in_own_buffer(std::span<std::byte> own, std::size_t count) {
    auto* data = reinterpret_cast<unsigned char*>(own.data());
    data[request_room_before - 1] = 0;
    // The bytes a scan may read past the last one delivered are set, the same in every run.
    std::memset(data + request_room_before + count, 0, request_room_after);
    return {data, request_room_before, request_room_before + count};
}

}  // namespace tovik::textio
