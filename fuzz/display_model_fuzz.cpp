// SPDX-License-Identifier: MIT
// The display model against a plain display written here from the display rules (rows of cells
// that scroll by moving every row): the same cells, the same cursor and the same bells after every
// line and every clear. Besides, the cursor always stands inside the display and at the start of a
// row of the text window after a line, the bottom row stays blank, and a shadow display built
// only from what the model reports to its listener shows the same as the model.
//
// Input: a byte for the width, a byte for the height, then operations: a byte of 255 clears the
// display; any other byte n is followed by a line of n bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "textio/screen/display_model.h"

namespace {

using tovik::textio::display_model;
using tovik::textio::display_position;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "display model: %s\n", what);
    std::abort();
}

// Rows 1 to H - 1 are the text window (the one row of a display of one row); row H is left to
// the clears.
class plain_display {
public:
    plain_display(int width, int height)
        : width_(width), last_(height > 1 ? height - 1 : 1), rows_(static_cast<std::size_t>(height), blank()) {}

    void clear() {
        for (std::string& row : rows_) row = blank();
        row_ = 1;
        column_ = 1;
    }

    void write_line(std::string_view text) {
        for (char c : text) put(static_cast<unsigned char>(c));
        new_line();
    }

    int bells = 0;
    int row() const { return row_; }
    int column() const { return column_; }
    const std::string& row_bytes(int row) const { return rows_[static_cast<std::size_t>(row - 1)]; }

private:
    std::string blank() const { return std::string(static_cast<std::size_t>(width_), ' '); }

    void put(unsigned char byte) {
        switch (byte) {
        case 0x07: ++bells; return;
        case 0x09:
            // Blanks up to the next tab stop; a display narrower than one tab stop has none beyond
            // column 1, so there the blanks stop at the row's end.
            do show(' ');
            while ((column_ - 1) % 8 != 0 && !(width_ < 8 && column_ == width_ + 1));
            return;
        case 0x0A:
        case 0x0D: new_line(); return;
        case 0x0B: row_ = 1, column_ = 1; return;
        case 0x0C: clear(); return;
        case 0x1C:
            if (column_ + 1 <= width_)
                ++column_;
            else if (row_ < last_)
                ++row_, column_ = 1;
            return;
        case 0x1D:
            if (column_ - 1 >= 1)
                --column_;
            else if (row_ > 1)
                --row_, column_ = width_;
            return;
        case 0x1E:
            if (row_ > 1) --row_;
            return;
        case 0x1F:
            if (row_ < last_) ++row_;
            return;
        default: show(byte); return;
        }
    }

    void show(unsigned char byte) {
        if (column_ == width_ + 1) new_line();
        rows_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = static_cast<char>(byte);
        ++column_;
    }

    void new_line() {
        column_ = 1;
        if (row_ > last_) {
            row_ = last_;
            scroll();
        } else if (row_ == last_) {
            scroll();
        } else {
            ++row_;
        }
    }

    void scroll() {
        for (int row = 1; row < last_; ++row)
            rows_[static_cast<std::size_t>(row - 1)] = rows_[static_cast<std::size_t>(row)];
        rows_[static_cast<std::size_t>(last_ - 1)] = blank();
    }

    int width_;
    int last_;
    std::vector<std::string> rows_;
    int row_ = 1;
    int column_ = 1;
};

// A display that knows only what the model tells its listener.
class shadow_display final : public tovik::textio::display_listener {
public:
    shadow_display(int width, int window_last_row, int height)
        : width_(width), last_(window_last_row), rows_(static_cast<std::size_t>(height), blank()) {}

    void cleared() override {
        for (std::string& row : rows_) row = blank();
    }
    void shown(int row, int column, unsigned char byte) override {
        if (row < 1 || row > static_cast<int>(rows_.size()) || column < 1 || column > width_)
            fault("a cell outside the display shown");
        rows_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] = static_cast<char>(byte);
    }
    void scrolled() override {
        for (int row = 1; row < last_; ++row)
            rows_[static_cast<std::size_t>(row - 1)] = rows_[static_cast<std::size_t>(row)];
        rows_[static_cast<std::size_t>(last_ - 1)] = blank();
    }
    void bell() override { ++bells; }

    int bells = 0;
    const std::string& row_bytes(int row) const { return rows_[static_cast<std::size_t>(row - 1)]; }

private:
    std::string blank() const { return std::string(static_cast<std::size_t>(width_), ' '); }
    int width_;
    int last_;
    std::vector<std::string> rows_;
};

void compare(const display_model& model, const plain_display& plain, const shadow_display& shadow, bool after_line) {
    int width = model.width();
    int height = model.height();
    display_position cursor = model.cursor();
    if (cursor.row < 1 || cursor.row > height || cursor.column < 1 || cursor.column > width + 1)
        fault("cursor outside the display");
    if (after_line && (cursor.column != 1 || cursor.row > model.window_last_row()))
        fault("a line did not end at the start of a window row");
    if (cursor.row != plain.row() || cursor.column != plain.column()) fault("cursor differs from the plain display");
    if (shadow.bells != plain.bells) fault("bells differ");
    for (int row = 1; row <= height; ++row) {
        std::string bytes = model.row_bytes(row);
        if (bytes != plain.row_bytes(row)) fault("a row differs from the plain display");
        if (bytes != shadow.row_bytes(row)) fault("the listener was not told of a change");
        for (int column = 1; column <= width; ++column)
            if (model.cell(row, column).attribute != tovik::textio::normal_attribute)
                fault("a cell not in the normal attribute");
    }
    if (height > 1 && model.row_bytes(height) != std::string(static_cast<std::size_t>(width), ' '))
        fault("the bottom row is not blank");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    int width = data[0] < 200 ? 1 + data[0] % 100 : 80;
    int height = data[1] < 200 ? 1 + data[1] % 30 : 25;
    display_model model(width, height);
    plain_display plain(width, height);
    shadow_display shadow(width, model.window_last_row(), height);
    if (model.width() != width || model.height() != height) fault("the display is not of the size asked for");

    std::size_t at = 2;
    while (at < size) {
        std::uint8_t operation = data[at++];
        if (operation == 255) {
            model.clear(shadow);
            plain.clear();
            compare(model, plain, shadow, false);
            continue;
        }
        std::size_t length = std::min<std::size_t>(operation, size - at);
        std::string_view text(reinterpret_cast<const char*>(data + at), length);
        at += length;
        model.write_line(text, shadow);
        plain.write_line(text);
        compare(model, plain, shadow, true);
    }
    return 0;
}
