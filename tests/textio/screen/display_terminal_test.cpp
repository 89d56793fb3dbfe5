// SPDX-License-Identifier: MIT
// What the console sends a terminal, fed into a real terminal emulator: the emulator's screen
// must show what the display model holds, glyph for glyph, in the normal attribute.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fake_system.h"
#include "support/terminal_emulator.h"
#include "textio/screen/console.h"
#include "textio/screen/terminal_glyphs.h"

namespace tovik::textio {
namespace {

using testing::fake_system;
using testing::terminal_emulator;

// Sends lines through a console in screen mode, feeds the bytes that reach the fake's standard
// output into a terminal emulator, and compares the emulator's screen with the model the console
// keeps. The expected screen comes from that model, so the cases list only sizes and lines. Bytes
// must be flushed before they are fed, and a test that feeds in stages passes on only what was
// added since the last stage, as the emulator keeps its state. Further tests cover giving the
// terminal back, stopping and resuming, and the report at the end.
std::string every_shown_byte() {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte) {
        switch (byte) {
        case 0x07:
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x1C:
        case 0x1D:
        case 0x1E:
        case 0x1F: continue;
        default: bytes += static_cast<char>(byte);
        }
    }
    return bytes;
}

struct terminal_case {
    const char* name;
    int width;
    int height;
    std::vector<std::string> lines;
};

// The escape case would show at once if a byte were sent raw: the emulator would obey "[2J" and
// clear, while the model holds those bytes as shown text. The smallest sizes check scrolling where
// the window is a single row or each byte fills a row.
const terminal_case cases[] = {
    {"lines that fit", 80, 25, {"Searching CALLERS.LOG for callers on 02-14-92", "", "----------", "last"}},
    {"more lines than the window", 80, 25, std::vector<std::string>(40, "a line that scrolls the window")},
    {"wrapping at the width, exactly and one over",
     20,
     6,
     {std::string(20, 'W'), std::string(21, 'V'), std::string(40, 'U'), "end"}},
    // Literals split only to end a hex escape, not for a missing comma.
    // NOLINTBEGIN(bugprone-suspicious-missing-comma)
    {"tabs and cursor bytes",
     30,
     8,
     {"A\tB\tC", "1234567\tX",
      "AB\x1d"
      "C\x1c"
      "D",
      "\x1e\x1eup", "\vtop",
      "\x1f\x1f"
      "down"}},
    // NOLINTEND(bugprone-suspicious-missing-comma)
    {"form feed and bell", 30, 8, {"before", "one\ftwo\athree"}},
    {"every shown byte as its glyph", 80, 10, {every_shown_byte()}},
    {"escape bytes start no sequence",
     40,
     5,
     {"\x1b[31mred\x1b[2J\x1b"
      "D",
      "\x9b"
      "2J"}},
    {"a display of one row", 10, 1, {"first", "second line"}},
    {"a display of two rows", 10, 2, {"first", "second line", "third"}},
    {"a display of 1 by 1", 1, 1, {"AB", "\tC"}},
    {"a display of one column", 1, 6, {"ABC", "\t"}},
    {"a display of 300 columns", 300, 12, {std::string(299, 'a') + "\t" + std::string(301, 'b'), "x"}},
};

struct screen_run {
    fake_system system;
    std::optional<console> screen;
};

void run_lines(screen_run& run, int width, int height, bool utf8, const std::vector<std::string>& lines) {
    run.system.output_is_console = true;
    run.system.input_is_console = true;
    // Width comes first here, but the emulator takes its height first. All these fields must be
    // set before find_console_setup() reads them.
    run.system.terminal = {width, height};
    run.system.utf8 = utf8;
    run.screen.emplace(run.system, find_console_setup(run.system));
    // The clear comes before the lines because it is what takes over the terminal; building the
    // console does not.
    run.screen->clear_screen();
    for (const std::string& line : lines) run.screen->write_screen_line(line);
    // Without this the last lines could still be gathered in the console and be absent from the
    // fake's output.
    run.screen->flush();
}

void expect_emulator_shows_model(const terminal_emulator& emulator, const display_model& model, glyph_set glyphs,
                                 const char* name) {
    for (int row = 1; row <= model.height(); ++row) {
        std::u32string expected;
        for (int column = 1; column <= model.width(); ++column) {
            unsigned char byte = model.cell(row, column).byte;
            if (glyphs == glyph_set::utf8)
                expected += glyph_code_point(byte);
            else
                expected += static_cast<char32_t>(glyph_of(byte, glyph_set::ascii)[0]);
        }
        // Comparing inside EXPECT_TRUE lets the message show the row as readable text in place of
        // a list of code points.
        EXPECT_TRUE(emulator.row_code_points(row) == expected)
            << name << ", row " << row << ": " << emulator.row_text(row);
        for (int column = 1; column <= model.width(); ++column) {
            // The colours must be set explicitly, in blank cells too: a cell left in the
            // terminal's own colours reads as -1, -1.
            testing::cell_colours grey_on_black{7, 0};
            EXPECT_EQ(emulator.colours(row, column), grey_on_black) << name << ", row " << row << ", column " << column;
        }
    }
}

TEST(DisplayTerminal, EmulatorShowsWhatTheModelHolds) {
    for (const terminal_case& test : cases) {
        screen_run run;
        run_lines(run, test.width, test.height, true, test.lines);
        terminal_emulator emulator(test.height, test.width);
        emulator.feed(run.system.standard_output);
        const display_model& model = *run.screen->display();
        expect_emulator_shows_model(emulator, model, glyph_set::utf8, test.name);
        EXPECT_FALSE(emulator.cursor_visible()) << test.name;
        EXPECT_EQ(emulator.cursor(), (testing::emulator_position{model.cursor().row, model.cursor().column}))
            << test.name;
    }
}

TEST(DisplayTerminal, OutsideUtf8EveryByteButPrintableAsciiIsAQuestionMark) {
    screen_run run;
    run_lines(run, 80, 10, false, {every_shown_byte(), "plain ASCII stays"});
    terminal_emulator emulator(10, 80, false);
    emulator.feed(run.system.standard_output);
    expect_emulator_shows_model(emulator, *run.screen->display(), glyph_set::ascii, "ascii");
    // The shown bytes are 256 less the ten left out, 246. At width 80 they fill three rows and six
    // columns of the fourth, so the next line stands on row 5.
    EXPECT_EQ(emulator.row_text(5), "plain ASCII stays");
    // The cast matters where char is signed: a byte of 0x80 or more would be negative and pass the
    // check.
    for (char byte : run.system.standard_output) EXPECT_LT(static_cast<unsigned char>(byte), 0x80);
}

TEST(DisplayTerminal, BellRingsTheTerminal) {
    screen_run run;
    run_lines(run, 80, 25, true, {"ring\a\a"});
    terminal_emulator emulator(25, 80);
    emulator.feed(run.system.standard_output);
    EXPECT_EQ(emulator.bells(), 2);
    EXPECT_EQ(emulator.row_text(1), "ring");
}

// After the console is given back, text the shell writes is in the terminal's own colours, the
// cursor shows, and the whole screen scrolls: a line feed on the bottom row moves it up.
TEST(DisplayTerminal, GivenBackTheTerminalIsAsItWas) {
    for (bool through_report : {false, true}) {
        screen_run run;
        run_lines(run, 40, 10, true, std::vector<std::string>(12, "line"));
        if (through_report) run.screen->prepare_for_report();
        run.screen->give_back();
        terminal_emulator emulator(10, 40);
        emulator.feed(run.system.standard_output);
        EXPECT_TRUE(emulator.cursor_visible());
        // Twelve lines on ten rows have scrolled the window of nine, so the cursor waits at the
        // start of row 9, with or without the report step.
        EXPECT_EQ(emulator.cursor(), (testing::emulator_position{9, 1}));
        emulator.feed("shell");
        EXPECT_EQ(emulator.colours(9, 1), (testing::cell_colours{-1, -1}));
        // The text is put on the bottom row, outside the window the console scrolls. If that
        // region were still set, the line feed would not move the row up to row 9.
        emulator.feed("\x1b[10;1Hbottom\r\n");
        EXPECT_EQ(emulator.row_text(9), "bottom") << "the scrolling region was not reset";
        EXPECT_FALSE(run.system.terminal_silenced);
    }
}

// Before the process stops, the terminal is given back as at an end; when it goes on, the screen
// is drawn anew from the model over whatever the shell left on it, and the run goes on from there.
TEST(DisplayTerminal, AStopGivesTheTerminalBackAndTheContinuationDrawsTheScreenAnew) {
    for (const terminal_case& test : cases) {
        screen_run run;
        run_lines(run, test.width, test.height, true, test.lines);
        terminal_emulator emulator(test.height, test.width);
        run.screen->before_suspend();
        emulator.feed(run.system.standard_output);
        EXPECT_TRUE(emulator.cursor_visible()) << test.name;
        emulator.feed("\x1b[0m\x1b[2J\x1b[Hjob stopped\r\n$ fg\r\n");
        // Marks where the output of the first part ends. Feeding it again from the start would
        // repeat the old screen and hide what after_resume() fails to draw.
        std::size_t shown = run.system.standard_output.size();
        run.screen->after_resume();
        emulator.feed(run.system.standard_output.substr(shown));
        const display_model& model = *run.screen->display();
        expect_emulator_shows_model(emulator, model, glyph_set::utf8, test.name);
        EXPECT_FALSE(emulator.cursor_visible()) << test.name;
        // The column is capped at the width, so a model cursor past the last column is expected on
        // that column.
        EXPECT_EQ(emulator.cursor(),
                  (testing::emulator_position{model.cursor().row, std::min(model.cursor().column, test.width)}))
            << test.name;

        shown = run.system.standard_output.size();
        // Writing the same lines again shows that scrolling, wrapping and colours work after the
        // redraw. The model is held by reference, so the last comparison sees these lines as well.
        for (const std::string& line : test.lines) run.screen->write_screen_line(line);
        run.screen->flush();
        emulator.feed(run.system.standard_output.substr(shown));
        expect_emulator_shows_model(emulator, model, glyph_set::utf8, test.name);
    }
}

TEST(DisplayTerminal, ReportFollowsTheLastLineAndScrollsTheWholeScreen) {
    screen_run run;
    run_lines(run, 40, 6, true, {"1", "2", "3", "4", "5", "6"});
    run.screen->prepare_for_report();
    std::string report = "\r\nFile not found\r\n";
    // The report goes straight to the fake, past the console, so prepare_for_report() must already
    // have handed over the gathered lines and placed the cursor.
    static_cast<void>(
        run.system.write(platform::standard_output, std::as_bytes(std::span(report.data(), report.size()))));
    terminal_emulator emulator(6, 40);
    emulator.feed(run.system.standard_output);
    // Six lines in a window of five leave "3" to "6" and the cursor on the blank row 5. The
    // report's first line end moves to row 6, where the text is written, and its last one scrolls
    // all six rows: "3" is lost and the text ends on row 5.
    EXPECT_EQ(emulator.screen(), (std::vector<std::string>{"4", "5", "6", "", "File not found", ""}));
}

}  // namespace
}  // namespace tovik::textio
