// SPDX-License-Identifier: MIT
#include "errors/failure_mapping.h"

#include "errors/run_stop.h"

namespace tovik {
namespace {

error::number refusal_of_open_for_reading(failure reported) {
    switch (reported) {
    case failure::path_not_found: return error::path_not_found;
    case failure::too_many_files: return error::too_many_files;
    case failure::sharing_violation: return error::permission_denied;
    case failure::access_denied: return error::path_file_access_error;
    default: return error::file_not_found;
    }
}

error::number refusal_of_open_for_writing(failure reported) {
    switch (reported) {
    case failure::path_not_found: return error::path_not_found;
    case failure::too_many_files: return error::too_many_files;
    case failure::sharing_violation: return error::permission_denied;
    default: return error::path_file_access_error;
    }
}

// A directory with no room for another entry refuses the new file as a full disk or as too many
// files; either is "too many files".
error::number refusal_of_create(failure reported) {
    switch (reported) {
    case failure::disk_full:
    case failure::too_many_files: return error::too_many_files;
    case failure::path_not_found: return error::path_not_found;
    default: return error::path_file_access_error;
    }
}

// Any other refusal of a handle's use: another program has the file, or access is denied.
error::number refusal_of_use(failure reported) {
    return reported == failure::sharing_violation ? error::permission_denied : error::path_file_access_error;
}

// Whether the failure is one of a drive or device rather than a refusal of the request.
bool is_device_failure(failure reported) {
    switch (reported) {
    case failure::write_protected:
    case failure::no_such_unit:
    case failure::not_ready:
    case failure::media_type:
    case failure::timeout:
    case failure::device_error: return true;
    default: return false;
    }
}

}  // namespace

error::number map_device_failure(failure reported, device_class device) {
    switch (reported) {
    case failure::sharing_violation:
    case failure::write_protected: return error::permission_denied;
    case failure::no_such_unit: return error::device_unavailable;
    case failure::not_ready: return error::disk_not_ready;
    case failure::media_type: return error::disk_media_error;
    case failure::timeout:
        return device == device_class::character_device ? error::device_timeout : error::device_io_error;
    default: return error::device_io_error;
    }
}

error::number error_number_for(failure reported, failed_call call, device_class device) {
    if (is_device_failure(reported)) return map_device_failure(reported, device);
    switch (call) {
    case failed_call::drive_query:
        // A query refused otherwise means that there is no such drive.
        return reported == failure::sharing_violation ? error::permission_denied : error::device_unavailable;
    case failed_call::open_for_reading: return refusal_of_open_for_reading(reported);
    case failed_call::open_for_writing: return refusal_of_open_for_writing(reported);
    case failed_call::open_write_only: return refusal_of_use(reported);
    case failed_call::create: return refusal_of_create(reported);
    case failed_call::lock:
        // Another run holds the file, or it went on being replaced under its name: either way
        // another program has it, which a sharing violation reports.
        return error::permission_denied;
    case failed_call::read:
        if (device == device_class::character_device) return error::device_io_error;
        return refusal_of_use(reported);
    case failed_call::append_window: return refusal_of_use(reported);
    case failed_call::write:
        if (reported == failure::disk_full) return error::disk_full;
        return refusal_of_use(reported);
    case failed_call::describe:
        // A handle that cannot even be described failed as a device, whatever the system said.
        break;
    }
    return map_device_failure(reported, device);
}

void stop_if_interrupted(failure reported) {
    if (reported == failure::interrupted) stop_run();
}

void raise_failure(failure reported, failed_call call, device_class device, int reason) {
    stop_if_interrupted(reported);
    raise_error(error_number_for(reported, call, device), reason);
}

}  // namespace tovik
