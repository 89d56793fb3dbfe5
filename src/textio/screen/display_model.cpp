// SPDX-License-Identifier: MIT
#include "textio/screen/display_model.h"

#include <algorithm>

namespace tovik::textio {
namespace {

// Turns text into changes of a grid of cells, a cursor and a scrolling text window held in memory.
// write_line passes each byte to put, which acts on a control byte or has show store it in a cell,
// and ends with new_line, which scrolls at the window's last row. The listener hears of a change
// after the cells hold it, but plain cursor moves and resize reach it not at all, so its owner
// must read cursor() or redraw.
constexpr unsigned char bell_byte = 0x07;
constexpr unsigned char tab_byte = 0x09;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char home_byte = 0x0B;
constexpr unsigned char form_feed = 0x0C;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char cursor_right_byte = 0x1C;
constexpr unsigned char cursor_left_byte = 0x1D;
constexpr unsigned char cursor_up_byte = 0x1E;
constexpr unsigned char cursor_down_byte = 0x1F;
constexpr int tab_width = 8;

}  // namespace

// Members initialise in declaration order, so the sizes are clamped before the row and cell counts
// derive from them. At least one window row keeps the modulo in row_cells off zero.
display_model::display_model(int width, int height)
    : width_(std::clamp(width, 1, largest_width)),
      height_(std::clamp(height, 1, largest_height)),
      window_rows_(height_ > 1 ? height_ - 1 : 1),
      cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {}

display_cell* display_model::row_cells(int row) {
    return const_cast<display_cell*>(static_cast<const display_model&>(*this).row_cells(row));
}

const display_cell* display_model::row_cells(int row) const {
    // With 24 window rows and window_top_ 3, row 1 is stored at 3, row 22 at 0, and bottom row 25
    // at 24, outside the ring.
    int stored = row > window_rows_ ? row - 1 : (window_top_ + row - 1) % window_rows_;
    return cells_.data() + static_cast<std::size_t>(stored) * static_cast<std::size_t>(width_);
}

const display_cell& display_model::cell(int row, int column) const { return row_cells(row)[column - 1]; }

std::string display_model::row_bytes(int row) const {
    const display_cell* cells = row_cells(row);
    std::string bytes(static_cast<std::size_t>(width_), ' ');
    for (int column = 0; column < width_; ++column)
        bytes[static_cast<std::size_t>(column)] = static_cast<char>(cells[column].byte);
    return bytes;
}

void display_model::clear(display_listener& listener) {
    std::fill(cells_.begin(), cells_.end(), display_cell{});
    window_top_ = 0;
    cursor_ = {1, 1};
    listener.cleared();
}

void display_model::resize(int width, int height) {
    display_model resized(width, height);
    // The rows that leave at the top when the new window is shorter than the cursor's row.
    int leaving = std::max(0, std::min(cursor_.row, window_rows_) - resized.window_rows_);
    int columns = std::min(width_, resized.width_);
    auto copy_row = [&](int from, int to) {
        const display_cell* source = row_cells(from);
        std::copy(source, source + columns, resized.row_cells(to));
    };
    // With the cursor on row 20 of 24 and a new window of 10 rows, leaving is 10: rows 11 to 20
    // become 1 to 10, and those below the cursor are dropped.
    for (int row = leaving + 1; row <= window_rows_ && row - leaving <= resized.window_rows_; ++row)
        copy_row(row, row - leaving);
    // On a one-row display row 1 is the window itself, so this copy would duplicate or overwrite a
    // window row.
    if (height_ > 1 && resized.height_ > 1) copy_row(height_, resized.height_);
    resized.cursor_ = {std::clamp(cursor_.row - leaving, 1, resized.window_rows_),
                       std::min(cursor_.column, resized.width_ + 1)};
    *this = std::move(resized);
}

void display_model::write_line(std::string_view text, display_listener& listener) {
    for (char character : text) put(static_cast<unsigned char>(character), listener);
    new_line(listener);
}

void display_model::put(unsigned char byte, display_listener& listener) {
    switch (byte) {
    case bell_byte: listener.bell(); break;
    case tab_byte: tab(listener); break;
    case line_feed:
    // Each byte ends a line by itself, so a CR LF pair moves down two rows.
    case carriage_return: new_line(listener); break;
    case home_byte: cursor_ = {1, 1}; break;
    case form_feed: clear(listener); break;
    case cursor_right_byte: cursor_right(); break;
    case cursor_left_byte: cursor_left(); break;
    case cursor_up_byte:
        if (cursor_.row > 1) --cursor_.row;
        break;
    case cursor_down_byte:
        if (cursor_.row < window_rows_) ++cursor_.row;
        break;
    default: show(byte, listener); break;
    }
}

void display_model::show(unsigned char byte, display_listener& listener) {
    // The wrap waits for the next byte, so a text of exactly width_ characters followed by a line
    // end leaves no blank row. It precedes row_cells because a scroll changes where rows are
    // stored.
    if (cursor_.column == width_ + 1) new_line(listener);
    row_cells(cursor_.row)[cursor_.column - 1] = {byte, normal_attribute};
    listener.shown(cursor_.row, cursor_.column, byte);
    ++cursor_.column;
}

// Blanks up to the next column c with c - 1 a multiple of 8, at least one. A display narrower
// than 8 columns has no such column after a blank, so there the tab ends with the row full.
void display_model::tab(display_listener& listener) {
    // Column 1 goes to 9. At width 20, a tab from column 17 fills the row, wraps and stops at
    // column 9 of the next.
    do {
        show(' ', listener);
    } while ((cursor_.column - 1) % tab_width != 0 && !(width_ < tab_width && cursor_.column == width_ + 1));
}

void display_model::new_line(display_listener& listener) {
    cursor_.column = 1;
    if (cursor_.row > window_rows_) {
        cursor_.row = window_rows_;
        scroll(listener);
    } else if (cursor_.row == window_rows_) {
        scroll(listener);
    } else {
        ++cursor_.row;
    }
}

void display_model::scroll(display_listener& listener) {
    // Blanked before the ring turns, since this same storage then becomes the window's last row.
    display_cell* leaving = row_cells(1);
    std::fill(leaving, leaving + width_, display_cell{});
    window_top_ = (window_top_ + 1) % window_rows_;
    listener.scrolled();
}

void display_model::cursor_right() {
    // Moving right never leaves the cursor at width_ + 1, and in the window's last row it stops
    // rather than scrolls.
    if (cursor_.column + 1 <= width_) {
        ++cursor_.column;
    } else if (cursor_.row < window_rows_) {
        ++cursor_.row;
        cursor_.column = 1;
    }
}

void display_model::cursor_left() {
    if (cursor_.column - 1 >= 1) {
        --cursor_.column;
    } else if (cursor_.row > 1) {
        --cursor_.row;
        cursor_.column = width_;
    }
}

}  // namespace tovik::textio
