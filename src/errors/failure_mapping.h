// SPDX-License-Identifier: MIT
#pragma once
// The one place where a failure the system reported becomes the number of the RunError that
// ends the run. A drive or device failure means the same whatever was asked of the system; a
// plain refusal means what the refused call makes of it.

#include "errors/run_error.h"
#include "errors/system_failure.h"

namespace tovik {

/// Whether the failure came from a disk file (pipes and sockets count as files) or from a
/// character device.
enum class device_class { disk, character_device };

/// The calls whose refusals the run tells apart.
enum class failed_call {
    drive_query,       ///< the free-space query of the drive a name is on
    open_for_reading,  ///< opening a caller log
    open_for_writing,  ///< opening an existing report file for reading and writing
    open_write_only,   ///< trying a refused report file once more, for writing only
    create,            ///< creating a missing report file
    lock,              ///< taking the report file's lock
    describe,          ///< asking what an open handle leads to, or its identity
    read,              ///< a read request of the caller log
    append_window,     ///< finding the report file's length and reading its last bytes
    write,             ///< handing bytes over, or closing a file
};

/// The number for a drive or device failure: a sharing violation or a write-protected disk is
/// permission_denied, a missing unit device_unavailable, a drive without its medium
/// disk_not_ready, a wrong medium disk_media_error, a timeout device_timeout on a character
/// device, anything else device_io_error.
error::number map_device_failure(failure reported, device_class device);

/// The number of the RunError that the failure of the call raises. An interrupted wait is no
/// failure of the call and has no number here: stop_if_interrupted and raise_failure see to it
/// before a number is asked for.
error::number error_number_for(failure reported, failed_call call, device_class device = device_class::disk);

/// Raises run_stopped where the call gave up its wait for a stop of the whole run, which no
/// step's failure stands for; returns for any other result.
void stop_if_interrupted(failure reported);

/// Raises what the failure of the call stands for: run_stopped for an interrupted wait, else
/// RunError with error_number_for's number and the system's reason.
[[noreturn]] void raise_failure(failure reported, failed_call call, device_class device, int reason);

}  // namespace tovik
