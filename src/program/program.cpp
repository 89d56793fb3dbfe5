#include "program/program.h"

#include <cstdio>
#include <new>
#include <string>

#include "errors/messages.h"
#include "errors/run_error.h"
#include "program/usage.h"
#include "report/command_tail.h"
#include "report/report_run.h"
#include "textio/reportfile/report_file.h"
#include "textio/screen/console.h"

namespace tovik {
namespace {

constexpr int failure_status = 255;

std::string four_hex_digits(std::uint16_t value) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
    return digits;
}

// The report goes to standard output one character at a time, wherever standard output leads.
void write_characters(run_state& state, std::string_view text) {
    for (char character : text) {
        std::byte byte{static_cast<unsigned char>(character)};
        // Nothing is left to tell of an error report that cannot be written.
        static_cast<void>(state.system.write(platform::standard_output, std::span(&byte, 1)));
    }
}

void write_error_report(run_state& state, int number) {
    std::string line = "\r\n";
    line += error_text(number);
    line += " in module TOVIK01  at address ";
    line += four_hex_digits(state.segment) + ":" + four_hex_digits(state.location);
    line += "\r\n";
    write_characters(state, line);
}

enum class close_failures { raise, report };

// Closes every open file as close_file does. After a failure, a failing close is a failure of its
// own: its report follows at once, at the same location, and the closing goes on with the files
// left, each of which close_file has freed before raising.
void close_every_file(run_state& state, close_failures failures) {
    for (int number : state.files.table.numbers()) {
        try {
            textio::close_file(state.files, number);
        } catch (const RunError& failure) {
            if (failures == close_failures::raise) throw;
            write_error_report(state, failure.number);
        }
    }
}

void key_prompt(run_state& state) {
    constexpr int pause_milliseconds = 200;
    write_characters(state, "\r\nHit any key to return to system");
    state.system.pause_milliseconds(pause_milliseconds);
    // Keys typed before the prompt do not count, and nothing of the key is left behind.
    state.system.discard_type_ahead(platform::standard_input);
    // Any key ends the wait; which key it was does not matter.
    static_cast<void>(state.system.read_key(platform::standard_input));
    state.system.discard_type_ahead(platform::standard_input);
    write_characters(state, "\r\n");
}

bool input_and_output_are_the_console(const run_state& state) {
    return state.console && state.console->setup().mode == textio::console_mode::screen &&
           state.console->setup().input_is_console;
}

void give_back(run_state& state) {
    if (state.console) state.console->give_back();
    if (state.break_keys_ignored) {
        state.system.restore_break_keys();
        state.break_keys_ignored = false;
    }
}

// Gives the terminal and the break keys back on every way out of the run, an unexpected one
// included; after either end has given them back it has nothing left to do.
class give_back_on_exit {
public:
    explicit give_back_on_exit(run_state& state) : state_(state) {}
    give_back_on_exit(const give_back_on_exit&) = delete;
    give_back_on_exit& operator=(const give_back_on_exit&) = delete;
    ~give_back_on_exit() { give_back(state_); }

private:
    run_state& state_;
};

// Writes the whole text, or gives up on the first refusal: true when all of it was taken.
bool write_all(platform::system_services& system, platform::handle to, std::string_view text) {
    while (!text.empty()) {
        platform::transfer_result put = system.write(to, std::as_bytes(std::span(text.data(), text.size())));
        if (put.error != platform::failure::none || put.count == 0) return false;
        text.remove_prefix(put.count);
    }
    return true;
}

// The text asked for on standard output; a text that cannot be written is a failure.
int show(platform::system_services& system, std::string_view text) {
    return write_all(system, platform::standard_output, text) ? 0 : failure_status;
}

// A command tail too short to split tells how the program is run, below everything else.
int with_usage_line(platform::system_services& system, std::span<const std::string_view> arguments, int status) {
    if (take_command_tail(arguments).size() < command_tail_shortest)
        static_cast<void>(write_all(system, platform::standard_error, usage_line()));
    return status;
}

}  // namespace

void start_program(run_state& state) {
    textio::console_setup setup = textio::find_console_setup(state.system);
    state.console.emplace(state.system, setup);
    state.system.ignore_break_keys();
    state.break_keys_ignored = true;
    state.segment = state.system.load_segment();
}

int error_end(run_state& state, int number) {
    // Everything of the run is on its way before the report, which the system writes below it.
    if (state.console) state.console->prepare_for_report();
    write_error_report(state, number);
    close_every_file(state, close_failures::report);
    if (input_and_output_are_the_console(state)) key_prompt(state);
    give_back(state);
    return failure_status;
}

int end_program(run_state& state) {
    if (state.console) state.console->flush();
    close_every_file(state, close_failures::raise);
    give_back(state);
    return 0;
}

int run_program(platform::system_services& system, std::span<const std::string_view> arguments) {
    switch (request_of(arguments)) {
    case request::help: return show(system, usage_text());
    case request::version: return show(system, version_line());
    case request::run: break;
    }
    int status = 0;
    {
        run_state state(system);
        give_back_on_exit guard(state);
        start_program(state);
        try {
            report_run(state, arguments);
            status = end_program(state);
        } catch (const RunError& failure) {
            status = error_end(state, failure.number);
        } catch (const std::bad_alloc&) {
            // Memory the system will not give is the run's own failure, reported and ended like any
            // other, so the files are closed and the terminal is given back.
            status = error_end(state, error::out_of_memory);
        }
    }
    return with_usage_line(system, arguments, status);
}

}  // namespace tovik
