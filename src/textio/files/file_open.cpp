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

// What the name as written leads to, kept for the diagnostic line. A name that ends in "." or
// ".." names a directory and is never looked up; nor is one whose ".." steps above the root.
struct written_path {
    std::string path;
    written_lookup found = written_lookup::not_made;
};

written_path look_up_as_written(text_files& files, std::string_view name, const std::string& working_directory,
                                const std::string& asked) {
    if (ends_in_dot_component(name)) return {};
    std::optional<std::string> path = path_as_written(files.system, name, working_directory);
    if (!path) return {};
    files.looked_up.as_written.keep(from_working_directory(*path, working_directory));
    if (*path == asked) return {std::move(*path), written_lookup::same_path};
    switch (files.system.classify(*path)) {
    case platform::entry_type::other: return {std::move(*path), written_lookup::file};
    case platform::entry_type::directory: return {std::move(*path), written_lookup::directory};
    case platform::entry_type::missing: break;
    }
    return {std::move(*path), written_lookup::missing};
}

// The first directory of the name as typed that is not there, for the diagnostic line.
void note_missing_directory(text_files& files, std::string_view name, const std::string& working_directory) {
    for (std::size_t end = name.find_first_of("\\/"); end != std::string_view::npos;
         end = name.find_first_of("\\/", end + 1)) {
        std::string_view directory = name.substr(0, end);
        if (directory.empty() || (directory.size() == 2 && directory[1] == ':')) continue;
        std::optional<std::string> path = path_as_written(files.system, directory, working_directory);
        if (!path) return;
        if (files.system.classify(*path) != platform::entry_type::directory) {
            files.looked_up.missing_directory.keep(directory);
            return;
        }
    }
}

// Nothing was found: the result is the prepared name's, and the diagnostic line tells what the
// lookup that was made last found. Where that is the name as written, it is the system's answer
// for that name, asked for only where the name as written is looked up first (the caller log's):
// the report file's line tells no names looked up.
void note_nothing_found(text_files& files, std::string_view name, const std::string& working_directory,
                        const written_path& written, name_precedence precedence) {
    looked_up_names& looked_up = files.looked_up;
    looked_up.written = written.found;
    if (written.found == written_lookup::not_made) return;
    if (written.found == written_lookup::directory || written.found == written_lookup::missing) {
        looked_up.written_decided = true;
        if (written.found == written_lookup::missing && precedence == name_precedence::as_written_first) {
            platform::open_result answer = files.system.open(written.path, platform::access::read_only);
            if (answer.error != platform::failure::none) looked_up.written_reason = answer.reason;
        }
    }
    note_missing_directory(files, name, working_directory);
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
    return written;
}

// The file that the lookup of the name as written found, opened where the name as written decides
// alone; nothing where the lookup found none, or the file is gone since it was found.
std::optional<name_open> open_found_as_written(
    text_files& files, int file_number, file_mode mode,
    const std::function<platform::open_result(const std::string& path)>& open, written_path& written) {
    if (written.found != written_lookup::file) return std::nullopt;
    name_open opened = open_as_written(files, file_number, mode, open, written.path);
    if (finds_nothing(opened.opened.error)) {
        written.found = written_lookup::missing;  // gone since it was found
        return std::nullopt;
    }
    files.looked_up.written = written.found;
    files.looked_up.written_decided = true;
    return opened;
}

// Whether two open handles are one file: the same device and inode.
bool same_file(platform::system_services& system, const platform::file_handle& one,
               const platform::file_handle& other) {
    platform::identity_result first = system.identify(one.get());
    if (first.error != platform::failure::none) return false;
    platform::identity_result second = system.identify(other.get());
    return second.error == platform::failure::none && first.identity == second.identity;
}

// The file as written, opened, against the prepared name's file: the prepared name's open where
// both are one file, else the file as written, which the user named. Nothing when the file as
// written is gone since it was found.
std::optional<name_open> open_where_written_wins(text_files& files, int file_number, file_mode mode,
                                                 const std::function<platform::open_result(const std::string&)>& open,
                                                 name_open& prepared, const std::string& found) {
    name_open written = open_as_written(files, file_number, mode, open, found);
    if (finds_nothing(written.opened.error)) return std::nullopt;
    files.looked_up.written_decided = true;
    if (written.opened.error != platform::failure::none ||
        files.system.classify(prepared.path) != platform::entry_type::other)
        return written;
    prepared.opened = open(prepared.path);
    if (prepared.opened.error != platform::failure::none ||
        !same_file(files.system, prepared.opened.file, written.opened.file))
        return written;
    // One file under both names: it is known by its prepared name, as every other open.
    files.looked_up.written_decided = false;
    return std::move(prepared);
}

}  // namespace

name_open open_by_name(text_files& files, int file_number, std::string_view name, file_mode mode,
                       const std::function<platform::open_result(const std::string& path)>& open,
                       name_precedence precedence, std::string_view written_name) {
    files.looked_up.clear();
    // The name as written keeps the letters as the user typed them where the caller knows them.
    const std::string_view written_as = written_name.empty() ? name : written_name;
    name_preparation preparation = try_prepare_file_name(files.system, name);
    if (preparation.refusal != 0) {
        RunError refusal{preparation.refusal, preparation.reason, preparation.why};
        if (!preparation.may_find_as_written) throw refusal;
        const std::string& working_directory = preparation.name.working_directory;
        written_path written = look_up_as_written(files, written_as, working_directory, {});
        if (std::optional<name_open> opened = open_found_as_written(files, file_number, mode, open, written))
            return std::move(*opened);
        note_nothing_found(files, name, working_directory, written, precedence);
        throw refusal;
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
    const std::string working_directory = prepared.name.working_directory;

    written_path written;
    if (precedence == name_precedence::as_written_first) {
        written = look_up_as_written(files, written_as, working_directory, prepared.path);
        files.looked_up.written = written.found;
        if (written.found == written_lookup::file) {
            std::optional<name_open> chosen =
                open_where_written_wins(files, file_number, mode, open, prepared, written.path);
            if (chosen) return std::move(*chosen);
            written.found = written_lookup::missing;  // gone since it was found
        }
    }
    prepared.opened = open(prepared.path);
    if (!finds_nothing(prepared.opened.error)) return prepared;

    if (precedence == name_precedence::prepared_first) {
        written = look_up_as_written(files, written_as, working_directory, prepared.path);
        if (std::optional<name_open> opened = open_found_as_written(files, file_number, mode, open, written))
            return std::move(*opened);
    }
    note_nothing_found(files, name, working_directory, written, precedence);
    return prepared;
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
        raise_failure(identity.error, failed_call::describe, device_class::disk, identity.reason);
    entry.identity = identity.identity;

    platform::device_information device = files.system.describe(entry.handle.get());
    if (device.error != platform::failure::none)
        raise_failure(device.error, failed_call::describe, device_class::disk, device.reason);
    entry.latency = device.latency;
    if (device.kind == platform::device_kind::character_device) {
        // A device of the system (the null device, a terminal) is one stream whatever its name:
        // it cannot grow under its own reader, so it takes no part in the identity check.
        entry.character_device = true;
        entry.console = device.console;
        entry.request_size = 1;
        if (platform::call_result raw = files.system.set_raw_mode(entry.handle.get());
            raw.error != platform::failure::none) {
            if (raw.reason != 0) raise_error(error::device_io_error, raw.reason);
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
