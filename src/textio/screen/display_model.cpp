// SPDX-License-Identifier: MIT
#include "textio/screen/display_model.h"

#include <algorithm>

namespace tovik::textio {
namespace {

// Keeps a text screen in memory and turns each byte of a line into a stored character, a cursor
// move or a control action. Changes to the cells are reported to the listener once they are made;
// plain cursor moves and a resize are silent, so the caller places the cursor or redraws itself.
// The window is a ring of rows that scrolls by moving its top index; with a height above 1, the
// last screen row lies outside it. Each row records how far it was written and whether it
// continues the one above, so a resize can wrap whole lines again.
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

// Sizes out of range are clamped, so callers read the real size back from the model. The later
// initialisers use width_ and height_, which must therefore be declared first in the class.
display_model::display_model(int width, int height)
    : width_(std::clamp(width, 1, largest_width)),
      height_(std::clamp(height, 1, largest_height)),
      window_rows_(height_ > 1 ? height_ - 1 : 1),
      cells_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)),
      rows_(static_cast<std::size_t>(height_)) {}

// Rows count from 1. With 24 window rows and window_top_ 3, row 22 is stored at (3 + 22 - 1) % 24
// = 0; row 25 lies outside the ring and is stored at 24.
int display_model::stored_row(int row) const {
    return row > window_rows_ ? row - 1 : (window_top_ + row - 1) % window_rows_;
}

display_cell* display_model::row_cells(int row) {
    return const_cast<display_cell*>(static_cast<const display_model&>(*this).row_cells(row));
}

const display_cell* display_model::row_cells(int row) const {
    return cells_.data() + static_cast<std::size_t>(stored_row(row)) * static_cast<std::size_t>(width_);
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
    std::fill(rows_.begin(), rows_.end(), row_info{});
    window_top_ = 0;
    cursor_ = {1, 1};
    listener.cleared();
}

// Reads the old model and builds a separate one, so a failing allocation leaves the display as it
// was.
void display_model::resize(int width, int height) {
    display_model resized(width, height);
    const int new_width = resized.width_;
    const int cursor_row = std::min(cursor_.row, window_rows_);

    // The lines up to the cursor's: each a row that does not continue the one above and the rows
    // that continue it. Every row but a line's last holds W characters; the last, its extent.
    struct shown_line {
        int first_row;
        int last_row;
        std::size_t length;
        int new_rows;
    };
    std::vector<shown_line> lines;
    // Rows below the cursor's line are not carried over and come out blank.
    int last_row = cursor_row;
    while (last_row < window_rows_ && info(last_row + 1).continues) ++last_row;
    for (int row = 1; row <= last_row; ++row) {
        // Row 1 starts a line even when it continues one whose beginning has scrolled away.
        if (lines.empty() || !info(row).continues) lines.push_back({row, row, 0, 0});
        lines.back().last_row = row;
    }
    // Where the cursor stands in its line, counted in characters from its start; a cursor past
    // the last column stands just after the character before it.
    std::size_t cursor_offset = 0;
    std::size_t cursor_line = 0;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        shown_line& line = lines[index];
        // Three rows at width 80 with an extent of 10 in the last give 2 * 80 + 10 = 170
        // characters, which take 4 rows at width 50.
        line.length = static_cast<std::size_t>(line.last_row - line.first_row) * static_cast<std::size_t>(width_) +
                      static_cast<std::size_t>(info(line.last_row).extent);
        if (cursor_row >= line.first_row && cursor_row <= line.last_row) {
            cursor_line = index;
            cursor_offset = static_cast<std::size_t>(cursor_row - line.first_row) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(cursor_.column - 1);
        }
    }
    auto rows_for = [&](std::size_t characters) {
        return characters == 0 ? 1
                               : static_cast<int>((characters + static_cast<std::size_t>(new_width) - 1) /
                                                  static_cast<std::size_t>(new_width));
    };
    // The cursor's row and column in its line wrapped at the new width: one past a full row's
    // last column rather than at the start of a row that is not there.
    int cursor_line_row = 0;
    int cursor_column = 1;
    // With 80 characters and the cursor after the last, width 40 gives row 1 (from 0) and column
    // 41, the wrap still pending. Were the line longer, the same offset would be row 2, column 1.
    if (cursor_offset > 0 && cursor_offset % static_cast<std::size_t>(new_width) == 0 &&
        cursor_offset >= lines[cursor_line].length) {
        cursor_line_row = static_cast<int>(cursor_offset / static_cast<std::size_t>(new_width)) - 1;
        cursor_column = new_width + 1;
    } else {
        cursor_line_row = static_cast<int>(cursor_offset / static_cast<std::size_t>(new_width));
        cursor_column = static_cast<int>(cursor_offset % static_cast<std::size_t>(new_width)) + 1;
    }
    for (std::size_t index = 0; index < lines.size(); ++index) lines[index].new_rows = rows_for(lines[index].length);
    // Cursor moves can leave the cursor beyond the line's extent, so its line gets enough rows to
    // hold it.
    lines[cursor_line].new_rows = std::max(lines[cursor_line].new_rows, cursor_line_row + 1);
    lines.resize(cursor_line + 1);

    // From the bottom up: the cursor's row and as much of its line below it as leaves the
    // cursor in the window, then the lines above, as many rows of them as the window holds.
    int rows_below_cursor = std::min(lines[cursor_line].new_rows - 1 - cursor_line_row, resized.window_rows_ - 1);
    int total = 0;
    for (const shown_line& line : lines) total += line.new_rows;
    // With 9 window rows, 2 rows above and a cursor line of 12 rows with the cursor in its second,
    // 8 of the 10 rows below are kept. Then shown_last is 14 - 2 = 12 and leaving is 3, which puts
    // the cursor on row 1.
    int shown_last = total - (lines[cursor_line].new_rows - 1 - cursor_line_row - rows_below_cursor);
    int leaving = std::max(0, shown_last - resized.window_rows_);
    int new_row = 1 - leaving;
    for (const shown_line& line : lines) {
        // new_row also advances over skipped rows, because the cursor's new row is worked out from
        // its final value.
        for (int part = 0; part < line.new_rows; ++part, ++new_row) {
            if (new_row < 1 || new_row > shown_last - leaving) continue;
            std::size_t from = static_cast<std::size_t>(part) * static_cast<std::size_t>(new_width);
            std::size_t count =
                from < line.length ? std::min(line.length - from, static_cast<std::size_t>(new_width)) : 0;
            display_cell* target = resized.row_cells(new_row);
            for (std::size_t at = 0; at < count; ++at) {
                std::size_t offset = from + at;
                int row = line.first_row + static_cast<int>(offset / static_cast<std::size_t>(width_));
                target[at] = row_cells(row)[offset % static_cast<std::size_t>(width_)];
            }
            // A first row cut off from its beginning keeps its mark, so later resizes still see a
            // continuation.
            resized.info(new_row) = {part > 0 || info(line.first_row).continues, static_cast<int>(count)};
        }
    }
    // The row below the window is cut or padded, not wrapped, and exists only when the height is
    // above 1.
    if (height_ > 1 && resized.height_ > 1) {
        const display_cell* source = row_cells(height_);
        std::copy(source, source + std::min(width_, new_width), resized.row_cells(resized.height_));
    }
    int cursor_new_row = new_row - lines[cursor_line].new_rows + cursor_line_row;
    resized.cursor_ = {std::clamp(cursor_new_row, 1, resized.window_rows_), cursor_column};
    *this = std::move(resized);
}

// CR and LF each end a row, so a CR LF pair inside the text leaves an empty row between its parts.
void display_model::write_line(std::string_view text, display_listener& listener) {
    for (char character : text) put(static_cast<unsigned char>(character), listener);
    new_line(listener);
}

void display_model::put(unsigned char byte, display_listener& listener) {
    switch (byte) {
    case bell_byte: listener.bell(); break;
    case tab_byte: tab(listener); break;
    case line_feed:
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
    // A full row leaves the cursor at width_ + 1, and only the next character wraps. A line of
    // exactly 80 characters at width 80 is thus followed by no empty row.
    bool wrapped = cursor_.column == width_ + 1;
    if (wrapped) new_line(listener);
    // Looked up after the wrap, which may have changed the row or scrolled the window.
    row_info& row = info(cursor_.row);
    // Writing in column 1 without a wrap starts a new line, even over a row that was a
    // continuation.
    if (cursor_.column == 1) row.continues = wrapped;
    row.extent = std::max(row.extent, cursor_.column);
    row_cells(cursor_.row)[cursor_.column - 1] = {byte, normal_attribute};
    listener.shown(cursor_.row, cursor_.column, byte);
    ++cursor_.column;
}

// Blanks up to the next column c with c - 1 a multiple of 8, at least one. A display narrower
// than 8 columns has no such column after a blank, so there the tab ends with the row full.
void display_model::tab(display_listener& listener) {
    // From column 1 this writes eight blanks and ends at column 9. At width 20, a tab from column
    // 17 fills the row, wraps and goes on to column 9 of the next.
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

// No cells move: the top row is blanked while it is still row 1, then becomes the window's bottom
// row as the index advances. Its row information is reset too, or a resize would join old text to
// new.
void display_model::scroll(display_listener& listener) {
    display_cell* leaving = row_cells(1);
    std::fill(leaving, leaving + width_, display_cell{});
    info(1) = {};
    window_top_ = (window_top_ + 1) % window_rows_;
    listener.scrolled();
}

// At the right edge this goes to the next row at once, without a pending wrap; on the window's
// last row it stays put and does not scroll.
void display_model::cursor_right() {
    if (cursor_.column + 1 <= width_) {
        ++cursor_.column;
    } else if (cursor_.row < window_rows_) {
        ++cursor_.row;
        cursor_.column = 1;
    }
}

// From a pending wrap at width_ + 1 this steps back onto the last column.
void display_model::cursor_left() {
    if (cursor_.column - 1 >= 1) {
        --cursor_.column;
    } else if (cursor_.row > 1) {
        --cursor_.row;
        cursor_.column = width_;
    }
}

}  // namespace tovik::textio
