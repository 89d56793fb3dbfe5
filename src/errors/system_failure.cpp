// SPDX-License-Identifier: MIT
#include "errors/system_failure.h"

namespace tovik {

// Gives each failure class its enumerator's spelling as a string literal, so the caller never gets
// null and has nothing to free.
const char* failure_name(failure reported) {
    // Without a default label, a compiler that checks switches over enums can warn when a new
    // class has no name here.
    switch (reported) {
    case failure::none: return "none";
    case failure::file_not_found: return "file_not_found";
    case failure::path_not_found: return "path_not_found";
    case failure::too_many_files: return "too_many_files";
    case failure::sharing_violation: return "sharing_violation";
    case failure::access_denied: return "access_denied";
    case failure::disk_full: return "disk_full";
    case failure::write_protected: return "write_protected";
    case failure::no_such_unit: return "no_such_unit";
    case failure::not_ready: return "not_ready";
    case failure::media_type: return "media_type";
    case failure::timeout: return "timeout";
    case failure::device_error: return "device_error";
    case failure::refused: return "refused";
    case failure::broken_pipe: return "broken_pipe";
    case failure::interrupted: return "interrupted";
    }
    // Only a value outside the enumerators, such as a cast integer, gets here.
    return "unknown";
}

}  // namespace tovik
