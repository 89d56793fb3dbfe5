// SPDX-License-Identifier: MIT
#include "textio/screen/terminal_renderer.h"

namespace tovik::textio {
namespace {

constexpr std::string_view hide_cursor_sequence = "\x1b[?25l";
constexpr std::string_view show_cursor = "\x1b[?25h";
constexpr std::string_view normal_colours = "\x1b[0;37;40m";
constexpr std::string_view reset_attribute = "\x1b[0m";
constexpr std::string_view whole_screen_scrolls = "\x1b[r";
constexpr std::string_view erase_display = "\x1b[2J";
constexpr std::string_view erase_row = "\x1b[2K";
constexpr std::string_view index_down =
    "\x1b"
    "D";
constexpr std::string_view bell_byte = "\x07";

}  // namespace

terminal_renderer::terminal_renderer(std::string& out, int width, int height, glyph_set glyphs)
    : out_(out), width_(width), window_last_row_(height > 1 ? height - 1 : 1), glyphs_(glyphs) {}

void terminal_renderer::begin() {
    hide_cursor();
    // A scrolling region needs two rows at least; a window of one row is scrolled by erasing it.
    if (window_last_row_ >= 2) {
        out_ += "\x1b[1;" + std::to_string(window_last_row_) + "r";
        window_set_ = true;
    }
    cursor_row_ = 0;
}

void terminal_renderer::cleared() {
    // Erasing takes the background of the normal attribute, so every cell is a grey-on-black blank.
    out_ += erase_display;
    move_to(1, 1);
}

void terminal_renderer::shown(int row, int column, unsigned char byte) {
    if (row != cursor_row_ || column != cursor_column_) move_to(row, column);
    out_ += glyph_of(byte, glyphs_);
    // After the last column the terminal may or may not wrap; after a glyph outside ASCII it may
    // disagree about the glyph's width. Either way the next character is placed explicitly.
    if (column < width_ && byte >= 0x20 && byte < 0x7F) {
        cursor_column_ = column + 1;
    } else {
        cursor_row_ = 0;
    }
}

void terminal_renderer::scrolled() {
    if (window_set_) {
        move_to(window_last_row_, 1);
        out_ += index_down;
    } else {
        move_to(1, 1);
        out_ += erase_row;
    }
    cursor_row_ = 0;
}

void terminal_renderer::bell() { out_ += bell_byte; }

void terminal_renderer::place_cursor(display_position place) {
    if (place.row != cursor_row_ || place.column != cursor_column_) move_to(place.row, place.column);
}

void terminal_renderer::end_window(display_position place) {
    if (window_set_) {
        out_ += whole_screen_scrolls;
        window_set_ = false;
        cursor_row_ = 0;
    }
    place_cursor(place);
}

void terminal_renderer::give_back() {
    out_ += reset_attribute;
    out_ += show_cursor;
}

void terminal_renderer::hide_cursor() {
    out_ += hide_cursor_sequence;
    out_ += normal_colours;
}

void terminal_renderer::redraw(const display_model& model) {
    cleared();
    // The erase leaves blanks in the normal attribute; every other cell is shown again.
    for (int row = 1; row <= model.height(); ++row)
        for (int column = 1; column <= model.width(); ++column) {
            unsigned char byte = model.cell(row, column).byte;
            if (byte != ' ') shown(row, column, byte);
        }
}

void terminal_renderer::rewrite_line(std::string_view text) {
    out_ += "\r";
    out_ += erase_row;
    out_ += text;
    cursor_row_ = 0;
}

std::string terminal_renderer::clear_sequence() {
    std::string sequence(normal_colours);
    sequence += erase_display;
    sequence += "\x1b[H";
    sequence += reset_attribute;
    return sequence;
}

void terminal_renderer::move_to(int row, int column) {
    // Column W + 1 is no place on the terminal; the cursor waits in the last column instead.
    int terminal_column = column > width_ ? width_ : column;
    out_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(terminal_column) + "H";
    cursor_row_ = row;
    cursor_column_ = column;
    if (terminal_column != column) cursor_row_ = 0;
}

}  // namespace tovik::textio
