#pragma once
#include <string>

#include "platform/system_services.h"
#include "textio/files/file_table.h"

namespace tovik::textio {

/// The steps after the system opened a disk name: refuses a file that is already open under
/// another name in a conflicting mode, found by device and inode (file_already_open); a character
/// device is switched to raw mode (device_io_error when that fails) and moves 1 byte a request;
/// the entry with its 512-byte buffer goes into file_table (out_of_memory when string space has
/// no room). On any failure the handle is closed and file_table is left as it was.
open_file& finish_open(text_files& files, int file_number, file_mode mode, const std::string& prepared_name,
                       platform::file_handle handle);

}  // namespace tovik::textio
