// SPDX-License-Identifier: MIT
// Runs the built program on the bundled sample caller log for 02-14-92, on an 80 by 25
// pseudo-terminal on 15 February 1992, and writes what the terminal emulator shows once the run
// has ended as an SVG picture: a dark screen, one monospace text row per screen row with a cell
// per emulator cell in the cell's colours, and the cursor where the run left it.
//
//   screen_picture OUTPUT.svg
//
// Exits 0 once the picture is written, 77 when libfaketime is missing (the date cannot be fixed),
// 1 when the run or the write fails.

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "support/expected.h"
#include "support/process.h"
#include "support/terminal_session.h"

namespace tovik::testing {
namespace {

constexpr int screen_rows = 25;
constexpr int screen_columns = 80;
constexpr int cell_width = 10;
constexpr int cell_height = 20;
constexpr int font_size = 16;
constexpr int baseline = 15;  // from the top of a cell
constexpr int margin = 12;

// The sixteen colours of a PC text display; the terminal's own colours are grey on black.
constexpr std::array<const char*, 16> palette = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};
constexpr int default_foreground = 7;
constexpr int default_background = 0;

// A cell's colour as a palette index: the terminal's own colour is the given one.
int palette_index(int colour, int terminal_colour) { return colour >= 0 && colour < 16 ? colour : terminal_colour; }

int foreground_of(const terminal_emulator& emulator, int row, int column) {
    return palette_index(emulator.colours(row, column).foreground, default_foreground);
}

int background_of(const terminal_emulator& emulator, int row, int column) {
    return palette_index(emulator.colours(row, column).background, default_background);
}

std::string colour(int index) { return palette[static_cast<std::size_t>(index)]; }

std::string escaped(char32_t code_point) {
    switch (code_point) {
    case U'&': return "&amp;";
    case U'<': return "&lt;";
    case U'>': return "&gt;";
    default: break;
    }
    // Code points that XML cannot hold.
    if (code_point < 0x20 || (code_point >= 0xD800 && code_point < 0xE000) || code_point == 0xFFFE ||
        code_point == 0xFFFF || code_point > 0x10FFFF)
        code_point = 0xFFFD;
    return utf8_of(code_point);
}

// A row's backgrounds that are not the screen's own as rectangles, and its text as one text
// element, stretched to exactly its cells, with cells of another foreground in spans; blanks at
// the row's end are left out.
std::string row_picture(const terminal_emulator& emulator, int row) {
    int y = margin + (row - 1) * cell_height;
    std::string picture;
    for (int column = 1; column <= screen_columns;) {
        int background = background_of(emulator, row, column);
        int end = column;
        while (end <= screen_columns && background_of(emulator, row, end) == background) ++end;
        if (background != default_background)
            picture += "<rect x=\"" + std::to_string(margin + (column - 1) * cell_width) + "\" y=\"" +
                       std::to_string(y) + "\" width=\"" + std::to_string((end - column) * cell_width) +
                       "\" height=\"" + std::to_string(cell_height) + "\" fill=\"" + colour(background) + "\"/>\n";
        column = end;
    }

    std::u32string cells = emulator.row_code_points(row);
    std::size_t last = cells.find_last_not_of(U' ');
    if (last == std::u32string::npos) return picture;
    int length = static_cast<int>(last + 1);
    picture += "<text x=\"" + std::to_string(margin) + "\" y=\"" + std::to_string(y + baseline) + "\" textLength=\"" +
               std::to_string(length * cell_width) + "\" lengthAdjust=\"spacing\">";
    for (int column = 1; column <= length;) {
        int foreground = foreground_of(emulator, row, column);
        int end = column;
        std::string text;
        while (end <= length && foreground_of(emulator, row, end) == foreground)
            text += escaped(cells[static_cast<std::size_t>(end++ - 1)]);
        if (foreground == default_foreground)
            picture += text;
        else
            picture += "<tspan fill=\"" + colour(foreground) + "\">" + text + "</tspan>";
        column = end;
    }
    return picture + "</text>\n";
}

std::string screen_picture(const terminal_emulator& emulator) {
    int width = 2 * margin + screen_columns * cell_width;
    int height = 2 * margin + screen_rows * cell_height;
    std::string picture = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                          "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                          std::to_string(height) + "\">\n";
    picture += "<title>tovik CALLERS.LOG 02-14-92 on an 80 by 25 terminal</title>\n";
    picture += "<rect width=\"100%\" height=\"100%\" rx=\"6\" fill=\"" + colour(default_background) + "\"/>\n";
    picture += "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"" +
               std::to_string(font_size) + "\" fill=\"" + colour(default_foreground) +
               "\" xml:space=\"preserve\" style=\"white-space: pre\">\n";
    for (int row = 1; row <= screen_rows; ++row) picture += row_picture(emulator, row);
    picture += "</g>\n";
    if (emulator.cursor_visible()) {
        emulator_position cursor = emulator.cursor();
        picture += "<rect x=\"" + std::to_string(margin + (cursor.column - 1) * cell_width) + "\" y=\"" +
                   std::to_string(margin + cursor.row * cell_height - 3) + "\" width=\"" + std::to_string(cell_width) +
                   "\" height=\"2\" fill=\"" + colour(default_foreground) + "\"/>\n";
    }
    return picture + "</svg>\n";
}

int make_picture(const std::filesystem::path& output) {
    session_options options;
    options.rows = screen_rows;
    options.columns = screen_columns;
    options.environment = fixed_time("1992-02-15 10:00:00");
    if (options.environment.empty()) {
        std::cerr << "screen_picture: libfaketime is not installed\n";
        return 77;
    }
    temporary_directory directory;
    std::filesystem::copy_file(TOVIK_SOURCE_DIR "/examples/CALLERS.LOG", directory.path() / "CALLERS.LOG");
    terminal_session session(directory.path(), {"CALLERS.LOG", "02-14-92"}, options);
    int status = session.wait_for_exit();
    if (status != 0) {
        std::cerr << "screen_picture: the run ended with status " << status << "\n";
        return 1;
    }
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << screen_picture(session.emulator());
    file.close();
    if (!file) {
        std::cerr << "screen_picture: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace tovik::testing

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: screen_picture OUTPUT.svg\n";
        return 2;
    }
    return tovik::testing::make_picture(argv[1]);
}
