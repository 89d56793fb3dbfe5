/*
 * Appends CR LF text lines to numbered files through a 512-byte buffer in each table entry.
 * Opening finds the write position by reading the end of the file into that same buffer, then
 * marks it empty, so later lines start clean. Lines gather there and reach the system when more
 * bytes need room, or at the close. The buffer count is shared by all these steps and is zeroed
 * before a write, so bytes that failed once are not sent again.
 */
#include "textio/report_file.h"

#include <algorithm>
#include <cstring>

#include "errors/run_error.h"
#include "textio/file_open.h"

namespace tovik::textio {
namespace {

constexpr std::size_t output_buffer_size = 512;
// Must not exceed output_buffer_size, because the window is read into the entry's output buffer.
constexpr std::int64_t append_window = 128;
constexpr std::byte end_of_file_mark{0x1A};

// Serves failing seeks, reads and closes as well as writes. The entry is used only for its
// character_device flag, so it must still be in the table when this is called.
int write_failure(const open_file& entry, platform::failure failure) {
    if (failure == platform::failure::disk_full) return error::disk_full;
    if (is_device_failure(failure)) return map_device_failure(failure, entry.character_device);
    if (failure == platform::failure::sharing_violation) return error::permission_denied;
    return error::path_file_access_error;
}

// Closes the file and frees its number, then raises the error: nothing of it is handed over again.
[[noreturn]] void close_and_raise(text_files& files, open_file& entry, int number) {
    files.system.close(entry.handle);
    files.table.remove(entry.file_number, files.strings);
    raise_error(number);
}

// One write of the bytes. A short write is a full disk: the file is closed before 61 is raised.
void hand_over(text_files& files, open_file& entry, std::span<const std::byte> bytes) {
    platform::transfer_result put = files.system.write(entry.handle, bytes);
    if (put.error == platform::failure::none && put.count == bytes.size()) return;
    if (put.error == platform::failure::none || put.error == platform::failure::disk_full)
        close_and_raise(files, entry, error::disk_full);
    // Unlike the full disk, these failures leave the file open and its number in use until
    // close_file.
    raise_error(write_failure(entry, put.error));
}

void flush_buffer(text_files& files, open_file& entry) {
    if (entry.buffer_count == 0) return;
    std::size_t count = entry.buffer_count;
    // Emptied before the write: after a failure that leaves the file open, close_file would
    // otherwise write the same bytes a second time.
    entry.buffer_count = 0;
    hand_over(files, entry, std::span(entry.buffer.data(), count));
}

int open_failure(platform::failure reported) {
    using platform::failure;
    switch (reported) {
    case failure::path_not_found: return error::path_not_found;
    case failure::too_many_files: return error::too_many_files;
    case failure::sharing_violation: return error::permission_denied;
    // No table entry exists yet at this point, so the device flag is passed as false.
    default: return is_device_failure(reported) ? map_device_failure(reported, false) : error::path_file_access_error;
    }
}

}  // namespace

void open_for_append(text_files& files, std::string_view name, int file_number) {
    prepared_name prepared = prepare_file_name(files.system, name);
    check_new_file(files, file_number, prepared, file_mode::appending);
    std::string path = host_path(files.system, prepared.text);

    platform::open_result opened = files.system.open(path, platform::access::read_write);
    if (opened.error == platform::failure::file_not_found) {
        // A new report file takes the program's own spelling of its name.
        std::string new_path = path;
        std::size_t slash = new_path.find_last_of('/');
        new_path = new_path.substr(0, slash + 1) + std::string(name);
        opened = files.system.create(new_path);
        if (opened.error == platform::failure::file_not_found) opened.error = platform::failure::refused;
    } else if (opened.error == platform::failure::access_denied) {
        // A file that can be opened for writing only is still refused, and closed again at once.
        platform::open_result write_only = files.system.open(path, platform::access::write_only);
        if (write_only.error == platform::failure::none) files.system.close(write_only.file);
    }
    if (opened.error != platform::failure::none) raise_error(open_failure(opened.error));

    // From here on the number is taken, so later failures go through close_and_raise to free it
    // again.
    open_file& added = finish_open(files, file_number, file_mode::appending, prepared.text, opened.file);

    platform::seek_result end = files.system.seek(added.handle, 0, platform::seek_origin::end);
    if (end.error != platform::failure::none) close_and_raise(files, added, write_failure(added, end.error));
    std::int64_t write_position = end.position;
    if (end.position > 0) {
        // A file of 300 bytes gives start 172 and length 128; one of 50 bytes gives start 0 and
        // length 50.
        std::int64_t window_start = std::max<std::int64_t>(0, end.position - append_window);
        auto window_length = static_cast<std::size_t>(end.position - window_start);
        platform::seek_result moved = files.system.seek(added.handle, window_start, platform::seek_origin::start);
        if (moved.error != platform::failure::none) close_and_raise(files, added, write_failure(added, moved.error));
        platform::transfer_result got = files.system.read(added.handle, std::span(added.buffer.data(), window_length));
        if (got.error != platform::failure::none) close_and_raise(files, added, write_failure(added, got.error));
        auto window = std::span(added.buffer.data(), std::min(got.count, window_length));
        auto mark = std::find(window.begin(), window.end(), end_of_file_mark);
        // With the start at 172 and the first mark at index 100 of the window, the next line
        // begins at 272, over the mark.
        write_position = mark == window.end() ? end.position : window_start + (mark - window.begin());
        // Needed even when no mark was found, since the seek to the window and the read have moved
        // the file position.
        platform::seek_result placed = files.system.seek(added.handle, write_position, platform::seek_origin::start);
        if (placed.error != platform::failure::none) close_and_raise(files, added, write_failure(added, placed.error));
    }
    added.buffer_count = 0;
}

void write_file_line(text_files& files, int file_number, std::string_view text) {
    if (file_number < 1 || file_number > 255) raise_error(error::bad_file_name_or_number);
    open_file* entry = files.table.find(file_number);
    if (entry == nullptr) raise_error(error::bad_file_name_or_number);
    if (entry->mode != file_mode::appending) raise_error(error::bad_file_mode);

    auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    std::size_t index = 0;
    while (index < bytes.size()) {
        // A full buffer is flushed only when another byte has to go in, so a line that fills it
        // exactly stays there until the next write or the close.
        if (entry->buffer_count == output_buffer_size) {
            flush_buffer(files, *entry);
            std::size_t rest = bytes.size() - index;
            // The flush above keeps the order right for this direct write. With an empty buffer, a
            // text of 1100 bytes sends 512 from the buffer and then 588 directly; one of 1000
            // leaves 488 to be buffered.
            if (rest >= output_buffer_size) {
                hand_over(files, *entry, bytes.subspan(index));
                index = bytes.size();
                break;
            }
        }
        std::size_t room = output_buffer_size - entry->buffer_count;
        std::size_t count = std::min(room, bytes.size() - index);
        std::memcpy(entry->buffer.data() + entry->buffer_count, bytes.data() + index, count);
        entry->buffer_count += count;
        index += count;
    }
    // Room is checked for each byte, so CR may end one buffer and LF begin the next. An empty text
    // writes just these two.
    for (std::byte end : {std::byte{0x0D}, std::byte{0x0A}}) {
        if (entry->buffer_count == output_buffer_size) flush_buffer(files, *entry);
        entry->buffer[entry->buffer_count++] = end;
    }
}

void close_file(text_files& files, int file_number) {
    open_file* entry = files.table.find(file_number);
    if (entry == nullptr) return;
    // Written here rather than through flush_buffer, which leaves the file open after some
    // failures; a close must free the number whatever happens.
    if (entry->mode == file_mode::appending && entry->buffer_count > 0) {
        std::size_t count = entry->buffer_count;
        entry->buffer_count = 0;
        platform::transfer_result put = files.system.write(entry->handle, std::span(entry->buffer.data(), count));
        if (put.error != platform::failure::none || put.count != count) {
            int number = put.error == platform::failure::none ? error::disk_full : write_failure(*entry, put.error);
            close_and_raise(files, *entry, number);
        }
    }
    platform::failure closed = files.system.close(entry->handle);
    // The number is worked out while the entry is still in the table, and raised only after its
    // removal, so a failing close also frees the file number.
    int number = closed == platform::failure::none ? 0 : write_failure(*entry, closed);
    files.table.remove(file_number, files.strings);
    if (number != 0) raise_error(number);
}

}  // namespace tovik::textio
