#pragma once
#include <string>
#include <string_view>

#include "platform/system_services.h"

namespace tovik::textio {

enum class console_mode { screen, stream };

/// What start-up found out about the console, decided once and never asked again.
struct console_setup {
    console_mode mode = console_mode::stream;
    bool input_is_console = false;
    int width = 80;
    int height = 25;
    bool utf8 = false;
};

/// Finds the console setup from standard input, standard output and the locale.
console_setup find_console_setup(platform::system_services& system);

/// The screen lines of the run: the display when standard output is the console, else plain
/// CR LF lines on standard output.
class console {
public:
    console(platform::system_services& system, const console_setup& setup);

    /// Clears the display; the next line is written at its top.
    void clear_screen();
    /// Writes the text and ends the line.
    void write_screen_line(std::string_view text);
    /// Hands over whatever output is gathered; called before the error report and any wait.
    void flush();
    /// Gives the terminal back as it was found: cursor shown, scrolling region and attribute reset.
    void give_back();
    const console_setup& setup() const { return setup_; }

private:
    void write_standard_output(std::string_view bytes);

    platform::system_services& system_;
    console_setup setup_;
    bool used_ = false;
};

}  // namespace tovik::textio
