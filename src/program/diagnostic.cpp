// SPDX-License-Identifier: MIT
#include "program/diagnostic.h"

#include "errors/messages.h"
#include "errors/own_reasons.h"
#include "report/command_tail.h"
#include "report/run_texts.h"
#include "textio/files/capitals.h"

namespace tovik {
namespace {

// Composes the one-line messages a run leaves on standard error and writes them out. Each builder
// gathers views of texts and addresses of names in a pieces list, and compose turns them into one
// line in the caller's line_buffer at the very end. The list copies no characters, so whatever was
// added must stay alive until then. The error lines share their choice of reason, add_why, and
// their ending, finish; the note on the date key uses neither. The longest line, a failed log open
// that tells three looked-up names, takes 15 of the 16 places.
constexpr std::size_t most_pieces = 16;

// The pieces of one line, gathered in place.
class pieces {
public:
    // A piece that finds no place is dropped silently, and the error number, added last, would be
    // the first to go: count a longer line against most_pieces.
    pieces& text(std::string_view text) {
        if (count_ < most_pieces) pieces_[count_++] = {text, nullptr};
        return *this;
    }
    // Keeps the name's address, so a temporary must not be passed: it would be gone by the time
    // compose runs.
    pieces& name(const kept_name& name) {
        if (count_ < most_pieces) pieces_[count_++] = {{}, &name};
        return *this;
    }
    std::string_view compose(line_buffer& into) const { return compose_line(std::span(pieces_.data(), count_), into); }

private:
    std::array<line_piece, most_pieces> pieces_{};
    std::size_t count_ = 0;
};

// The same path but for the case of a to z, a backslash and a slash being the same separator: the
// name as written is looked up that way too.
bool same_path_ignoring_case(const kept_name& first, const kept_name& second) {
    if (first.size() != second.size() || !first.whole() || !second.whole()) return false;
    auto separator = [](unsigned char byte) { return byte == '\\' || byte == '/'; };
    for (std::size_t index = 0; index < first.size(); ++index) {
        unsigned char one = first.at(index);
        unsigned char other = second.at(index);
        bool same = textio::to_capital(static_cast<char>(one)) == textio::to_capital(static_cast<char>(other));
        if (!same && !(separator(one) && separator(other))) return false;
    }
    return true;
}

// The caller log's open: the name as typed, and the path that the rules' form of it led to where
// that form decided the result and is another name than the one typed.
void add_log_open(pieces& line, const kept_name& typed, const textio::looked_up_names& looked_up) {
    line.text("cannot open the caller log ").name(typed);
    if (!looked_up.written_decided && !looked_up.host.empty() && !same_path_ignoring_case(looked_up.host, typed))
        line.text(" (looked up as ").name(looked_up.host).text(")");
}

// The directory that is missing, with its letters as typed: the open saw the name in capitals.
void keep_as_typed(const kept_name& missing, const kept_name& typed, kept_name& into) {
    std::array<char, 2 * kept_name::end_size> characters{};
    if (!missing.whole() || !typed.whole() || missing.size() > typed.size()) {
        into = missing;
        return;
    }
    for (std::size_t index = 0; index < missing.size(); ++index) characters[index] = static_cast<char>(typed.at(index));
    into.keep(std::string_view(characters.data(), missing.size()));
}

// Why the name as written found nothing, where that decided the result or a directory is missing;
// false where the failure's own reason says it.
bool add_nothing_found(pieces& line, platform::system_services& system, const textio::looked_up_names& looked_up,
                       const kept_name& typed, kept_name& directory) {
    if (looked_up.written_decided && looked_up.written == textio::written_lookup::directory) {
        line.text(own_reason::is_directory);
        return true;
    }
    if (!looked_up.missing_directory.empty()) {
        keep_as_typed(looked_up.missing_directory, typed, directory);
        line.text("there is no directory ").name(directory);
        return true;
    }
    if (looked_up.written_decided && looked_up.written_reason != 0) {
        line.text(system.reason_text(looked_up.written_reason));
        return true;
    }
    return false;
}

// Static because the pieces keep its address after this returns.
const kept_name& report_name() {
    static const kept_name name(run_texts::report_file_name);
    return name;
}

// The most specific reason wins: the system's error number, then the program's own words, then the
// general text of the error number.
void add_why(pieces& line, platform::system_services& system, int number, int reason, std::string_view why) {
    if (reason != 0) {
        line.text(system.reason_text(reason));
    } else if (!why.empty()) {
        line.text(why);
    } else {
        line.text(error_text(number));
    }
}

std::string_view finish(pieces& line, int number, line_buffer& into) {
    // number_text gets this array as its storage, so the line is composed before the array goes
    // out of scope.
    std::array<char, 4> digits{};
    line.text(" (error ").text(number_text(number, digits)).text(")");
    return line.compose(into);
}

}  // namespace

void pending_lines::write(platform::system_services& system) const {
    // A run ended by a signal while it was stopped or in the background leaves the terminal to
    // the shell.
    if (system.stop_requested() && !system.in_foreground(platform::standard_error)) return;
    for (std::size_t index = 0; index < count_; ++index) {
        std::string_view line = lines_[index];
        while (!line.empty()) {
            platform::transfer_result put =
                system.write(platform::standard_error, std::as_bytes(std::span(line.data(), line.size())));
            // Standard error closed, full or gone: the user cannot be told, and the run's end
            // stands as it is.
            if (put.error != platform::failure::none || put.count == 0) return;
            line.remove_prefix(put.count);
        }
    }
}

std::string_view diagnostic_line(const run_state& state, const RunError& failure, run_activity activity,
                                 line_buffer& into) {
    pieces line;
    // An empty name is shown as "", so that the line still says where it stood.
    static const kept_name empty_name("\"\"");
    const kept_name& log_name = state.typed_log_name.empty() ? empty_name : state.typed_log_name;
    kept_name missing_directory;
    switch (activity) {
    case run_activity::starting: line.text("starting the run"); break;
    case run_activity::command_line: line.text("reading the command line \"").name(state.typed_tail).text("\""); break;
    case run_activity::screen: line.text("showing the report on the screen"); break;
    case run_activity::open_log:
        add_log_open(line, log_name, state.files.looked_up);
        line.text(": ");
        if (!add_nothing_found(line, state.system, state.files.looked_up, log_name, missing_directory))
            add_why(line, state.system, failure.number, failure.reason, failure.why);
        return finish(line, failure.number, into);
    case run_activity::open_report:
        if (failure.why == own_reason::locked_by_another_process) {
            // Nothing failed: the file is taken, which says all.
            line.name(report_name()).text(" ").text(failure.why);
            return finish(line, failure.number, into);
        }
        line.text("cannot open the report file ").name(report_name());
        break;
    case run_activity::write_report: line.text("writing the report file ").name(report_name()); break;
    case run_activity::read_log: line.text("reading the caller log ").name(log_name); break;
    case run_activity::close_log: line.text("closing the caller log ").name(log_name); break;
    case run_activity::close_report: line.text("closing the report file ").name(report_name()); break;
    }
    line.text(": ");
    add_why(line, state.system, failure.number, failure.reason, failure.why);
    return finish(line, failure.number, into);
}

std::string_view output_refused_line(const run_state& state, const deferred_error& refusal, line_buffer& into) {
    pieces line;
    line.text("writing standard output: ");
    // A short write carries no system reason (0), and then the own words passed here are shown.
    add_why(line, state.system, refusal.number, refusal.reason, own_reason::short_write);
    return finish(line, refusal.number, into);
}

std::string_view refused_text_line(platform::system_services& system, int reason, line_buffer& into) {
    pieces line;
    line.text("writing standard output: ");
    line.text(reason != 0 ? system.reason_text(reason) : own_reason::short_write);
    return line.compose(into);
}

std::string_view date_note(const run_state& state, line_buffer& into) {
    const kept_name& key = state.date_key;
    if (key.empty() || !key.whole() || !state.key_is_no_date) return {};
    pieces line;
    line.text("note: \"").name(key).text("\" is not a date (MM-DD-YY); the section lists the lines holding that text");
    return line.compose(into);
}

std::string_view date_hint(const run_state& state, line_buffer& into) {
    pieces line;
    switch (state.date_given) {
    case date_word::given: return {};
    case date_word::nothing_given: line.text("hint: the log's name and the date are missing"); break;
    case date_word::forgotten:
        line.text("hint: the date is missing: it comes last, after a blank, written as the log writes it (MM-DD-YY)");
        break;
    case date_word::name_forgotten:
        line.text("hint: the log's name is missing: it comes first, then a blank and the date");
        break;
    case date_word::mistyped:
        line.text("hint: the date comes last, written as the log writes it (MM-DD-YY); the last word here is \"")
            .name(state.typed_last_word)
            .text("\"");
        break;
    }
    return line.compose(into);
}

}  // namespace tovik
