// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <span>

#include "platform/system_services.h"
#include "textio/callerlog/request_source.h"

namespace tovik::textio {

/// Reads the next request of a handle in place, from where the handle stands: a file read front
/// to back, a pipe, a device.
class sequential_source final : public request_source {
public:
    sequential_source(platform::system_services& system, platform::handle file, std::size_t request_size)
        : system_(system), file_(file), request_size_(request_size) {}
    platform::transfer_result next_request(std::span<std::byte> own, request_bytes& into) override;

private:
    platform::system_services& system_;
    platform::handle file_;
    std::size_t request_size_;
};

}  // namespace tovik::textio
