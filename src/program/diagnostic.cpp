// SPDX-License-Identifier: MIT
#include "program/diagnostic.h"

#include "errors/messages.h"
#include "errors/own_reasons.h"
#include "report/command_tail.h"
#include "report/run_texts.h"

namespace tovik {
namespace {

constexpr std::size_t most_pieces = 16;

// The pieces of one line, gathered in place.
class pieces {
public:
    pieces& text(std::string_view text) {
        if (count_ < most_pieces) pieces_[count_++] = {text, nullptr};
        return *this;
    }
    pieces& name(const kept_name& name) {
        if (count_ < most_pieces) pieces_[count_++] = {{}, &name};
        return *this;
    }
    std::string_view compose(line_buffer& into) const { return compose_line(std::span(pieces_.data(), count_), into); }

private:
    std::array<line_piece, most_pieces> pieces_{};
    std::size_t count_ = 0;
};

bool same(const kept_name& first, const kept_name& second) {
    if (first.size() != second.size() || !first.whole() || !second.whole()) return false;
    for (std::size_t index = 0; index < first.size(); ++index)
        if (first.at(index) != second.at(index)) return false;
    return true;
}

// The same path, a backslash and a slash being the same separator.
bool same_path(const kept_name& first, const kept_name& second) {
    if (first.size() != second.size() || !first.whole() || !second.whole()) return false;
    auto separator = [](unsigned char byte) { return byte == '\\' || byte == '/'; };
    for (std::size_t index = 0; index < first.size(); ++index) {
        unsigned char one = first.at(index);
        unsigned char other = second.at(index);
        if (one != other && !(separator(one) && separator(other))) return false;
    }
    return true;
}

// The names the open looked up, where they are not the name as typed: the prepared name, the
// file it led to where that is spelt otherwise (found ignoring case), and the name as written.
void add_looked_up(pieces& line, const kept_name& typed, const textio::looked_up_names& looked_up) {
    bool prepared = !looked_up.prepared.empty() && !same(looked_up.prepared, typed);
    bool host = prepared && !looked_up.host.empty() && !same_path(looked_up.host, looked_up.prepared) &&
                !same_path(looked_up.host, typed);
    bool written = !looked_up.as_written.empty();
    bool written_differs =
        written && !same(looked_up.as_written, typed) && !same(looked_up.as_written, looked_up.prepared);
    if (!prepared && !written_differs) return;
    line.text(" (looked up as ");
    if (prepared) line.name(looked_up.prepared);
    if (host) line.text(", that is ").name(looked_up.host);
    if (prepared && written) line.text(written_differs ? ", then as " : " and as written");
    if (written_differs) line.name(looked_up.as_written);
    line.text(")");
}

const kept_name& report_name() {
    static const kept_name name(run_texts::report_file_name);
    return name;
}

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
    switch (activity) {
    case run_activity::starting: line.text("starting the run"); break;
    case run_activity::command_line: line.text("reading the command line \"").name(state.typed_tail).text("\""); break;
    case run_activity::screen: line.text("showing the report on the screen"); break;
    case run_activity::open_log:
        line.text("cannot open the caller log ").name(log_name);
        add_looked_up(line, log_name, state.files.looked_up);
        break;
    case run_activity::open_report:
        if (failure.why == own_reason::locked_by_another_run) {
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
    bool opening = activity == run_activity::open_log || activity == run_activity::open_report;
    if (opening && failure.number == error::bad_file_name && !state.files.looked_up.as_written.empty())
        line.text(own_reason::nor_as_written);
    return finish(line, failure.number, into);
}

std::string_view output_refused_line(const run_state& state, const deferred_error& refusal, line_buffer& into) {
    pieces line;
    line.text("writing standard output: ");
    add_why(line, state.system, refusal.number, refusal.reason, own_reason::short_write);
    return finish(line, refusal.number, into);
}

std::string_view date_note(const run_state& state, line_buffer& into) {
    const kept_name& key = state.date_key;
    if (key.empty() || !key.whole()) return {};
    std::array<char, 8> characters{};
    for (std::size_t index = 0; index < key.size() && index < characters.size(); ++index)
        characters[index] = static_cast<char>(key.at(index));
    if (key.size() == characters.size() && looks_like_date(std::string_view(characters.data(), characters.size())))
        return {};
    pieces line;
    line.text("note: \"").name(key).text("\" is not a date (MM-DD-YY); the section lists the lines holding that text");
    return line.compose(into);
}

}  // namespace tovik
