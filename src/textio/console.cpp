/*
 * Gathers terminal facts once at start-up and turns screen text into CR LF lines on standard
 * output. The setup is copied into the console, and each line passes through
 * write_standard_output, where a device failure becomes a raised error.
 */
#include "textio/console.h"

#include "errors/run_error.h"
#include "textio/file_name.h"

namespace tovik::textio {

console_setup find_console_setup(platform::system_services& system) {
    console_setup setup;
    platform::device_information output = system.describe(platform::standard_output);
    platform::device_information input = system.describe(platform::standard_input);
    setup.mode = output.console ? console_mode::screen : console_mode::stream;
    setup.input_is_console = input.console;
    platform::terminal_size size = system.size_of(platform::standard_output);
    // Both dimensions must be positive to replace the defaults, so a size of 0 by 40 leaves 80 by
    // 25 in place.
    if (size.columns > 0 && size.rows > 0) {
        setup.width = size.columns;
        setup.height = size.rows;
    }
    setup.utf8 = system.locale_is_utf8();
    return setup;
}

console::console(platform::system_services& system, const console_setup& setup) : system_(system), setup_(setup) {}

void console::clear_screen() { used_ = true; }

void console::write_screen_line(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + 2);
    for (char character : text) {
        // Each CR or LF counts as a line end of its own: "A\nB" goes out as A, CR LF, B, CR LF.
        if (character == '\n' || character == '\r') bytes += "\r\n";
        else bytes += character;
    }
    bytes += "\r\n";
    write_standard_output(bytes);
}

void console::flush() {}

void console::give_back() {}

void console::write_standard_output(std::string_view bytes) {
    // Refused or short writes lose their bytes without a message; a failing device ends the run.
    platform::transfer_result put =
        system_.write(platform::standard_output, std::as_bytes(std::span(bytes.data(), bytes.size())));
    // Passing true selects the character-device numbers, so not_ready raises device_timeout
    // instead of disk_not_ready.
    if (is_device_failure(put.error)) raise_error(map_device_failure(put.error, true));
}

}  // namespace tovik::textio
