// SPDX-License-Identifier: MIT
#pragma once
// The lines a run leaves on standard error: at an error end, what the run was doing and why it
// failed; after a normal run whose key is no date, a note. Composed here and nowhere else, in
// fixed storage, so that an end that follows a failing allocation can still tell the user.

#include <array>
#include <cstddef>
#include <string_view>

#include "errors/diagnostic_line.h"
#include "errors/run_error.h"
#include "report/report_run.h"
#include "report/run_state.h"

namespace tovik {

/// The lines an error end has composed, written once the terminal is given back.
class pending_lines {
public:
    static constexpr std::size_t most = 6;
    /// Room for the next line, or nothing when every room is taken.
    line_buffer* room() { return count_ < most ? &buffers_[count_] : nullptr; }
    /// The line just composed in room().
    void add(std::string_view line) {
        if (count_ < most) lines_[count_++] = line;
    }
    /// Writes every line to standard error, giving up at the first refusal.
    void write(platform::system_services& system) const;

private:
    std::array<line_buffer, most> buffers_{};
    std::array<std::string_view, most> lines_{};
    std::size_t count_ = 0;
};

/// "tovik: WHAT: WHY (error N)" for the failure of the activity: WHAT names the file (as typed,
/// and as looked up where the name rules changed it) or the output; WHY is the system's reason
/// in its own words, or the program's own. Allocates nothing.
std::string_view diagnostic_line(const run_state& state, const RunError& failure, run_activity activity,
                                 line_buffer& into);

/// The same for a refused write of standard output.
std::string_view output_refused_line(const run_state& state, const deferred_error& refusal, line_buffer& into);

/// "tovik: writing standard output: WHY" for the --help or --version text that standard output
/// refused, with the system's reason (0 when it gave none).
std::string_view refused_text_line(platform::system_services& system, int reason, line_buffer& into);

/// The note after a normal run whose date key is not of the form NN-NN-NN or a long date;
/// nothing for a date.
std::string_view date_note(const run_state& state, line_buffer& into);

/// The hint after a failed run whose date was forgotten or is no date (a last word of fewer
/// than eight characters, or without a digit); nothing when a date was given.
std::string_view date_hint(const run_state& state, line_buffer& into);

}  // namespace tovik
