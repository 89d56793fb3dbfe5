// SPDX-License-Identifier: MIT
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "platform/system_services.h"
#include "textio/files/file_name.h"
#include "textio/files/file_table.h"

namespace tovik::textio {

/// What an open of a name reached: the name its file is known by (a device name is not opened),
/// the host path asked for, and what the system's open of it gave.
struct name_open {
    prepared_name name;
    std::string path;
    platform::open_result opened;  ///< with the system's reason when it failed
};

/// Which file an open by name takes where the prepared name and the name as written lead to two.
enum class name_precedence {
    prepared_first,    ///< the prepared name's file; the name as written only where it finds nothing
    as_written_first,  ///< the name as written, where it finds a file that is not the prepared name's
};

/// Opens the file a name leads to with the mode's own open, after check_new_file for it. When the
/// rules refuse the name with bad_file_name (a pattern aside), the name as written is looked up:
/// an existing file there that is not a directory is opened instead, known by its host path (a
/// prepared name begins with the drive, so the two never meet; the same file under both is still
/// found by its identity); otherwise the refusal is raised. Prepared first, the prepared name's
/// file is opened, and where it is not there (file_not_found, path_not_found) the file as written
/// is, where there is one. As written first, an existing file as written that is not a directory
/// is opened unless the prepared name leads to that same file (device and inode); a device name
/// keeps its device. Otherwise the prepared name's result stands: its failed open is given back.
/// A name whose kept working directory holds a backslash of its own is known by its host path as
/// well, since the prepared name cannot tell that directory from a path through two. Raises as
/// try_prepare_file_name and check_new_file. The names looked up, and what the lookup that decided
/// found, are kept in files.looked_up.
name_open open_by_name(text_files& files, int file_number, std::string_view name, file_mode mode,
                       const std::function<platform::open_result(const std::string& path)>& open,
                       name_precedence precedence = name_precedence::prepared_first,
                       std::string_view written_name = {});

/// The steps after the system opened a disk name: refuses a file that is already open under
/// another name in a conflicting mode, found by device and inode (file_already_open); a character
/// device is switched to raw mode (device_io_error when that fails) and moves 1 byte a request;
/// the entry with its 512-byte buffer goes into file_table (out_of_memory when string space has
/// no room). On any failure the handle is closed and file_table is left as it was.
open_file& finish_open(text_files& files, int file_number, file_mode mode, const std::string& prepared_name,
                       platform::file_handle handle);

}  // namespace tovik::textio
