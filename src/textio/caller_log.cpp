#include "textio/caller_log.h"

#include <algorithm>

#include "errors/run_error.h"
#include "textio/file_open.h"

namespace tovik::textio {
namespace {

constexpr std::byte carriage_return{0x0D};
constexpr std::byte line_feed{0x0A};
constexpr std::byte end_of_file_mark{0x1A};
constexpr std::byte nul{0x00};
constexpr std::size_t piece_size = 255;

open_file& reading_entry(text_files& files, int file_number) {
    open_file* entry = files.table.find(file_number);
    if (entry == nullptr) raise_error(error::bad_file_name_or_number);
    if (entry->mode != file_mode::reading) raise_error(error::bad_file_mode);
    return *entry;
}

int read_failure(const open_file& entry, platform::failure failure) {
    if (is_device_failure(failure)) return map_device_failure(failure, entry.character_device);
    if (entry.character_device) return error::device_io_error;
    if (failure == platform::failure::sharing_violation) return error::permission_denied;
    return error::path_file_access_error;
}

// The next byte, or false at the end: the physical end, or a Ctrl-Z of a file on a disk, which
// stays unread.
bool read_byte(text_files& files, open_file& entry, std::byte& byte) {
    if (entry.at_end) return false;
    if (entry.position == entry.fill_count) {
        if (entry.device == device_name::keyboard) raise_error(error::illegal_function_call);
        platform::transfer_result got = files.system.read(entry.handle, std::span(entry.buffer.data(), entry.buffer_size));
        if (got.error != platform::failure::none) raise_error(read_failure(entry, got.error));
        if (got.count == 0) {
            entry.at_end = true;
            return false;
        }
        entry.fill_count = got.count;
        entry.position = 0;
    }
    byte = entry.buffer[entry.position++];
    if (byte == end_of_file_mark && !entry.character_device && entry.device == device_name::none) {
        --entry.position;
        entry.at_end = true;
        return false;
    }
    return true;
}

void unread_byte(open_file& entry) { --entry.position; }

// A line grows in pieces of 255 bytes, each full piece joined onto the text so far; each join
// needs room for both texts at once.
class line_gatherer {
public:
    explicit line_gatherer(const string_space& strings) : strings_(strings) {}

    void append(std::byte byte) {
        line_ += static_cast<char>(byte);
        if (++piece_length_ == piece_size) join();
    }

    std::string finish() {
        if (piece_length_ > 0) join();
        return std::move(line_);
    }

private:
    void join() {
        strings_.check_join(line_.size() - piece_length_, line_.size());
        piece_length_ = 0;
    }

    const string_space& strings_;
    std::string line_;
    std::size_t piece_length_ = 0;
};

}  // namespace

bool end_of_file(text_files& files, int file_number) {
    open_file& entry = reading_entry(files, file_number);
    std::byte byte{};
    if (!read_byte(files, entry, byte)) return true;
    unread_byte(entry);
    return false;
}

std::string read_line(text_files& files, int file_number) {
    open_file& entry = reading_entry(files, file_number);
    std::byte byte{};
    if (!read_byte(files, entry, byte)) raise_error(error::input_past_end_of_file);
    line_gatherer line(files.strings);
    bool after_line_feed = false;
    for (;;) {
        if (after_line_feed) {
            after_line_feed = byte == line_feed;
            if (byte != nul) line.append(byte);
        } else if (byte == carriage_return) {
            std::byte next{};
            if (read_byte(files, entry, next) && next != line_feed) unread_byte(entry);
            break;
        } else if (byte == line_feed) {
            line.append(byte);
            after_line_feed = true;
        } else if (byte != nul) {
            line.append(byte);
        }
        if (!read_byte(files, entry, byte)) break;
    }
    return line.finish();
}

std::size_t find_text(std::string_view text, std::string_view key) {
    if (text.empty()) return 0;
    if (key.empty()) return 1;
    std::size_t found = text.find(key);
    return found == std::string_view::npos ? 0 : found + 1;
}

scan_result read_until_match(text_files& files, int file_number, std::string_view key, std::string& line,
                             scan_observer& observer) {
    scan_result result;
    for (;;) {
        observer.at(scan_step::end_test);
        if (end_of_file(files, file_number)) return result;
        observer.at(scan_step::read_line);
        line = read_line(files, file_number);
        if (find_text(line, key) > 0) {
            result.matched = true;
            return result;
        }
        ++result.lines_without_key;
    }
}

void open_input_file(text_files& files, int file_number, std::string_view name) {
    prepared_name prepared = prepare_file_name(files.system, name);
    check_new_file(files, file_number, prepared, file_mode::reading);
    std::string path = host_path(files.system, prepared.text);
    platform::open_result opened = files.system.open(path, platform::access::read_only);
    if (opened.error != platform::failure::none) {
        using platform::failure;
        switch (opened.error) {
        case failure::path_not_found: raise_error(error::path_not_found);
        case failure::too_many_files: raise_error(error::too_many_files);
        case failure::sharing_violation: raise_error(error::permission_denied);
        case failure::access_denied: raise_error(error::path_file_access_error);
        default:
            if (is_device_failure(opened.error)) raise_error(map_device_failure(opened.error, false));
            raise_error(error::file_not_found);
        }
    }
    finish_open(files, file_number, file_mode::reading, prepared.text, opened.file);
}

}  // namespace tovik::textio
