// SPDX-License-Identifier: MIT
#include "textio/files/file_open.h"

#include <optional>

#include "errors/failure_mapping.h"
#include "errors/own_reasons.h"
#include "errors/run_error.h"

namespace tovik::textio {
namespace {

constexpr std::size_t disk_buffer_size = 512;

bool finds_nothing(platform::failure error) {
    return error == platform::failure::file_not_found || error == platform::failure::path_not_found;
}

// Whether the name's last component is "." or "..": such a name stands for a directory, whatever
// the components before it lead to.
bool ends_in_dot_component(std::string_view name) {
    std::size_t separator = name.find_last_of("\\/:");
    std::string_view last = separator == std::string_view::npos ? name : name.substr(separator + 1);
    return last == "." || last == "..";
}

// A path from the working directory on, where it lies in it.
std::string_view from_working_directory(std::string_view path, std::string_view working_directory) {
    if (working_directory.empty() || path.size() <= working_directory.size() ||
        path.substr(0, working_directory.size()) != working_directory)
        return path;
    std::string_view rest = path.substr(working_directory.size());
    if (working_directory.back() == '/') return rest;
    return rest.front() == '/' ? rest.substr(1) : path;
}

// The prepared name from the current directory on, where it keeps all of that directory.
std::string_view prepared_from_current_directory(const prepared_name& name) {
    std::string_view text = name.text;
    std::string_view directory = name.working_directory;
    if (!directory.empty() && directory.front() == '/') directory.remove_prefix(1);
    constexpr std::size_t drive_and_root = 3;
    if (name.working_directory.empty() || name.directory_length != directory.size()) return text;
    std::size_t start = drive_and_root + directory.size() + (directory.empty() ? 0 : 1);
    return start < text.size() ? text.substr(start) : text;
}

// The existing file, not a directory, that the name as written leads to, unless that is the path
// already asked for. A name that ends in "." or ".." names a directory and finds no file.
std::optional<std::string> existing_as_written(text_files& files, std::string_view name,
                                               const std::string& working_directory, const std::string& asked) {
    if (ends_in_dot_component(name)) return std::nullopt;
    std::optional<std::string> path = path_as_written(files.system, name, working_directory);
    if (path) files.looked_up.as_written.keep(from_working_directory(*path, working_directory));
    if (!path || *path == asked || files.system.classify(*path) != platform::entry_type::other) return std::nullopt;
    return path;
}

prepared_name known_by_path(const std::string& path) { return {device_name::none, path}; }

bool holds_directory_backslash(const prepared_name& name) {
    if (name.working_directory.empty()) return false;
    return name.working_directory.find('\\', 1) < 1 + name.directory_length;
}

// The file found under the name as written, checked as any new file and opened.
name_open open_as_written(text_files& files, int file_number, file_mode mode,
                          const std::function<platform::open_result(const std::string& path)>& open,
                          const std::string& found) {
    name_open written{known_by_path(found), found, {}};
    check_new_file(files, file_number, written.name, mode);
    written.opened = open(found);
    if (written.opened.error != platform::failure::none) written.reason = files.system.failure_reason();
    return written;
}

}  // namespace

name_open open_by_name(text_files& files, int file_number, std::string_view name, file_mode mode,
                       const std::function<platform::open_result(const std::string& path)>& open) {
    files.looked_up.clear();
    name_preparation preparation = try_prepare_file_name(files.system, name);
    if (preparation.refusal != 0) {
        RunError refusal{preparation.refusal, preparation.reason, preparation.why};
        std::optional<std::string> found;
        if (preparation.may_find_as_written)
            found = existing_as_written(files, name, preparation.name.working_directory, {});
        if (!found) throw refusal;
        name_open written = open_as_written(files, file_number, mode, open, *found);
        // Gone since it was found: the refusal stands.
        if (finds_nothing(written.opened.error)) throw refusal;
        files.looked_up.written_opened = true;
        return written;
    }

    files.looked_up.prepared.keep(prepared_from_current_directory(preparation.name));
    name_open prepared{std::move(preparation.name), {}, {}};
    if (prepared.name.device == device_name::none) {
        prepared.path = host_path(files.system, prepared.name);
        files.looked_up.host.keep(from_working_directory(prepared.path, prepared.name.working_directory));
        if (holds_directory_backslash(prepared.name)) prepared.name.text = prepared.path;
    }
    check_new_file(files, file_number, prepared.name, mode);
    if (prepared.name.device != device_name::none) return prepared;
    prepared.opened = open(prepared.path);
    if (prepared.opened.error != platform::failure::none) prepared.reason = files.system.failure_reason();
    if (!finds_nothing(prepared.opened.error)) return prepared;

    std::optional<std::string> found = existing_as_written(files, name, prepared.name.working_directory, prepared.path);
    if (!found) return prepared;
    name_open written = open_as_written(files, file_number, mode, open, *found);
    if (finds_nothing(written.opened.error)) return prepared;
    files.looked_up.written_opened = true;
    return written;
}

open_file& finish_open(text_files& files, int file_number, file_mode mode, const std::string& prepared_name,
                       platform::file_handle handle) {
    open_file entry;
    entry.file_number = file_number;
    entry.mode = mode;
    entry.prepared_name = prepared_name;
    entry.handle = std::move(handle);

    platform::identity_result identity = files.system.identify(entry.handle.get());
    if (identity.error != platform::failure::none)
        raise_failure(identity.error, failed_call::describe, device_class::disk, files.system.failure_reason());
    entry.identity = identity.identity;

    platform::device_information device = files.system.describe(entry.handle.get());
    if (device.error != platform::failure::none)
        raise_failure(device.error, failed_call::describe, device_class::disk, files.system.failure_reason());
    entry.latency = device.latency;
    if (device.kind == platform::device_kind::character_device) {
        // A device of the system (the null device, a terminal) is one stream whatever its name:
        // it cannot grow under its own reader, so it takes no part in the identity check.
        entry.character_device = true;
        entry.console = device.console;
        entry.request_size = 1;
        if (files.system.set_raw_mode(entry.handle.get()) != platform::failure::none) {
            int reason = files.system.failure_reason();
            if (reason != 0) raise_error(error::device_io_error, reason);
            raise_error(error::device_io_error, own_reason::raw_mode);
        }
    } else {
        check_same_file(files, entry.identity, mode);
    }
    // The buffer always has room for a disk file's request, so the writer's 512 bytes fit even when a
    // character device moves only one byte a request.
    entry.buffer.assign(disk_buffer_size, std::byte{0});
    return files.table.add(std::move(entry), files.strings);
}

}  // namespace tovik::textio
