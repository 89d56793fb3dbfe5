// SPDX-License-Identifier: MIT
#include "support/byte_reader.h"

#include "errors/failure_mapping.h"
#include "errors/run_error.h"
#include "textio/lines/line_bytes.h"

namespace tovik::testing {
namespace {

// The line rules below compare raw bytes from the buffer, so the character codes are turned into
// std::byte once here.
constexpr std::byte carriage_return{textio::line_bytes::carriage_return};
constexpr std::byte line_feed{textio::line_bytes::line_feed};
constexpr std::byte end_of_file_mark{textio::line_bytes::end_of_file_mark};
constexpr std::byte nul{textio::line_bytes::nul};

// Resolves the number before the constructor binds its entry_ reference; a number with no entry
// raises the error instead of leaving a null pointer to dereference.
textio::open_file& entry_of(textio::text_files& files, int file_number) {
    textio::open_file* entry = files.table.find(file_number);
    if (entry == nullptr) raise_error(error::bad_file_name_or_number);
    return *entry;
}

// A line grows in pieces of 255 bytes, each full piece joined onto the text so far; each join
// needs room in string space for the text so far and the joined text at once.
class line_gatherer {
public:
    explicit line_gatherer(const textio::string_space& strings) : strings_(strings) {}

    void append(std::byte byte) {
        line_ += static_cast<char>(byte);
        // A 300-byte line is checked here as 0 joined to 255, then in finish() as 255 joined to
        // 300.
        if (++piece_length_ == textio::line_piece_size) join();
    }

    std::string finish() {
        // A length that is an exact multiple of the piece size was already checked by append(),
        // and an empty line needs no join.
        if (piece_length_ > 0) join();
        return std::move(line_);
    }

private:
    void join() {
        // line_ already holds the new piece, so the text before the join is its size less
        // piece_length_.
        strings_.check_join(line_.size() - piece_length_, line_.size());
        piece_length_ = 0;
    }

    const textio::string_space& strings_;
    std::string line_;
    std::size_t piece_length_ = 0;
};

}  // namespace

byte_reader::byte_reader(textio::text_files& files, int file_number, std::size_t request_size)
    : files_(files), entry_(entry_of(files, file_number)), buffer_(request_size), request_size_(request_size) {}

// The first requests, read until their bytes (up to a Ctrl-Z that ends the file) hold a CR, hold
// 64 KiB, or the file ends; a failure among them comes after their bytes.
bool byte_reader::read_first_requests() {
    // Keeps every byte the requests return, even those after the deciding one: the system has
    // already moved past them, and read_byte() must still deliver them.
    std::vector<std::byte> held;
    std::size_t seen = 0;
    bool carriage_return_seen = false;
    bool line_feed_seen = false;
    bool decided = false;
    while (!decided) {
        platform::transfer_result got = files_.system.read(entry_.handle.get(), buffer_);
        if (got.error != platform::failure::none || got.count == 0) {
            if (held.empty() && got.error != platform::failure::none)
                raise_error(error_number_for(got.error, failed_call::read, entry_.device_class_of()));
            // Bytes came before this end or failure, so it is parked for read_request() to report
            // once they are used up.
            after_first_ = got;
            break;
        }
        held.insert(held.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(got.count));
        for (std::size_t index = 0; index < got.count && !decided; ++index) {
            std::byte byte = buffer_[index];
            // Tested before the byte is looked at, so a CR just beyond the window has no say in
            // the line ends.
            if (seen == textio::line_ends_window) {
                decided = true;
                break;
            }
            if ((byte == end_of_file_mark && !entry_.character_device) || byte == carriage_return) {
                carriage_return_seen = byte == carriage_return;
                decided = true;
                break;
            }
            if (byte == line_feed) line_feed_seen = true;
            ++seen;
        }
        // Stops a request that exactly fills the window from causing one more read.
        if (seen == textio::line_ends_window) decided = true;
    }
    // LF ends are chosen only when an LF and no CR was seen: "a\nb" gives LF ends, while "a\nb\r"
    // or text with neither gives CR ends.
    ends_ = !carriage_return_seen && line_feed_seen ? textio::line_ends::line_feed : textio::line_ends::carriage_return;
    if (held.empty()) {
        after_first_.reset();
        at_end_ = true;
        return false;
    }
    // The buffer may now be longer or shorter than one request, so fill_count_ follows its real
    // size.
    buffer_ = std::move(held);
    fill_count_ = buffer_.size();
    position_ = 0;
    return true;
}

bool byte_reader::read_request() {
    // An empty ends_ marks that nothing has been read yet.
    if (!ends_) return read_first_requests();
    // Undoes the size left by the first requests. Their bytes are all consumed by now, since
    // read_byte() asks for more only when position_ reaches fill_count_.
    if (buffer_.size() != request_size_) buffer_.assign(request_size_, std::byte{});
    platform::transfer_result got{};
    // The parked result is either a failure or a count of zero, so one of the two checks below
    // leaves before the unfilled buffer could be used.
    if (after_first_) {
        got = *after_first_;
        after_first_.reset();
    } else {
        got = files_.system.read(entry_.handle.get(), buffer_);
    }
    if (got.error != platform::failure::none)
        raise_error(error_number_for(got.error, failed_call::read, entry_.device_class_of()));
    if (got.count == 0) {
        at_end_ = true;
        return false;
    }
    fill_count_ = got.count;
    position_ = 0;
    return true;
}

bool byte_reader::read_byte(std::byte& byte) {
    if (at_end_) return false;
    if (position_ == fill_count_) {
        // Raised before a request is made, and only once no buffered byte is left.
        if (entry_.device == textio::device_name::keyboard) raise_error(error::illegal_function_call);
        if (!read_request()) return false;
    }
    byte = buffer_[position_++];
    if (byte == end_of_file_mark && !entry_.character_device) {
        // Steps back so that the Ctrl-Z stays unconsumed; at_end_ then makes each later call
        // return false.
        --position_;
        at_end_ = true;
        return false;
    }
    return true;
}

bool byte_reader::end_of_file() {
    std::byte byte{};
    if (!read_byte(byte)) return true;
    // Valid because read_byte() has just advanced position_, even when it refilled the buffer.
    unread_byte();
    return false;
}

std::string byte_reader::read_line() {
    std::byte byte{};
    if (!read_byte(byte)) raise_error(error::input_past_end_of_file);
    line_gatherer line(files_.strings);
    if (ends_ == textio::line_ends::line_feed) {
        // An LF ends the line, with a CR right before it; any other CR is data.
        for (;;) {
            if (byte == line_feed) break;
            if (byte == carriage_return) {
                std::byte next{};
                // A CR that is the last byte has no LF to pair with and is kept as data.
                if (!read_byte(next)) {
                    line.append(byte);
                    break;
                }
                if (next == line_feed) break;
                line.append(byte);
                // The byte after a lone CR goes through the loop again, as it may be a CR itself:
                // "a\r\r\n" yields "a\r".
                byte = next;
                continue;
            }
            if (byte != nul) line.append(byte);
            if (!read_byte(byte)) break;
        }
        return line.finish();
    }
    // With CR ends an LF is data and shields a CR right after it: "a\n\rb\r" yields the single
    // line "a\n\rb".
    bool after_line_feed = false;
    for (;;) {
        if (after_line_feed) {
            // A CR right after an LF is data; anything but another LF ends the after-LF state.
            after_line_feed = byte == line_feed;
            // A NUL is dropped but still ends the after-LF state, so in "\n\0\r" the CR ends the
            // line.
            if (byte != nul) line.append(byte);
        } else if (byte == carriage_return) {
            std::byte next{};
            // An LF after the CR belongs to the line end and is swallowed; another byte is put
            // back for the next line. When read_byte() fails there is nothing to put back.
            if (read_byte(next) && next != line_feed) unread_byte();
            break;
        } else if (byte == line_feed) {
            line.append(byte);
            after_line_feed = true;
        } else if (byte != nul) {
            line.append(byte);
        }
        if (!read_byte(byte)) break;
    }
    return line.finish();
}

}  // namespace tovik::testing
