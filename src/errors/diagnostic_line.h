// SPDX-License-Identifier: MIT
#pragma once
// The one line that tells a user on standard error what a run was doing when it failed and why:
// "tovik: " and the pieces, at most longest_line characters, names shortened in the middle and
// their control bytes shown escaped. Composed in fixed storage: a line may follow a failing
// allocation.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace tovik {

/// The most characters a diagnostic line has, its line end not counted.
inline constexpr std::size_t longest_line = 200;

/// A name kept for a diagnostic line without allocating: its first and last bytes (all of it
/// when it is short) and its whole length.
class kept_name {
public:
    /// The bytes kept of each end: more than a line can show of one name.
    static constexpr std::size_t end_size = longest_line;

    kept_name() = default;
    explicit kept_name(std::string_view name) { keep(name); }
    /// Keeps the name, in place of any kept before.
    void keep(std::string_view name);
    void clear() { size_ = 0; }
    bool empty() const { return size_ == 0; }
    /// The whole name's length.
    std::size_t size() const { return size_; }
    /// Whether the whole name is kept (it is no longer than both ends together).
    bool whole() const { return size_ <= 2 * end_size; }
    /// The byte at the index; only bytes among the first or the last end_size are known.
    unsigned char at(std::size_t index) const;
    /// Whether the kept name is the text, byte for byte.
    bool equals(std::string_view text) const;

private:
    std::array<char, end_size> head_{};
    std::array<char, end_size> tail_{};
    std::size_t size_ = 0;
};

/// A piece of a line: a text of the program's own, written as it is, or a name, shown with its
/// control bytes escaped and shortened in the middle where the line would be too long.
struct line_piece {
    std::string_view text;
    const kept_name* name = nullptr;
};

/// Room for one line and its line end.
using line_buffer = std::array<char, longest_line + 1>;

/// "tovik: " and the pieces, then LF, in the buffer. Where the line would be longer than
/// longest_line, the names are shortened in the middle ("...") so that it fits, each keeping a
/// fair share. A byte below 20h or 7Fh of a name is shown as \t, \n, \r or \xHH, and so is every
/// byte from 80h on that is not part of a well-formed UTF-8 character, or that is part of a C1
/// control (U+0080 to U+009F). Allocates nothing.
std::string_view compose_line(std::span<const line_piece> pieces, line_buffer& into);

/// The digits of a number from 0 to 999, in the buffer.
std::string_view number_text(int number, std::array<char, 4>& into);

}  // namespace tovik
