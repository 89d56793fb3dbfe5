#include "textio/caller_log.h"

#include <algorithm>
#include <charconv>

#include "errors/run_error.h"
#include "textio/line_bytes.h"
#include "textio/file_open.h"
#include "textio/line_scanner.h"

namespace tovik::textio {
namespace {

constexpr std::byte carriage_return{line_bytes::carriage_return};
constexpr std::byte line_feed{line_bytes::line_feed};
constexpr std::byte end_of_file_mark{line_bytes::end_of_file_mark};
constexpr std::byte nul{line_bytes::nul};
constexpr std::size_t piece_size = line_piece_size;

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
// stays unread. A character device delivers one byte per request, and its Ctrl-Z is data.
bool read_byte(text_files& files, open_file& entry, std::byte& byte) {
    if (entry.at_end) return false;
    if (entry.position == entry.fill_count) {
        // The keyboard is never read.
        if (entry.device == device_name::keyboard) raise_error(error::illegal_function_call);
        platform::transfer_result got = files.system.read(entry.handle, std::span(entry.buffer.data(), entry.buffer_size));
        if (got.error != platform::failure::none) raise_error(read_failure(entry, got.error));
        if (got.count == 0) {
            entry.at_end = true;
            return false;
        }
        entry.fill_count = std::min(got.count, entry.buffer_size);
        entry.position = 0;
    }
    byte = entry.buffer[entry.position++];
    if (byte == end_of_file_mark && !entry.character_device) {
        --entry.position;
        entry.at_end = true;
        return false;
    }
    return true;
}

// Only right after a read_byte that gave a byte, which is then still in the buffer.
void unread_byte(open_file& entry) { --entry.position; }

// A line grows in pieces of 255 bytes, each full piece joined onto the text so far; each join
// needs room in string space for the text so far and the joined text at once. The line handed
// out before takes no room: it is given up before the next one is gathered, so that a long line
// does not keep the next one from fitting.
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

int open_refusal(platform::failure refused) {
    using platform::failure;
    switch (refused) {
    case failure::path_not_found: return error::path_not_found;
    case failure::too_many_files: return error::too_many_files;
    case failure::sharing_violation: return error::permission_denied;
    case failure::access_denied: return error::path_file_access_error;
    default: return is_device_failure(refused) ? map_device_failure(refused, false) : error::file_not_found;
    }
}

// A device in the NAME: form, after the file-number checks.
void open_input_device(text_files& files, int file_number, const prepared_name& prepared) {
    open_file entry;
    entry.file_number = file_number;
    entry.mode = file_mode::reading;
    entry.device = prepared.device;
    entry.character_device = true;
    entry.buffer_size = 1;
    switch (prepared.device) {
    case device_name::keyboard: break;
    case device_name::com1:
    case device_name::com2: {
        std::string_view settings_text = std::string_view(prepared.text).substr(prepared.text.find(':') + 1);
        std::optional<platform::serial_settings> settings = serial_settings_of(settings_text);
        if (!settings) raise_error(error::device_unavailable);
        int port = prepared.device == device_name::com1 ? 1 : 2;
        platform::open_result opened = files.system.open_serial(port, *settings);
        if (opened.error != platform::failure::none) raise_error(error::device_unavailable);
        entry.handle = opened.file;
        break;
    }
    case device_name::pipe: raise_error(error::device_unavailable);
    default: raise_error(error::bad_file_mode);  // SCRN:, CONS: and the printers cannot be read
    }
    entry.buffer.assign(entry.buffer_size, std::byte{0});
    platform::handle opened = entry.handle;
    try {
        files.table.add(std::move(entry), files.strings);
    } catch (const RunError&) {
        if (prepared.device != device_name::keyboard) files.system.close(opened);
        throw;
    }
}

// A decimal number of at most six digits and nothing else, or nothing.
std::optional<int> number_of(std::string_view field) {
    if (field.empty() || field.size() > 6) return std::nullopt;
    unsigned value = 0;
    auto [end, problem] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (problem != std::errc{} || end != field.data() + field.size()) return std::nullopt;
    return static_cast<int>(value);
}

char capital_of(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 0x20) : character;
}

}  // namespace

std::optional<platform::serial_settings> serial_settings_of(std::string_view text) {
    platform::serial_settings settings;
    for (int index = 0; index < 4; ++index) {
        std::size_t comma = text.find(',');
        std::string_view field = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (field.empty()) continue;
        if (index == 1) {
            if (field.size() != 1 || std::string_view("NEOMS").find(capital_of(field[0])) == std::string_view::npos)
                return std::nullopt;
            settings.parity = capital_of(field[0]);
            continue;
        }
        std::optional<int> value = number_of(field);
        if (!value) return std::nullopt;
        if (index == 0) settings.baud = *value;
        if (index == 2) {
            if (*value < 5 || *value > 8) return std::nullopt;
            settings.data_bits = *value;
        }
        if (index == 3) {
            if (*value != 1 && *value != 2) return std::nullopt;
            settings.stop_bits = *value;
        }
    }
    return settings;
}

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
            // A CR right after an LF is data; anything but another LF ends the after-LF state.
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
    if (open_file* entry = files.table.find(file_number); entry != nullptr && scans_whole_buffers(*entry))
        return scan_until_match(files, *entry, key, line, observer, read_failure);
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
    if (prepared.device != device_name::none) {
        open_input_device(files, file_number, prepared);
        return;
    }
    std::string path = host_path(files.system, prepared.text);
    // Read only, with no sharing restriction asked for; the file must exist.
    platform::open_result opened = files.system.open(path, platform::access::read_only);
    if (opened.error != platform::failure::none) raise_error(open_refusal(opened.error));
    finish_open(files, file_number, file_mode::reading, prepared.text, opened.file);
}

}  // namespace tovik::textio
