// SPDX-License-Identifier: MIT
#include "support/terminal_emulator.h"

#include <vterm.h>

#include <stdexcept>

namespace tovik::testing {
namespace {

int colour_index(const VTermColor& colour, bool foreground) {
    // The default test has to come first: libvterm marks a default colour with a flag beside its
    // indexed or RGB value, so the later tests could match it too.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    return -2;  // a colour given as red, green and blue
}

}  // namespace

// The ranges choose one to four bytes: the lead byte takes the top bits, each later byte the next
// six. U+20AC takes the three-byte branch and gives E2 82 AC.
std::string utf8_of(char32_t code_point) {
    std::string bytes;
    if (code_point < 0x80) {
        bytes += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        bytes += static_cast<char>(0xC0 | (code_point >> 6));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        bytes += static_cast<char>(0xE0 | (code_point >> 12));
        bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (code_point >> 18));
        bytes += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return bytes;
}

terminal_emulator::terminal_emulator(int rows, int columns, bool utf8)
    : terminal_(vterm_new(rows, columns)), rows_(rows), columns_(columns) {
    if (terminal_ == nullptr) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(terminal_, utf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(terminal_);
    // Static because libvterm keeps the pointer and not a copy. The entries go by position: the
    // fourth is the property change, the fifth the bell.
    static const VTermScreenCallbacks callbacks = {
        nullptr,
        nullptr,
        nullptr,
        [](VTermProp property, VTermValue* value, void* user) {
            // The header doesn't include vterm.h, so on_property takes plain types and this lambda
            // converts to them.
            return on_property(static_cast<int>(property), value, user);
        },
        &terminal_emulator::on_bell,
        nullptr,
        nullptr,
        nullptr,
    };
    // The callbacks get this object's address back as user, so the object has to stay where it is.
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // The reset comes after the callbacks are set, so that the cursor visibility it reports
    // reaches on_property.
    vterm_screen_reset(screen_, 1);
}

terminal_emulator::~terminal_emulator() { vterm_free(terminal_); }

void terminal_emulator::resize(int rows, int columns) {
    vterm_set_size(terminal_, rows, columns);
    rows_ = rows;
    columns_ = columns;
}

int terminal_emulator::on_property(int property, void* value, void* user) {
    auto* self = static_cast<terminal_emulator*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = static_cast<VTermValue*>(value)->boolean != 0;
    // Nonzero tells libvterm that the property was handled.
    return 1;
}

int terminal_emulator::on_bell(void* user) {
    ++static_cast<terminal_emulator*>(user)->bells_;
    return 1;
}

// A sequence may be split between two calls, since libvterm keeps its parser's state in between.
void terminal_emulator::feed(std::string_view bytes) {
    if (!bytes.empty()) vterm_input_write(terminal_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
}

// One code point per cell, so index 0 is column 1 and the length is columns_. Combining marks
// after a cell's first code point are left out.
std::u32string terminal_emulator::row_code_points(int row) const {
    std::u32string points;
    for (int column = 0; column < columns_; ++column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
        points += cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    }
    return points;
}

std::string terminal_emulator::row_text(int row) const {
    // A space the program wrote at the end goes too, as it looks the same as an empty cell here. A
    // blank row gives an empty string.
    std::u32string points = row_code_points(row);
    while (!points.empty() && points.back() == U' ') points.pop_back();
    std::string text;
    for (char32_t point : points) text += utf8_of(point);
    return text;
}

std::vector<std::string> terminal_emulator::screen() const {
    std::vector<std::string> texts;
    for (int row = 1; row <= rows_; ++row) texts.push_back(row_text(row));
    return texts;
}

cell_colours terminal_emulator::colours(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return {colour_index(cell.fg, true), colour_index(cell.bg, false)};
}

emulator_position terminal_emulator::cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &position);
    // libvterm counts from 0, so its top left corner (0, 0) is returned as (1, 1).
    return {position.row + 1, position.col + 1};
}

}  // namespace tovik::testing
