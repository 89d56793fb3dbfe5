#include "textio/files/file_open.h"

#include "errors/failure_mapping.h"
#include "errors/run_error.h"

namespace tovik::textio {
namespace {

constexpr std::size_t disk_buffer_size = 512;

}  // namespace

open_file& finish_open(text_files& files, int file_number, file_mode mode, const std::string& prepared_name,
                       platform::file_handle handle) {
    open_file entry;
    entry.file_number = file_number;
    entry.mode = mode;
    entry.prepared_name = prepared_name;
    entry.handle = std::move(handle);

    platform::identity_result identity = files.system.identify(entry.handle.get());
    if (identity.error != platform::failure::none)
        raise_error(error_number_for(identity.error, failed_call::describe));
    entry.identity = identity.identity;

    platform::device_information device = files.system.describe(entry.handle.get());
    if (device.error != platform::failure::none) raise_error(error_number_for(device.error, failed_call::describe));
    entry.latency = device.latency;
    if (device.kind == platform::device_kind::character_device) {
        // A device of the system (the null device, a terminal) is one stream whatever its name:
        // it cannot grow under its own reader, so it takes no part in the identity check.
        entry.character_device = true;
        entry.console = device.console;
        entry.request_size = 1;
        if (files.system.set_raw_mode(entry.handle.get()) != platform::failure::none) raise_error(error::device_io_error);
    } else {
        check_same_file(files, entry.identity, mode);
    }
    // The buffer always has room for a disk file's request, so the writer's 512 bytes fit even when a
    // character device moves only one byte a request.
    entry.buffer.assign(disk_buffer_size, std::byte{0});
    return files.table.add(std::move(entry), files.strings);
}

}  // namespace tovik::textio
