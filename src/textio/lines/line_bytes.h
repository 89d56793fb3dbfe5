// SPDX-License-Identifier: MIT
#pragma once
// The line rules of a caller log, stated once: line_step says what one byte does to the line being
// gathered, and after_line_end what the byte after a line's CR is. The reader gathers lines by
// them, and the reads ahead find line starts by them; every other byte is data. A log ends its
// lines with CR (an LF after it belongs to the line end), or, where its first bytes hold no CR but
// an LF, with LF (line_ends_of).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textio/files/text_bytes.h"

namespace tovik::textio {

/// The bytes that have a meaning when a file is read as lines; every other byte is data.
namespace line_bytes {
using text_bytes::carriage_return;   ///< ends a line, unless it follows an LF of the line
using text_bytes::end_of_file_mark;  ///< Ctrl-Z: a disk file ends at it
using text_bytes::line_feed;         ///< data, or the second byte of a CR LF line end
using text_bytes::nul;               ///< dropped wherever it stands

/// The place of the first byte other than NUL in data[at, end), or end: a sparse or zero-filled
/// stretch of a log is passed over a word at a time.
inline std::size_t skip_nul_run(const unsigned char* data, std::size_t at, std::size_t end) {
    while (end - at >= sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + at, sizeof word);
        if (word != 0) break;
        at += sizeof word;
    }
    while (at < end && data[at] == nul) ++at;
    return at;
}
}  // namespace line_bytes

/// Where the gathering of a line stands: the last byte taken into the line was an LF, or a CR is
/// held (LF line ends), or neither.
enum class line_state { plain, after_line_feed, after_carriage_return };

/// The byte that ends a log's lines. With CR, an LF right after it belongs to the line end and any
/// other LF is data; with LF, a CR right before it belongs to the line end and any other CR is
/// data.
enum class line_ends { carriage_return, line_feed };

/// Whether a Ctrl-Z ends the file (a file on a disk) or is data (a character device).
enum class ctrl_z_role { ends_file, data };

/// The byte that ends a line of a log with these line ends.
constexpr unsigned char line_end_byte(line_ends ends) {
    return ends == line_ends::carriage_return ? line_bytes::carriage_return : line_bytes::line_feed;
}

/// How many of a log's first bytes decide its line ends.
inline constexpr std::size_t line_ends_window = std::size_t{64} * 1024;

/// What a log's first bytes say of its line ends, once they say it: a CR among them is CR line
/// ends, and where none is, an LF is LF line ends. Nothing while the bytes seen hold no CR and are
/// fewer than line_ends_window; at the end of the log (or of what is read of it), undecided()
/// gives the answer.
class line_ends_of {
public:
    /// Looks at the next bytes of the log; true once the line ends are known.
    bool look(const unsigned char* data, std::size_t count) {
        if (decided_) return true;
        std::size_t room = line_ends_window - seen_;
        std::size_t looked = count < room ? count : room;
        if (std::memchr(data, text_bytes::carriage_return, looked) != nullptr)
            return decide(line_ends::carriage_return);
        if (!line_feed_seen_ && std::memchr(data, text_bytes::line_feed, looked) != nullptr) line_feed_seen_ = true;
        seen_ += looked;
        if (seen_ == line_ends_window) return decide(ends_by_line_feed());
        return false;
    }
    /// Looks at the next bytes of the log up to a Ctrl-Z that ends the file, if one stands there.
    bool look_to_mark(const unsigned char* data, std::size_t count, ctrl_z_role ctrl_z) {
        const void* mark =
            ctrl_z == ctrl_z_role::ends_file ? std::memchr(data, text_bytes::end_of_file_mark, count) : nullptr;
        if (mark == nullptr) return look(data, count);
        look(data, static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - data));
        at_end();
        return true;
    }
    /// The line ends of a log that ended before they were known.
    line_ends at_end() {
        if (!decided_) decide(ends_by_line_feed());
        return ends_;
    }
    line_ends ends() const { return ends_; }

private:
    line_ends ends_by_line_feed() const { return line_feed_seen_ ? line_ends::line_feed : line_ends::carriage_return; }
    bool decide(line_ends ends) {
        ends_ = ends;
        decided_ = true;
        return true;
    }
    std::size_t seen_ = 0;
    bool line_feed_seen_ = false;
    bool decided_ = false;
    line_ends ends_ = line_ends::carriage_return;
};

/// What a byte does to the line being gathered.
enum class byte_role {
    data,      ///< appended to the line
    dropped,   ///< never part of a line (NUL)
    line_end,  ///< the byte that completes the line; with CR line ends, after_line_end judges the byte behind it
    held,      ///< a CR of LF line ends: part of the line end where the next byte is an LF, else data
    file_end,  ///< the file ends here: this byte and every one after it are never read
};

struct line_step_result {
    byte_role role;
    line_state next;  ///< the state for the byte after it
};

/// The line rules for one byte in the state the line's gathering is in. A byte other than CR, LF,
/// NUL and 1Ah is data and leaves the state plain, so runs of such bytes may be taken whole. With
/// LF line ends, a CR is held: the byte after it says what it is (held_is_data).
constexpr line_step_result line_step(unsigned char byte, line_state state, ctrl_z_role ctrl_z,
                                     line_ends ends = line_ends::carriage_return) {
    if (ends == line_ends::line_feed) {
        switch (byte) {
        case line_bytes::line_feed: return {byte_role::line_end, line_state::plain};
        case line_bytes::carriage_return: return {byte_role::held, line_state::after_carriage_return};
        default: break;
        }
    }
    switch (byte) {
    case line_bytes::end_of_file_mark:
        if (ctrl_z == ctrl_z_role::ends_file) return {byte_role::file_end, state};
        return {byte_role::data, line_state::plain};
    case line_bytes::nul: return {byte_role::dropped, line_state::plain};
    case line_bytes::line_feed: return {byte_role::data, line_state::after_line_feed};
    case line_bytes::carriage_return:
        // A CR right after an LF of the line is data.
        if (state == line_state::after_line_feed) return {byte_role::data, line_state::plain};
        return {byte_role::line_end, line_state::plain};
    default: return {byte_role::data, line_state::plain};
    }
}

/// Whether the byte right after the CR that ended a line belongs to that line end (an LF);
/// any other byte begins the next line. With LF line ends no byte after the LF belongs to it.
constexpr bool after_line_end(unsigned char next, line_ends ends = line_ends::carriage_return) {
    return ends == line_ends::carriage_return && next == line_bytes::line_feed;
}

/// Whether a CR held in this state (LF line ends) is data, given the byte after it: it is, unless
/// that byte is the LF that ends the line.
constexpr bool held_is_data(line_state state, unsigned char next) {
    return state == line_state::after_carriage_return && next != line_bytes::line_feed;
}

/// A line is gathered in pieces of this many bytes, each joined onto the text so far.
inline constexpr std::size_t line_piece_size = 255;

}  // namespace tovik::textio
