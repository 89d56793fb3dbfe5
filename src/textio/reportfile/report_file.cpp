// SPDX-License-Identifier: MIT
#include "textio/reportfile/report_file.h"

#include <algorithm>
#include <cstring>

#include "errors/failure_mapping.h"
#include "errors/own_reasons.h"
#include "errors/run_error.h"
#include "textio/files/capitals.h"
#include "textio/files/file_close.h"
#include "textio/files/file_name.h"
#include "textio/files/file_open.h"
#include "textio/files/text_bytes.h"

namespace tovik::textio {
namespace {

constexpr std::size_t output_buffer_size = 512;
constexpr std::int64_t append_window = 128;
constexpr std::byte end_of_file_mark{text_bytes::end_of_file_mark};

// A file that does not exist yet is created under the spelling of the name as given, so the
// report file is made as Tovik.REP; a directory of the name is used as found. An entry that the
// lookup found in another spelling than the capitals it looks for, yet does not open, is a
// symbolic link to nothing: it keeps its spelling, so that its target is made.
std::string new_file_path(const std::string& found, std::string_view name) {
    std::size_t slash = found.find_last_of('/');
    std::string_view found_last = std::string_view(found).substr(slash + 1);
    std::size_t separator = name.find_last_of("\\/:");
    std::string_view given_last = separator == std::string_view::npos ? name : name.substr(separator + 1);
    if (!equal_ignoring_case(given_last, found_last)) return found;
    bool found_as_capitals =
        std::equal(found_last.begin(), found_last.end(), given_last.begin(),
                   [](char found_character, char given) { return found_character == to_capital(given); });
    if (!found_as_capitals) return found;
    return found.substr(0, slash + 1) + std::string(given_last);
}

// A file open for reading and writing, and the path it was opened under.
struct opened_file {
    platform::file_handle file;
    std::string path;
};

// What follows a read-write open of the path: a file that is not there is created; a file that
// can be opened for writing only is refused all the same.
opened_file after_read_write_open(text_files& files, const std::string& path, std::string_view name,
                                  platform::open_result opened) {
    using platform::failure;
    if (opened.error == failure::none) return {std::move(opened.file), path};
    if (opened.error == failure::file_not_found) {
        std::string new_path = new_file_path(path, name);
        platform::open_result created = files.system.create(new_path);
        if (created.error == failure::none) return {std::move(created.file), new_path};
        // The file may be there after all under the spelling it would have been made with: in a
        // directory that cannot be listed, or made by another program since the open.
        if (files.system.classify(new_path) == platform::entry_type::other) {
            platform::open_result again = files.system.open(new_path, platform::access::read_write);
            if (again.error == failure::none) return {std::move(again.file), new_path};
        }
        raise_failure(created.error, failed_call::create, device_class::disk, created.reason);
    }
    if (opened.error == failure::access_denied || opened.error == failure::sharing_violation) {
        // That open is closed again at once.
        platform::open_result write_only = files.system.open(path, platform::access::write_only);
        if (write_only.error == failure::none) raise_error(error::path_file_access_error, opened.reason);
        raise_failure(write_only.error, failed_call::open_write_only, device_class::disk, write_only.reason);
    }
    raise_failure(opened.error, failed_call::open_for_writing, device_class::disk, opened.reason);
}

// Takes the lock of the file that the name found, so that one run at a time appends to it: a file
// that another run holds is refused (permission_denied) and left as it is. A file replaced or
// removed under its name between the open and the lock is opened once more, a few times at most.
platform::file_handle lock_found_file(text_files& files, name_open& found, std::string_view name) {
    constexpr int attempts = 8;
    opened_file opened = after_read_write_open(files, found.path, name, std::move(found.opened));
    for (int attempt = 1;; ++attempt) {
        platform::call_result locked = files.system.lock(opened.file.get(), opened.path);
        if (locked.error == platform::failure::none) return std::move(opened.file);
        if (locked.error == platform::failure::sharing_violation)
            raise_error(error::permission_denied, own_reason::locked_by_another_process);
        if (locked.error != platform::failure::file_not_found)
            raise_failure(locked.error, failed_call::lock, device_class::disk, locked.reason);
        if (attempt == attempts) raise_error(error::permission_denied, own_reason::replaced_while_locking);
        opened =
            after_read_write_open(files, found.path, name, files.system.open(found.path, platform::access::read_write));
    }
}

// The write position: over the first end-of-file mark in the last 128 bytes, else the end.
// When it cannot be found, the file is closed and its number freed first.
void place_at_append_position(text_files& files, open_file& entry) {
    auto window_failure = [&](platform::failure reported, int reason) {
        stop_if_interrupted(reported);
        close_and_raise(
            files, entry,
            RunError{error_number_for(reported, failed_call::append_window, entry.device_class_of()), reason});
    };
    platform::seek_result end = files.system.seek(entry.handle.get(), 0, platform::seek_origin::end);
    if (end.error != platform::failure::none) window_failure(end.error, end.reason);
    if (end.position > 0) {
        std::int64_t window_start = std::max<std::int64_t>(0, end.position - append_window);
        auto window_length = static_cast<std::size_t>(end.position - window_start);
        platform::seek_result moved = files.system.seek(entry.handle.get(), window_start, platform::seek_origin::start);
        if (moved.error != platform::failure::none) window_failure(moved.error, moved.reason);
        platform::transfer_result got =
            files.system.read(entry.handle.get(), std::span(entry.buffer.data(), window_length));
        if (got.error != platform::failure::none) window_failure(got.error, got.reason);
        auto window = std::span(entry.buffer.data(), std::min(got.count, window_length));
        auto mark = std::find(window.begin(), window.end(), end_of_file_mark);
        std::int64_t write_position = mark == window.end() ? end.position : window_start + (mark - window.begin());
        platform::seek_result placed =
            files.system.seek(entry.handle.get(), write_position, platform::seek_origin::start);
        if (placed.error != platform::failure::none) window_failure(placed.error, placed.reason);
    }
    // The bytes of the window are not kept.
    entry.buffer_count = 0;
}

}  // namespace

void open_for_append(text_files& files, std::string_view name, int file_number) {
    name_open found = open_by_name(files, file_number, name, file_mode::appending, [&](const std::string& path) {
        return files.system.open(path, platform::access::read_write);
    });
    // Only a file on a disk is appended to.
    if (found.name.device != device_name::none) raise_error(error::bad_file_mode, own_reason::report_on_device);
    // The append window is read only once the lock is held: no other run can be writing it.
    platform::file_handle handle = lock_found_file(files, found, name);
    open_file& added = finish_open(files, file_number, file_mode::appending, found.name.text, std::move(handle));
    place_at_append_position(files, added);
}

void write_file_line(text_files& files, int file_number, std::string_view text) {
    if (file_number < 1 || file_number > highest_file_number) raise_error(error::bad_file_name_or_number);
    open_file* entry = files.table.find(file_number);
    if (entry == nullptr) raise_error(error::bad_file_name_or_number);
    if (entry->mode != file_mode::appending) raise_error(error::bad_file_mode);

    auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    std::size_t index = 0;
    while (index < bytes.size()) {
        if (entry->buffer_count == output_buffer_size) {
            flush_buffer(files, *entry);
            // A rest of a whole buffer or more goes to the system straight from the text.
            if (bytes.size() - index >= output_buffer_size) {
                hand_over(files, *entry, bytes.subspan(index));
                break;
            }
        }
        std::size_t count = std::min(output_buffer_size - entry->buffer_count, bytes.size() - index);
        std::memcpy(entry->buffer.data() + entry->buffer_count, bytes.data() + index, count);
        entry->buffer_count += count;
        index += count;
    }
    // The line end always goes through the buffer.
    for (char end : text_bytes::line_end) {
        if (entry->buffer_count == output_buffer_size) flush_buffer(files, *entry);
        entry->buffer[entry->buffer_count++] = static_cast<std::byte>(end);
    }
}

}  // namespace tovik::textio
