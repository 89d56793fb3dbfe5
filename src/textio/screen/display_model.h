// SPDX-License-Identifier: MIT
#pragma once
// The text display as the console drives it: cells, cursor and text window, with no I/O. A
// terminal follows it through the changes it reports to a display_listener.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::textio {

/// Light grey on black: the attribute of every character and blank the console puts on the display.
inline constexpr std::uint8_t normal_attribute = 0x07;

struct display_cell {
    unsigned char byte = ' ';
    std::uint8_t attribute = normal_attribute;
};

/// A place on the display, counted from 1 at the top left. Column width + 1 means the row is full.
struct display_position {
    int row = 1;
    int column = 1;
    friend bool operator==(const display_position&, const display_position&) = default;
};

/// Told of every change of the display, in the order the model makes them.
class display_listener {
public:
    virtual ~display_listener() = default;
    /// Every cell is a blank in the normal attribute; the cursor is at row 1, column 1.
    virtual void cleared() {}
    /// The cell at row and column now shows byte in the normal attribute.
    virtual void shown(int /*row*/, int /*column*/, unsigned char /*byte*/) {}
    /// The text window's rows moved up by one; its last row is blank.
    virtual void scrolled() {}
    virtual void bell() {}
};

/// The display of width W by height H. Rows 1 to H - 1 are the text window that lines use and
/// scroll; row H stays as the last clear left it. A display of one row has no room for both, so
/// its one row is the text window.
class display_model {
public:
    /// Larger sizes are taken as these: a display wider or taller only leaves the rest unused.
    static constexpr int largest_width = 1024;
    static constexpr int largest_height = 1024;

    /// A cleared display of the size, each side taken as 1 to its largest.
    display_model(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    /// The text window's last row: H - 1, or 1 on a display of one row.
    int window_last_row() const { return window_rows_; }
    display_position cursor() const { return cursor_; }
    const display_cell& cell(int row, int column) const;
    /// The bytes that the row shows, all W of them.
    std::string row_bytes(int row) const;

    /// Clears the text window, then the bottom row, and puts the cursor at row 1, column 1.
    void clear(display_listener& listener);
    /// Shows the text, acting on its control bytes, and ends the line.
    void write_line(std::string_view text, display_listener& listener);
    /// Whether the row's first character continues the row above: a line wrapped there at the width.
    bool continues_above(int row) const { return info(row).continues; }

    /// Takes a new size, each side as the constructor takes it. Each line shown in the text window
    /// up to the cursor's (the rows that one line wrapped over, joined) is wrapped again at the new
    /// width, every character kept once and in order; the window keeps the last of those rows, the
    /// cursor's among them, as many as it holds (the top ones leave when it is shorter). The cursor
    /// keeps its place in its line. The bottom row stays the bottom row, its first columns kept.
    void resize(int width, int height);

private:
    void put(unsigned char byte, display_listener& listener);
    void show(unsigned char byte, display_listener& listener);
    void tab(display_listener& listener);
    void new_line(display_listener& listener);
    void scroll(display_listener& listener);
    void cursor_right();
    void cursor_left();
    display_cell* row_cells(int row);
    const display_cell* row_cells(int row) const;

    /// What the model knows of a row besides its cells.
    struct row_info {
        bool continues = false;  ///< its first character was wrapped there from the row above
        int extent = 0;          ///< columns from the first that have shown a character since it was blank
    };
    int stored_row(int row) const;
    row_info& info(int row) { return rows_[static_cast<std::size_t>(stored_row(row))]; }
    const row_info& info(int row) const { return rows_[static_cast<std::size_t>(stored_row(row))]; }

    int width_;
    int height_;
    int window_rows_;
    // The window's rows are a ring, so that a scroll costs one row, not the whole window; the
    // bottom row, when there is one, is stored after them.
    int window_top_ = 0;
    std::vector<display_cell> cells_;
    std::vector<row_info> rows_;
    display_position cursor_;
};

}  // namespace tovik::textio
