// SPDX-License-Identifier: MIT
// The display model: texts written as lines against the rows they leave and where the cursor ends.

#include "textio/screen/display_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik::textio {
namespace {

// Counts what the model reports, so a test can compare totals. Tests that look only at rows and
// cursor pass a plain display_listener instead.
struct counting_listener final : display_listener {
    void bell() override { ++bells; }
    void scrolled() override { ++scrolls; }
    int bells = 0;
    int scrolls = 0;
};

// The rows as the display shows them, blanks at their ends left out.
std::vector<std::string> rows_of(const display_model& model) {
    std::vector<std::string> rows;
    for (int row = 1; row <= model.height(); ++row) {
        std::string bytes = model.row_bytes(row);
        // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // row is erased and compares equal to "". Blanks that were written at a row's end are
        // dropped too, so a case can't tell them from cells never written.
        bytes.erase(bytes.find_last_not_of(' ') + 1);
        rows.push_back(bytes);
    }
    return rows;
}

// One run on a new display: the lines are written in order, then rows and cursor are compared. The
// rows need one entry for each row of the height, the bottom row included, because whole vectors
// are compared.
struct display_case {
    const char* name;
    int width;
    int height;
    std::vector<std::string> lines;
    std::vector<std::string> rows;
    // Row, then column, both counted from 1. The column is 1 throughout the table because a
    // written line ends by moving to the start of a row.
    display_position cursor;
};

const std::string twenty_a(20, 'A');

// The window is the display without its bottom row. At height 4 it has three rows, so ending "3"
// scrolls once, "4" and "5" once each, and "4", "5" and a blank row remain with the cursor on row
// 3. Tab stops lie at columns 9, 17 and so on: from column 16 of 16 a tab ends with the row, from
// column 20 of 20 it runs on to column 9 of the next. The literal "A\x1c" is split before "B"
// because B is a hex digit and would join the escape; strings holding \x00 need their length
// given.
const display_case cases[] = {
    {"empty text moves to the next row", 10, 4, {""}, {"", "", "", ""}, {2, 1}},
    {"text of exactly W fills one row", 10, 5, {"ABCDEFGHIJ", "K"}, {"ABCDEFGHIJ", "K", "", "", ""}, {3, 1}},
    {"text of W + 1 wraps its last character", 10, 5, {"ABCDEFGHIJK", "L"}, {"ABCDEFGHIJ", "K", "L", "", ""}, {4, 1}},
    {"text of 2W takes exactly two rows",
     10,
     5,
     {"AAAAAAAAAABBBBBBBBBB", "C"},
     {"AAAAAAAAAA", "BBBBBBBBBB", "C", "", ""},
     {4, 1}},
    {"more rows than the window scroll it, the bottom row stays blank",
     10,
     4,
     {"1", "2", "3", "4", "5"},
     {"4", "5", "", ""},
     {3, 1}},
    {"a wrapped line scrolls the window once for each row", 4, 3, {"ABCDEFGHIJ"}, {"IJ", "", ""}, {2, 1}},
    {"tab at column 1 goes to column 9", 20, 3, {"\tX"}, {"        X", "", ""}, {2, 1}},
    {"tab at column 8 shows one blank", 20, 3, {"1234567\tX"}, {"1234567 X", "", ""}, {2, 1}},
    {"tab at the last column of 16 ends the row",
     16,
     4,
     {"AAAAAAAAAAAAAAA\tX"},
     {"AAAAAAAAAAAAAAA", "X", "", ""},
     {3, 1}},
    {"tab at the last column of 20 goes on to column 9 of the next row",
     20,
     4,
     {"AAAAAAAAAAAAAAAAAAA\tX"},
     {"AAAAAAAAAAAAAAAAAAA", "        X", "", ""},
     {3, 1}},
    {"tab on a display narrower than 8 ends with the row full", 5, 4, {"\tX", "A\tB"}, {"A", "B", "", ""}, {3, 1}},
    {"line feed in the middle starts a new row", 10, 4, {"AB\nCD"}, {"AB", "CD", "", ""}, {3, 1}},
    {"carriage return in the middle starts a new row", 10, 4, {"AB\rCD"}, {"AB", "CD", "", ""}, {3, 1}},
    {"form feed clears the display in the middle of a line", 10, 4, {"first", "AB\fCD"}, {"CD", "", "", ""}, {2, 1}},
    {"0Bh goes to the window's top left", 10, 4, {"first", "second", "\vX"}, {"Xirst", "second", "", ""}, {2, 1}},
    {"1Ch moves right without showing",
     10,
     4,
     {"A\x1c"
      "B"},
     {"A B", "", "", ""},
     {2, 1}},
    {"1Ch from the last column goes to the next row",
     5,
     6,
     {"ABCDE\x1cX", "ABCD\x1cX"},
     {"ABCDE", "X", "ABCD", "X", "", ""},
     {5, 1}},
    {"1Ch on the window's last row from the last column stays",
     3,
     3,
     {"1", "AB\x1c\x1c\x1cX"},
     {"ABX", "", ""},
     {2, 1}},
    {"1Dh moves left", 10, 4, {"AB\x1dX"}, {"AX", "", "", ""}, {2, 1}},
    {"1Dh from column 1 goes to the last column of the row above", 5, 4, {"A", "\x1dX"}, {"A   X", "", "", ""}, {2, 1}},
    {"1Dh at the top left stays", 5, 4, {"\x1d\x1dX"}, {"X", "", "", ""}, {2, 1}},
    {"1Eh moves up, 1Eh on the first row stays", 10, 4, {"one", "\x1e\x1eX"}, {"Xne", "", "", ""}, {2, 1}},
    {"1Fh moves down, and not below the window", 10, 4, {"\x1f\x1f\x1f\x1fX"}, {"", "X", "", ""}, {3, 1}},
    {"bytes without an action are shown",
     10,
     3,
     {std::string("\x08\x1b\x00\x0e\x1a\x7f\xff", 7)},
     {std::string("\x08\x1b\x00\x0e\x1a\x7f\xff", 7), "", ""},
     {2, 1}},
    {"a display of 1 by 1 shows each byte and scrolls it away", 1, 1, {"ABC", "\t", ""}, {""}, {1, 1}},
    {"a display of one column wraps every byte", 1, 4, {"ABC"}, {"B", "C", "", ""}, {3, 1}},
    {"a display of two rows has a window of one row", 10, 2, {"AB", "CD\x1f\x1eX"}, {"", ""}, {1, 1}},
    {"a display of 300 columns holds 300 bytes in a row",
     300,
     4,
     {std::string(300, 'A') + "B"},
     {std::string(300, 'A'), "B", "", ""},
     {3, 1}},
};

TEST(DisplayModel, LinesLeaveTheRowsAndCursor) {
    for (const display_case& test : cases) {
        // A new model for each case, so no row or cursor position carries over from the case
        // before.
        display_model model(test.width, test.height);
        display_listener listener;
        model.clear(listener);
        for (const std::string& line : test.lines) model.write_line(line, listener);
        EXPECT_EQ(rows_of(model), test.rows) << test.name;
        EXPECT_EQ(model.cursor(), test.cursor) << test.name;
    }
}

TEST(DisplayModel, EveryCellHasTheNormalAttribute) {
    display_model model(8, 4);
    display_listener listener;
    model.clear(listener);
    // The lines take the cells through a wrap, a tab, a clear in mid-line and scrolling. After the
    // clear "Z" and "1" fill rows 1 and 2; "2" and "3" each scroll the three-row window, so the
    // rows checked include ones that scrolling brought in.
    for (const char* line : {"ABCDEFGHIJ", "\tX", "Y\fZ", "1", "2", "3"}) model.write_line(line, listener);
    for (int row = 1; row <= 4; ++row)
        for (int column = 1; column <= 8; ++column) EXPECT_EQ(model.cell(row, column).attribute, normal_attribute);
}

TEST(DisplayModel, BellShowsNothingAndScrollingNeverTouchesTheBottomRow) {
    display_model model(10, 3);
    counting_listener listener;
    model.clear(listener);
    model.write_line("A\aB", listener);
    EXPECT_EQ(listener.bells, 1);
    // The bell takes no cell, so A and B stand side by side. row_bytes gives the full width,
    // blanks included.
    EXPECT_EQ(model.row_bytes(1), "AB        ");
    for (int line = 0; line < 100; ++line) model.write_line(std::string(25, 'x'), listener);
    EXPECT_EQ(model.row_bytes(3), std::string(10, ' '));
    // Each line of 25 takes three rows of 10, so with "AB" there are 1 + 3 * 100 rows ended. The
    // window has two rows: ending "AB" only moves from row 1 to row 2, hence the - 1, and each
    // later row end scrolls.
    EXPECT_EQ(listener.scrolls, 1 + 3 * 100 - 1);
}

// A resize keeps the cursor's row and those above it, as many as the new window holds, the first
// columns of each row, and the bottom row; the next lines land where the new size puts them.
TEST(DisplayModel, AResizeKeepsTheRowsUpToTheCursorAndLaterLinesFollowTheNewSize) {
    // A display filled at one size, resized, then written to again. The members stand in the order
    // of these steps, and the table below fills them by position.
    struct resize_case {
        const char* name;
        int width, height;
        std::vector<std::string> before;
        int new_width, new_height;
        std::vector<std::string> rows;  ///< after the resize
        display_position cursor;
        std::vector<std::string> after;  ///< the rows once "X" and "Y" are written
    };
    // Wrapped rows are joined and wrapped anew at the new width. From 10 to 4 columns "ABCDEFGHIJ"
    // becomes ABCD, EFGH and IJ; with K and the cursor's row that makes five rows for a window of
    // three, so the top two leave. Rows that have scrolled away don't come back: at 4 by 4 ABCD is
    // already gone, and widening to 8 joins only EFGH and IJ.
    const resize_case resize_cases[] = {
        {"taller keeps every row in place",
         10,
         4,
         {"1", "2", "3", "4"},
         10,
         6,
         {"3", "4", "", "", "", ""},
         {3, 1},
         {"3", "4", "X", "Y", "", ""}},
        {"shorter drops the top rows above the cursor",
         10,
         6,
         {"1", "2", "3", "4"},
         10,
         3,
         {"4", "", ""},
         {2, 1},
         {"Y", "", ""}},
        {"shorter below the cursor drops only the rows below",
         10,
         6,
         {"1"},
         10,
         4,
         {"1", "", "", ""},
         {2, 1},
         {"X", "Y", "", ""}},
        {"narrower wraps each line again, its top rows leaving",
         10,
         4,
         {"ABCDEFGHIJ", "K"},
         4,
         4,
         {"IJ", "K", "", ""},
         {3, 1},
         {"X", "Y", "", ""}},
        {"narrower wraps a wrapped line again",
         10,
         6,
         {"ABCDEFGHIJKL", "M"},
         4,
         6,
         {"ABCD", "EFGH", "IJKL", "M", "", ""},
         {5, 1},
         {"IJKL", "M", "X", "Y", "", ""}},
        {"wider joins a wrapped line",
         4,
         6,
         {"ABCDEFGHIJ", "K"},
         10,
         6,
         {"ABCDEFGHIJ", "K", "", "", "", ""},
         {3, 1},
         {"ABCDEFGHIJ", "K", "X", "Y", "", ""}},
        {"wider joins a line whose start has scrolled away",
         4,
         4,
         {"ABCDEFGHIJ"},
         8,
         4,
         {"EFGHIJ", "", "", ""},
         {2, 1},
         {"X", "Y", "", ""}},
        {"a line wrapped three times, to a width between",
         5,
         7,
         {"ABCDEFGHIJKLMNOPQRST", "U"},
         7,
         7,
         {"ABCDEFG", "HIJKLMN", "OPQRST", "U", "", "", ""},
         {5, 1},
         {"HIJKLMN", "OPQRST", "U", "X", "Y", "", ""}},
        {"wider pads with blanks", 4, 3, {"AB", "ABCD"}, 8, 3, {"ABCD", "", ""}, {2, 1}, {"Y", "", ""}},
        {"to one row", 10, 4, {"1", "2"}, 10, 1, {""}, {1, 1}, {""}},
        {"from one row", 10, 1, {"1"}, 10, 3, {"", "", ""}, {1, 1}, {"Y", "", ""}},
    };
    for (const resize_case& test : resize_cases) {
        display_model model(test.width, test.height);
        display_listener listener;
        model.clear(listener);
        for (const std::string& line : test.before) model.write_line(line, listener);
        model.resize(test.new_width, test.new_height);
        EXPECT_EQ(model.width(), test.new_width) << test.name;
        EXPECT_EQ(model.height(), test.new_height) << test.name;
        EXPECT_EQ(rows_of(model), test.rows) << test.name;
        EXPECT_EQ(model.cursor(), test.cursor) << test.name;
        // Two more lines show that writing goes on from the cursor and scrolls at the new window's
        // end, which the rows just after the resize can't show.
        model.write_line("X", listener);
        model.write_line("Y", listener);
        EXPECT_EQ(rows_of(model), test.after) << test.name;
    }
}

// Every character shown, in order, from the rows joined where they continue the row above.
std::string shown_text(const display_model& model) {
    std::string text;
    // The bottom row lies outside the window and is left out.
    for (int row = 1; row <= model.window_last_row(); ++row) {
        std::string bytes = model.row_bytes(row);
        // The bar marks the start of a new line, so a wrong join or a wrong break changes the text
        // as much as a lost character. This relies on the lines themselves holding neither bars
        // nor blanks at a wrap.
        if (row > 1 && !model.continues_above(row)) text += '|';
        text += bytes.substr(0, bytes.find_last_not_of(' ') + 1);
    }
    // Blank rows below the text leave bars at the end, and their number changes with the width, so
    // they are cut off. A bar at the front stays: an empty first line followed by "A" gives "|A".
    return text.substr(0, text.find_last_not_of('|') + 1);
}

// Narrowed and widened through many widths, lines of every length keep every character once and
// in order, and back at the first width the rows are those of the start.
TEST(DisplayModel, ResizesKeepEveryShownCharacterOnceAndInOrder) {
    // The height must hold all the text at the narrowest width, or rows would scroll away and the
    // comparison fail. At 2 columns the lines below take 1 + 1 + 6 + 7 + 18 = 33 rows, and the
    // cursor's row makes 34 of the window's 39.
    display_model model(12, 40);
    display_listener listener;
    model.clear(listener);
    // Lengths 0, 1, 12, 13 and 36: at 12 columns an empty row, a short one, one exactly full, one
    // character over, and three full rows.
    const std::vector<std::string> lines = {"", "A", "BCDEFGHIJKLM", "NOPQRSTUVWXYZ",
                                            "abcdefghijklmnopqrstuvwxyz0123456789"};
    for (const std::string& line : lines) model.write_line(line, listener);
    std::string text = shown_text(model);
    std::vector<std::string> rows = rows_of(model);
    // The last width must be the first one again, as the rows are compared with those of the start
    // after the loop.
    for (int width : {11, 7, 5, 2, 3, 13, 40, 6, 12}) {
        model.resize(width, 40);
        EXPECT_EQ(shown_text(model), text) << "at " << width << " columns";
        // Only the column is checked here. The expected row is the model's own, since it moves
        // with the number of wrapped rows.
        EXPECT_EQ(model.cursor(), (display_position{model.cursor().row, 1})) << "at " << width << " columns";
    }
    EXPECT_EQ(rows_of(model), rows);
    // At 12 columns the lines take 1 + 1 + 1 + 2 + 3 = 8 rows, so the cursor waits on row 9.
    EXPECT_EQ(model.cursor(), (display_position{9, 1}));
}

// Zero, negative and oversized values are all accepted by the constructor and brought to the
// nearest end, each dimension by itself.
TEST(DisplayModel, SizesOutsideTheRangeAreTakenAsItsEnds) {
    display_model small(0, -3);
    EXPECT_EQ(small.width(), 1);
    EXPECT_EQ(small.height(), 1);
    display_model large(100000, 70000);
    EXPECT_EQ(large.width(), display_model::largest_width);
    EXPECT_EQ(large.height(), display_model::largest_height);
    EXPECT_EQ(large.window_last_row(), display_model::largest_height - 1);
}

}  // namespace
}  // namespace tovik::textio
