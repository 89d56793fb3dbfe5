// SPDX-License-Identifier: MIT
#include "errors/diagnostic_line.h"

#include <algorithm>

namespace tovik {
namespace {

constexpr std::string_view line_start = "tovik: ";
constexpr std::string_view shortened = "...";
constexpr std::size_t most_names = 8;

// Whether the byte at the index is kept: all of a whole name, the ends of a longer one.
bool known(const kept_name& name, std::size_t index) {
    return index < name.size() &&
           (name.whole() || index < kept_name::end_size || index >= name.size() - kept_name::end_size);
}

bool same_end(const kept_name& name, std::size_t first, std::size_t second) {
    return name.whole() || (first < kept_name::end_size) == (second < kept_name::end_size);
}

// The length of the well-formed UTF-8 character that begins at the index, or 0.
std::size_t character_at(const kept_name& name, std::size_t index) {
    unsigned char lead = name.at(index);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0) return 0;
    std::size_t last = index + length - 1;
    if (!known(name, last) || !same_end(name, index, last)) return 0;
    for (std::size_t next = index + 1; next <= last; ++next)
        if ((name.at(next) & 0xC0) != 0x80) return 0;
    // No overlong form, no surrogate, nothing beyond U+10FFFF.
    unsigned char second = name.at(index + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

// Whether a byte from 80h on belongs to a well-formed UTF-8 character that is no C1 control
// (U+0080 to U+009F): a terminal shows it as a character. Any other such byte may act as a
// control on a terminal of an 8-bit character set.
bool in_character(const kept_name& name, std::size_t index) {
    for (std::size_t back = 0; back < 4 && back <= index; ++back) {
        std::size_t start = index - back;
        if (!known(name, start) || !same_end(name, start, index)) return false;
        std::size_t length = character_at(name, start);
        if (length > back) return !(length == 2 && name.at(start) == 0xC2 && name.at(start + 1) <= 0x9F);
        if ((name.at(start) & 0xC0) != 0x80) return false;
    }
    return false;
}

bool escaped(const kept_name& name, std::size_t index) {
    unsigned char byte = name.at(index);
    return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !in_character(name, index));
}

// The characters a byte of the name takes on the line.
std::size_t width_of(const kept_name& name, std::size_t index) {
    if (!escaped(name, index)) return 1;
    unsigned char byte = name.at(index);
    return byte == '\t' || byte == '\n' || byte == '\r' ? 2 : 4;
}

// A UTF-8 continuation byte: a name is never cut in front of one.
bool continues(const kept_name& name, std::size_t index) { return (name.at(index) & 0xC0) == 0x80; }

class line_writer {
public:
    explicit line_writer(line_buffer& into) : into_(into) {}
    void text(std::string_view text) {
        for (char character : text)
            if (length_ < longest_line) into_[length_++] = character;
    }
    void byte_of(const kept_name& name, std::size_t index) {
        unsigned char byte = name.at(index);
        if (!escaped(name, index)) {
            text(std::string_view(reinterpret_cast<const char*>(&byte), 1));
        } else if (byte == '\t') {
            text("\\t");
        } else if (byte == '\n') {
            text("\\n");
        } else if (byte == '\r') {
            text("\\r");
        } else {
            constexpr std::string_view digits = "0123456789ABCDEF";
            char escape[4] = {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
            text(std::string_view(escape, 4));
        }
    }
    std::string_view finish() {
        into_[length_] = '\n';
        return std::string_view(into_.data(), length_ + 1);
    }

private:
    line_buffer& into_;
    std::size_t length_ = 0;
};

// The width of the whole name, or of as much as is kept when that is already more than a line.
std::size_t full_width(const kept_name& name) {
    if (!name.whole()) return longest_line * 4;
    std::size_t width = 0;
    for (std::size_t index = 0; index < name.size(); ++index) width += width_of(name, index);
    return width;
}

// The name in at most the width: whole, or its first and last bytes around "...".
void write_name(line_writer& line, const kept_name& name, std::size_t width, std::size_t allowed) {
    if (width <= allowed) {
        for (std::size_t index = 0; index < name.size(); ++index) line.byte_of(name, index);
        return;
    }
    std::size_t room = allowed > shortened.size() ? allowed - shortened.size() : 0;
    std::size_t front_room = (room + 1) / 2;
    std::size_t back_room = room - front_room;
    std::size_t front = 0;
    for (std::size_t used = 0; front < kept_name::end_size && front < name.size();) {
        std::size_t next = width_of(name, front);
        if (used + next > front_room) break;
        used += next;
        ++front;
    }
    while (front > 0 && front < name.size() && continues(name, front)) --front;
    std::size_t back = name.size();
    std::size_t lowest = name.size() > kept_name::end_size ? name.size() - kept_name::end_size : 0;
    for (std::size_t used = 0; back > std::max(front, lowest);) {
        std::size_t next = width_of(name, back - 1);
        if (used + next > back_room) break;
        used += next;
        --back;
    }
    while (back < name.size() && continues(name, back)) ++back;
    for (std::size_t index = 0; index < front; ++index) line.byte_of(name, index);
    line.text(shortened);
    for (std::size_t index = back; index < name.size(); ++index) line.byte_of(name, index);
}

}  // namespace

void kept_name::keep(std::string_view name) {
    size_ = name.size();
    std::size_t front = std::min(name.size(), end_size);
    std::copy_n(name.data(), front, head_.data());
    std::size_t back = std::min(name.size(), end_size);
    std::copy_n(name.data() + name.size() - back, back, tail_.data() + end_size - back);
}

unsigned char kept_name::at(std::size_t index) const {
    if (index < end_size) return static_cast<unsigned char>(head_[index]);
    return static_cast<unsigned char>(tail_[end_size - (size_ - index)]);
}

bool kept_name::equals(std::string_view text) const {
    if (text.size() != size_ || !whole()) return false;
    for (std::size_t index = 0; index < size_; ++index)
        if (at(index) != static_cast<unsigned char>(text[index])) return false;
    return true;
}

std::string_view compose_line(std::span<const line_piece> pieces, line_buffer& into) {
    // The room the names share: what the line's own texts leave.
    std::size_t fixed = line_start.size();
    std::array<std::size_t, most_names> widths{};
    std::size_t names = 0;
    std::size_t wanted = 0;
    for (const line_piece& piece : pieces) {
        if (piece.name == nullptr) {
            fixed += piece.text.size();
        } else if (names < most_names) {
            widths[names] = full_width(*piece.name);
            wanted += widths[names++];
        }
    }
    std::size_t room = fixed < longest_line ? longest_line - fixed : 0;
    // Each name gets what it needs or a fair share of what is left, the shortest served first.
    std::array<std::size_t, most_names> allowed = widths;
    if (wanted > room) {
        std::size_t left = room;
        std::size_t left_names = names;
        std::array<bool, most_names> served{};
        for (std::size_t round = 0; round < names; ++round) {
            std::size_t pick = most_names;
            for (std::size_t index = 0; index < names; ++index)
                if (!served[index] && (pick == most_names || widths[index] < widths[pick])) pick = index;
            std::size_t share = left / left_names;
            allowed[pick] = std::min(widths[pick], share);
            served[pick] = true;
            left -= allowed[pick];
            --left_names;
        }
    }
    line_writer line(into);
    line.text(line_start);
    std::size_t name_index = 0;
    for (const line_piece& piece : pieces) {
        if (piece.name == nullptr) {
            line.text(piece.text);
        } else if (name_index < most_names) {
            write_name(line, *piece.name, widths[name_index], allowed[name_index]);
            ++name_index;
        }
    }
    return line.finish();
}

std::string_view number_text(int number, std::array<char, 4>& into) {
    number = std::clamp(number, 0, 999);
    std::size_t length = 0;
    if (number >= 100) into[length++] = static_cast<char>('0' + number / 100);
    if (number >= 10) into[length++] = static_cast<char>('0' + number / 10 % 10);
    into[length++] = static_cast<char>('0' + number % 10);
    return std::string_view(into.data(), length);
}

}  // namespace tovik
