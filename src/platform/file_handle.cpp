// SPDX-License-Identifier: MIT
#include <utility>

#include "platform/file_services.h"

namespace tovik::platform {

file_handle::file_handle(file_handle&& other) noexcept
    : system_(std::exchange(other.system_, nullptr)), handle_(other.handle_) {}

file_handle& file_handle::operator=(file_handle&& other) noexcept {
    if (this != &other) {
        static_cast<void>(close());
        system_ = std::exchange(other.system_, nullptr);
        handle_ = other.handle_;
    }
    return *this;
}

// A failure here has nowhere to go: the file is given up on a way out that already has its own
// outcome.
file_handle::~file_handle() { static_cast<void>(close()); }

call_result file_handle::close() {
    if (system_ == nullptr) return {};
    return std::exchange(system_, nullptr)->close(handle_);
}

}  // namespace tovik::platform
