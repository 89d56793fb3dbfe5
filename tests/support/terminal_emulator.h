// SPDX-License-Identifier: MIT
#pragma once
// A real terminal emulator (libvterm) that test output is fed into, and what its screen shows.

#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace tovik::testing {

struct emulator_position {
    int row = 1;  ///< from 1
    int column = 1;
    friend bool operator==(const emulator_position&, const emulator_position&) = default;
};

/// The colours of one cell: a palette index, or -1 for the terminal's default colour.
struct cell_colours {
    int foreground = -1;
    int background = -1;
    friend bool operator==(const cell_colours&, const cell_colours&) = default;
};

class terminal_emulator {
public:
    terminal_emulator(int rows, int columns, bool utf8 = true);
    ~terminal_emulator();
    terminal_emulator(const terminal_emulator&) = delete;
    terminal_emulator& operator=(const terminal_emulator&) = delete;

    void feed(std::string_view bytes);
    /// Takes a new size, as a terminal window resized by its user.
    void resize(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    /// What the row shows, as UTF-8, blanks at its end left out.
    std::string row_text(int row) const;
    /// Every row, as row_text gives it.
    std::vector<std::string> screen() const;
    /// The code points of all the row's cells; an empty cell is a blank.
    std::u32string row_code_points(int row) const;
    cell_colours colours(int row, int column) const;
    emulator_position cursor() const;
    bool cursor_visible() const { return cursor_visible_; }
    int bells() const { return bells_; }

private:
    static int on_property(int property, void* value, void* user);
    static int on_bell(void* user);

    VTerm* terminal_;
    VTermScreen* screen_;
    int rows_;
    int columns_;
    bool cursor_visible_ = true;
    int bells_ = 0;
};

/// A code point as UTF-8.
std::string utf8_of(char32_t code_point);

}  // namespace tovik::testing
