// SPDX-License-Identifier: MIT
#pragma once

namespace tovik {

/// What the system said when a service failed, sorted into the classes the program tells apart.
enum class failure {
    none,
    file_not_found,     ///< the name does not exist, its directory does
    path_not_found,     ///< a directory of the name does not exist, or is not a directory
    too_many_files,     ///< no free handle in the process or the system
    sharing_violation,  ///< another program holds the file (a busy file, a lock)
    access_denied,      ///< permissions, or the name is a directory
    disk_full,          ///< no room left on the medium, or a file-size limit
    write_protected,    ///< a read-only file system
    no_such_unit,       ///< no device behind the name
    not_ready,          ///< no medium in the drive
    media_type,         ///< a medium the drive cannot handle
    timeout,            ///< a device that did not answer in time
    device_error,       ///< an input/output error, and anything else a device reports
    refused,            ///< any other refusal of the request
    broken_pipe,        ///< the reader of a pipe or socket has gone away
    interrupted,        ///< a wait given up because the run is asked to stop (SIGTERM, SIGHUP)
};

/// Printable name of a failure class, for test messages.
const char* failure_name(failure reported);

}  // namespace tovik
