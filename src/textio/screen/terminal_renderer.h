// SPDX-License-Identifier: MIT
#pragma once
// Drives a terminal with ECMA-48 (VT100/xterm) control sequences so that it shows what the display
// model holds. Every place is set explicitly, so wrapping and scrolling are the model's own and
// never the terminal's autowrap.

#include <string>
#include <string_view>

#include "textio/screen/display_model.h"
#include "textio/screen/terminal_glyphs.h"

namespace tovik::textio {

class terminal_renderer final : public display_listener {
public:
    /// Appends what the terminal is to be sent to out, for a display of the model's size.
    terminal_renderer(std::string& out, int width, int height, glyph_set glyphs);

    /// Takes the terminal over: cursor hidden, the normal attribute, scrolling kept to the window.
    void begin();
    void cleared() override;
    void shown(int row, int column, unsigned char byte) override;
    void scrolled() override;
    void bell() override;
    /// Moves the terminal's cursor to the place, where anything further will appear.
    void place_cursor(display_position place);
    /// Lets the terminal scroll as a whole again, as the system's own output expects, with the
    /// cursor at the place.
    void end_window(display_position place);
    /// Gives the terminal back: the attribute reset and the cursor shown where it stands.
    void give_back();
    /// Hides the cursor again after give_back, in the normal attribute.
    void hide_cursor();
    /// Draws the whole display anew as the model holds it, over whatever the terminal shows.
    void redraw(const display_model& model);
    /// Writes the text over the row the terminal's cursor stands on, from its first column, the
    /// rest of the row erased; the cursor stays after the text.
    void rewrite_line(std::string_view text);

    /// The bytes that clear a terminal in the normal attribute and leave it as it was otherwise.
    static std::string clear_sequence();

private:
    void move_to(int row, int column);

    std::string& out_;
    int width_;
    int window_last_row_;
    glyph_set glyphs_;
    bool window_set_ = false;
    // Where the terminal's cursor stands, when that is known for sure; 0 when not.
    int cursor_row_ = 0;
    int cursor_column_ = 0;
};

}  // namespace tovik::textio
