// SPDX-License-Identifier: MIT
#include "support/byte_reader.h"

#include "errors/failure_mapping.h"
#include "errors/run_error.h"
#include "textio/callerlog/line_bytes.h"

namespace tovik::testing {
namespace {

// Reads a caller log one byte at a time out of a buffer refilled through the system, and applies
// the line and end-of-file rules to each byte. Both end_of_file and read_line go through
// read_byte, which alone refills the buffer and sets at_end_; once set, that flag stays set for
// the reader's life. Pushing a byte back just steps position_ back, so it is valid only straight
// after a successful read.
constexpr std::byte carriage_return{textio::line_bytes::carriage_return};
constexpr std::byte line_feed{textio::line_bytes::line_feed};
constexpr std::byte end_of_file_mark{textio::line_bytes::end_of_file_mark};
constexpr std::byte nul{textio::line_bytes::nul};

textio::open_file& entry_of(textio::text_files& files, int file_number) {
    textio::open_file* entry = files.table.find(file_number);
    if (entry == nullptr) raise_error(error::bad_file_name_or_number);
    return *entry;
}

// A line grows in pieces of 255 bytes, each full piece joined onto the text so far; each join
// needs room in string space for the text so far and the joined text at once.
class line_gatherer {
public:
    // For a line of 300 bytes, append checks a join of 0 and 255 bytes at the 255th byte, and
    // finish checks one of 255 and 300.
    explicit line_gatherer(const textio::string_space& strings) : strings_(strings) {}

    void append(std::byte byte) {
        line_ += static_cast<char>(byte);
        if (++piece_length_ == textio::line_piece_size) join();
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

    const textio::string_space& strings_;
    std::string line_;
    std::size_t piece_length_ = 0;
};

}  // namespace

byte_reader::byte_reader(textio::text_files& files, int file_number, std::size_t request_size)
    : files_(files), entry_(entry_of(files, file_number)), buffer_(request_size) {}

bool byte_reader::read_byte(std::byte& byte) {
    if (at_end_) return false;
    if (position_ == fill_count_) {
        // Tested only when the buffer is used up, and before the system is asked for anything.
        if (entry_.device == textio::device_name::keyboard) raise_error(error::illegal_function_call);
        platform::transfer_result got = files_.system.read(entry_.handle.get(), buffer_);
        if (got.error != platform::failure::none)
            raise_error(error_number_for(got.error, failed_call::read, entry_.device_class_of()));
        if (got.count == 0) {
            at_end_ = true;
            return false;
        }
        fill_count_ = got.count;
        position_ = 0;
    }
    byte = buffer_[position_++];
    // The mark is put back and never handed out, so nothing behind it is read. On a character
    // device it passes as data.
    if (byte == end_of_file_mark && !entry_.character_device) {
        --position_;
        at_end_ = true;
        return false;
    }
    return true;
}

bool byte_reader::end_of_file() {
    std::byte byte{};
    if (!read_byte(byte)) return true;
    unread_byte();
    return false;
}

std::string byte_reader::read_line() {
    std::byte byte{};
    if (!read_byte(byte)) raise_error(error::input_past_end_of_file);
    line_gatherer line(files_.strings);
    bool after_line_feed = false;
    for (;;) {
        // The bytes A LF CR LF B stay one line, since the CR follows an LF. In A LF NUL CR the
        // dropped NUL has already ended that state, so the CR ends the line.
        if (after_line_feed) {
            // A CR right after an LF is data; anything but another LF ends the after-LF state.
            after_line_feed = byte == line_feed;
            if (byte != nul) line.append(byte);
        } else if (byte == carriage_return) {
            std::byte next{};
            // An LF after the CR belongs to the line end and is swallowed; any other byte is put
            // back to start the next line.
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
