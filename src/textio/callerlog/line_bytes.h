// SPDX-License-Identifier: MIT
#pragma once
// The line rules of a caller log, stated once: line_step says what one byte does to the line being
// gathered, and after_line_end what the byte after a line's CR is. The reader gathers lines by
// them, and the reads ahead find line starts by them; every other byte is data.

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

/// Where the gathering of a line stands: the last byte taken into the line was an LF, or not.
enum class line_state { plain, after_line_feed };

/// Whether a Ctrl-Z ends the file (a file on a disk) or is data (a character device).
enum class ctrl_z_role { ends_file, data };

/// What a byte does to the line being gathered.
enum class byte_role {
    data,      ///< appended to the line
    dropped,   ///< never part of a line (NUL)
    line_end,  ///< the CR that completes the line; after_line_end judges the byte behind it
    file_end,  ///< the file ends here: this byte and every one after it are never read
};

struct line_step_result {
    byte_role role;
    line_state next;  ///< the state for the byte after it
};

/// The line rules for one byte in the state the line's gathering is in. A byte other than CR, LF,
/// NUL and 1Ah is data and leaves the state plain, so runs of such bytes may be taken whole.
constexpr line_step_result line_step(unsigned char byte, line_state state, ctrl_z_role ctrl_z) {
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
/// any other byte begins the next line.
constexpr bool after_line_end(unsigned char next) { return next == line_bytes::line_feed; }

/// A line is gathered in pieces of this many bytes, each joined onto the text so far.
inline constexpr std::size_t line_piece_size = 255;

}  // namespace tovik::textio
