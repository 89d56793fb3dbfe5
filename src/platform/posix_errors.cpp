// SPDX-License-Identifier: MIT
// The reasons of failures: the class of each errno value and its words.

#include <string.h>

#include <cerrno>
#include <string_view>

#include "platform/posix_internal.h"
#include "platform/posix_system.h"

namespace tovik::platform {
failure failure_of_errno(int error_number) {
    switch (error_number) {
    case 0: return failure::none;
    case ENOENT: return failure::file_not_found;
    case ENOTDIR: return failure::path_not_found;
    case EMFILE:
    case ENFILE: return failure::too_many_files;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN: return failure::sharing_violation;
    case EACCES:
    case EPERM:
    case EISDIR: return failure::access_denied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return failure::disk_full;
    case EROFS: return failure::write_protected;
    case ENXIO:
    case ENODEV: return failure::no_such_unit;
    case ENOMEDIUM: return failure::not_ready;
    case EMEDIUMTYPE: return failure::media_type;
    case ETIMEDOUT: return failure::timeout;
    case EIO: return failure::device_error;
    case EPIPE: return failure::broken_pipe;
    default: return failure::refused;
    }
}

namespace posix_detail {

transfer_result failed_transfer(int error_number) { return {0, failure_of_errno(error_number), error_number}; }

}  // namespace posix_detail

std::string_view posix_system::reason_text(int reason) {
    // The description itself, never translated and never formatted into a buffer: the C locale's
    // words without an allocation.
    const char* text = reason > 0 ? ::strerrordesc_np(reason) : nullptr;
    return text != nullptr ? std::string_view(text) : std::string_view("Unknown error");
}

}  // namespace tovik::platform
