// SPDX-License-Identifier: MIT
#include "program/program.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors/messages.h"
#include "errors/run_error.h"
#include "errors/run_stop.h"
#include "program/diagnostic.h"
#include "program/usage.h"
#include "report/command_tail.h"
#include "report/report_run.h"
#include "textio/files/file_close.h"
#include "textio/files/file_table.h"
#include "textio/screen/console.h"

namespace tovik {
namespace {

constexpr int failure_status = 255;

// A failing allocation: the system's reason is the lack of memory.
RunError out_of_memory() { return RunError{error::out_of_memory, ENOMEM}; }

// Memory held back from the start and given back at the first allocation that fails: the
// failure can then still be raised (raising needs memory of its own) and the error end finds
// room to run. Taken from malloc, which fails by its result alone: a failing new, even a
// nothrow one, raises on its way. When not even the reserve could be had, nothing can be raised:
// the allocation that fails takes the error end itself, which allocates nothing, and the process
// ends there.
class memory_reserve {
public:
    explicit memory_reserve(run_state& state) {
        // As much of the reserve as there is room for.
        for (std::size_t size = std::size_t{64} * 1024; size >= 1024 && !held(); size /= 4)
            held().reset(std::malloc(size));
        run() = &state;
        previous_ = std::set_new_handler(&give_back_and_fail);
    }
    memory_reserve(const memory_reserve&) = delete;
    memory_reserve& operator=(const memory_reserve&) = delete;
    ~memory_reserve() {
        std::set_new_handler(previous_);
        run() = nullptr;
        held().reset();
    }

private:
    struct free_memory {
        void operator()(void* block) const { std::free(block); }
    };
    static std::unique_ptr<void, free_memory>& held() {
        static std::unique_ptr<void, free_memory> block;
        return block;
    }
    static run_state*& run() {
        static run_state* state = nullptr;
        return state;
    }
    static void give_back_and_fail() {
        if (held()) {
            held().reset();
            throw std::bad_alloc();
        }
        run_state* state_without_memory = std::exchange(run(), nullptr);
        if (state_without_memory == nullptr) throw std::bad_alloc();
        run_state& state = *state_without_memory;
        int status = error_end(state, out_of_memory());
        state.system.end_by_stop_signal();
        state.system.end_process(status);
    }

    std::new_handler previous_ = nullptr;
};

// The report goes to standard output one character at a time, wherever standard output leads.
// An output that refuses a character is asked no more, and a stop ends the report there.
bool write_characters(run_state& state, std::string_view text) {
    for (char character : text) {
        std::byte byte{static_cast<unsigned char>(character)};
        platform::transfer_result put = state.system.write(platform::standard_output, std::span(&byte, 1));
        if (put.error != platform::failure::none || put.count != 1) return false;
    }
    return true;
}

// Built in place without allocating: the report may be what a failing allocation brought on.
void write_error_report(run_state& state, int number) {
    std::array<char, 128> line{};
    std::size_t length = 0;
    auto append = [&](std::string_view text) {
        for (char character : text)
            if (length < line.size()) line[length++] = character;
    };
    auto append_hex = [&](std::uint16_t value) {
        constexpr std::string_view digits = "0123456789ABCDEF";
        for (int shift = 12; shift >= 0; shift -= 4) append(digits.substr((value >> shift) & 0xFu, 1));
    };
    append("\r\n");
    append(error_text(number));
    append(" in module TOVIK01  at address ");
    append_hex(state.segment);
    append(":");
    append_hex(state.location);
    append("\r\n");
    static_cast<void>(write_characters(state, std::string_view(line.data(), length)));
}

enum class close_failures { raise, report, drop };

// Closes every open file as close_file does. After a failure, a failing close is a failure of its
// own: its report follows at once, at the same location, its diagnostic line joins the lines to
// write, and the closing goes on with the files left, each of which close_file has freed before
// raising. After a stop nothing is reported.
void close_every_file(run_state& state, close_failures failures, pending_lines* lines = nullptr) {
    for (int number = 1; number <= textio::highest_file_number; ++number) {
        if (state.files.table.find(number) == nullptr) continue;
        try {
            textio::close_file(state.files, number);
        } catch (const RunError& failure) {
            if (failures == close_failures::raise) throw;
            if (failures == close_failures::report) {
                write_error_report(state, failure.number);
                if (lines != nullptr && lines->room() != nullptr)
                    lines->add(diagnostic_line(state, failure, activity_of_close(number), *lines->room()));
            }
        } catch (const run_stopped&) {
            if (failures == close_failures::raise) throw;
        }
    }
}

void key_prompt(run_state& state) {
    constexpr int pause_milliseconds = 200;
    constexpr std::string_view prompt = "Hit any key to return to system";
    static_cast<void>(write_characters(state, "\r\n"));
    static_cast<void>(write_characters(state, prompt));
    // A stop of the process ends the prompt's line; a continuation or a resize draws it again.
    // However the prompt ends, its row is ended, so that nothing written later joins it.
    if (state.console) state.console->key_prompt_shown(prompt);
    struct prompt_ended {
        run_state& state;
        ~prompt_ended() {
            if (state.console) state.console->key_prompt_ended();
        }
    } ended{state};
    state.system.pause_milliseconds(pause_milliseconds);
    if (state.system.stop_requested()) return;
    // Keys typed before the prompt do not count, and nothing of the key is left behind.
    state.system.discard_type_ahead(platform::standard_input);
    // Any key ends the wait; which key it was does not matter. A stop ends it as well.
    if (state.system.read_key(platform::standard_input).error == platform::failure::interrupted) return;
    state.system.discard_type_ahead(platform::standard_input);
    static_cast<void>(write_characters(state, "\r\n"));
    if (state.console) state.console->key_prompt_ended(textio::prompt_row::ended);
}

bool input_and_output_are_the_console(const run_state& state) {
    return state.console && state.console->setup().output_is_console && state.console->setup().input_is_console;
}

// The console's own steps at an end; one that finds no memory left is done without.
template <typename Step>
void at_the_console(run_state& state, Step step) {
    if (!state.console) return;
    try {
        step(*state.console);
    } catch (const std::bad_alloc&) {}
}

void give_back(run_state& state) {
    at_the_console(state, [](textio::console& console) { console.give_back(); });
    if (state.signals_taken) {
        state.system.restore_signals();
        state.signals_taken = false;
    }
}

// Gives the terminal and the signals back on every way out of the run, an unexpected one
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

// The text asked for on standard output; a text that cannot be written is a failure, said on
// standard error.
int show(platform::system_services& system, request asked) {
    std::string_view text = asked == request::help ? usage_text() : version_line();
    std::string_view remaining = text;
    while (!remaining.empty()) {
        platform::transfer_result put =
            system.write(platform::standard_output, std::as_bytes(std::span(remaining.data(), remaining.size())));
        if (put.error == platform::failure::none && put.count > 0) {
            remaining.remove_prefix(put.count);
            continue;
        }
        pending_lines lines;
        int reason = put.error == platform::failure::none ? 0 : put.reason;
        lines.add(refused_text_line(system, reason, *lines.room()));
        lines.write(system);
        return failure_status;
    }
    return 0;
}

// The error end with the number, its diagnostic line composed by the composer. The line is
// composed before the files are closed, while the names it tells of are the run's, and written
// once the terminal is given back, below everything the run showed.
template <typename Composer>
int end_with_error(run_state& state, int number, Composer compose) {
    // Everything of the run is on its way before the report, which the system writes below it.
    at_the_console(state, [](textio::console& console) { console.prepare_for_report(); });
    write_error_report(state, number);
    pending_lines lines;
    lines.add(compose(*lines.room()));
    close_every_file(state, close_failures::report, &lines);
    // A date forgotten or mistyped is said so; a command that cannot be a run is told how the
    // program is run, below all else.
    if (line_buffer* room = lines.room(); room != nullptr) {
        if (std::string_view hint = date_hint(state, *room); !hint.empty()) lines.add(hint);
    }
    if (state.usage_after_failure) lines.add(usage_line());
    // A command that cannot be a run took no screen: nothing to keep on it for a key.
    if (input_and_output_are_the_console(state) && !state.not_a_run && !state.system.stop_requested())
        key_prompt(state);
    // Written while the signals are still the run's: standard error at a file-size limit or with
    // no reader is a refusal, never the end of the process.
    at_the_console(state, [](textio::console& console) { console.give_back(); });
    lines.write(state.system);
    give_back(state);
    return failure_status;
}

// The state of the one run under way, kept out of the stack, which the run keeps small (it takes
// some 3 KiB); made at the start of the frame and gone at its end. One run at a time, as the
// memory reserve serves one.
class run_state_slot {
public:
    explicit run_state_slot(platform::system_services& system) { held().emplace(system); }
    run_state_slot(const run_state_slot&) = delete;
    run_state_slot& operator=(const run_state_slot&) = delete;
    ~run_state_slot() { held().reset(); }
    run_state& state() { return *held(); }

private:
    static std::optional<run_state>& held() {
        static std::optional<run_state> slot;
        return slot;
    }
};

// The frame around the report run of the arguments, which arguments_of gives inside it.
template <typename Arguments>
int run_frame(platform::system_services& system, std::uint16_t load_segment, Arguments arguments_of) {
    run_state_slot slot(system);
    run_state& state = slot.state();
    state.segment = load_segment;
    memory_reserve reserve(state);
    int status = failure_status;
    {
        give_back_on_exit guard(state);
        try {
            std::span<const std::string_view> arguments = arguments_of();
            state.not_a_run = !can_be_a_run(take_command_tail(arguments));
            start_program(state);
            report_run(state, arguments);
            status = end_program(state);
        } catch (const RunError& failure) {
            status = error_end(state, failure);
        } catch (const run_stopped&) {
            status = stop_end(state);
        } catch (const std::bad_alloc&) {
            // Memory the system will not give is the run's own failure, reported and ended like
            // any other, so the files are closed and the terminal is given back.
            status = error_end(state, out_of_memory());
        }
    }
    // A stop asked for at any point ends the process by its signal, now that all is given back.
    system.end_by_stop_signal();
    return status;
}

}  // namespace

void start_program(run_state& state) {
    textio::console_setup setup = textio::find_console_setup(state.system);
    // A command that cannot be a run shows its lines as plain lines, as on a terminal that takes
    // no control sequences: no screen is taken and none cleared.
    if (state.not_a_run) {
        setup.mode = textio::console_mode::stream;
        setup.terminal_sequences = false;
    }
    state.console.emplace(state.system, setup);
    state.console->report_refusals_to(state.refusals);
    state.system.take_signals(&*state.console);
    state.signals_taken = true;
}

int error_end(run_state& state, const RunError& failure) {
    return end_with_error(state, failure.number, [&](line_buffer& into) {
        return diagnostic_line(state, failure, activity_at(state.location), into);
    });
}

int error_end(run_state& state, int number) { return error_end(state, RunError{number}); }

int end_program(run_state& state) {
    if (state.console) state.console->flush();
    close_every_file(state, close_failures::raise);
    // The terminal's give-back is output of the run too: its refusal counts as well.
    at_the_console(state, [](textio::console& console) { console.give_back(); });
    if (state.refused_output) {
        // The report file is complete; the refused output still must not end as a success.
        const deferred_error& refusal = *state.refused_output;
        state.location = refusal.location;
        return end_with_error(state, refusal.number,
                              [&](line_buffer& into) { return output_refused_line(state, refusal, into); });
    }
    // A key that is no date is a valid search all the same: a note says what the section holds.
    pending_lines lines;
    if (std::string_view note = date_note(state, *lines.room()); !note.empty()) lines.add(note);
    lines.write(state.system);
    give_back(state);
    return 0;
}

int stop_end(run_state& state) {
    at_the_console(state, [](textio::console& console) { console.flush(textio::on_interruption::give_up); });
    close_every_file(state, close_failures::drop);
    give_back(state);
    return failure_status;
}

int run_program(platform::system_services& system, std::span<const std::string_view> arguments,
                std::uint16_t load_segment) {
    if (request asked = request_of(arguments); asked != request::run) return show(system, asked);
    return run_frame(system, load_segment, [&] { return arguments; });
}

int run_program(platform::system_services& system, int argument_count, char** arguments, std::uint16_t load_segment) {
    if (argument_count == 2) {
        std::string_view sole[] = {arguments[1]};
        if (request asked = request_of(sole); asked != request::run) return show(system, asked);
    }
    // Copied inside the frame: a copy that finds no memory is out_of_memory like any other.
    std::vector<std::string_view> copies;
    return run_frame(system, load_segment, [&] {
        for (int index = 1; index < argument_count; ++index) copies.emplace_back(arguments[index]);
        return std::span<const std::string_view>(copies);
    });
}

}  // namespace tovik
