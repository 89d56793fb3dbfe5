// SPDX-License-Identifier: MIT
#pragma once
#include <cstdint>
#include <optional>

#include "errors/diagnostic_line.h"
#include "platform/system_services.h"
#include "textio/files/file_table.h"
#include "textio/files/string_space.h"
#include "textio/screen/console.h"

namespace tovik {

/// A failure that ends the run only once the report file is complete: the number, and where the
/// run stood when it happened.
struct deferred_error {
    int number = 0;
    std::uint16_t location = 0;
    int reason = 0;  ///< the system's reason for the refusal, 0 when it gave none
};

/// What the command tail's last word is, for the hint after a failed run.
enum class date_word {
    given,           ///< a date, or a word that may be one
    nothing_given,   ///< the tail is empty
    forgotten,       ///< the tail is one word, not a date
    name_forgotten,  ///< the tail is one word, a date
    mistyped,        ///< the last word is too short for a date or holds no digit
};

/// Everything a run holds from start to end: the system, the store of texts, the open files,
/// the console and where in the report run the program stands.
struct run_state {
    explicit run_state(platform::system_services& services)
        : system(services), files{services, strings, {}}, refusals(*this) {}
    run_state(const run_state&) = delete;
    run_state& operator=(const run_state&) = delete;

    platform::system_services& system;
    textio::string_space strings;
    textio::text_files files;
    std::optional<textio::console> console;
    bool signals_taken = false;
    std::uint16_t segment = 0;   ///< the error location's first half, the same for the whole run
    std::uint16_t location = 0;  ///< the error location's second half: the step running now
    /// The first write of standard output that the system refused, located at the step that made it.
    std::optional<deferred_error> refused_output;

    // What the diagnostic line names, kept as the run takes them.
    kept_name typed_tail;       ///< the command tail, its letters as typed
    kept_name typed_log_name;   ///< the caller log's name as typed, once the tail is split
    kept_name date_key;         ///< the date key, once the tail is split
    kept_name typed_last_word;  ///< the tail's last word as typed: the date, where one was given
    date_word date_given = date_word::given;
    bool key_is_no_date = false;  ///< the key is neither NN-NN-NN nor a long date
    /// The command tail is one word (the date forgotten) or too short to split: a failure adds
    /// the usage line.
    bool usage_after_failure = false;
    /// The command cannot be a run (one word, or a tail too short to split): its output is plain
    /// lines, with no screen cleared and no key waited for.
    bool not_a_run = false;

    /// Notes the console's first refused write at the step that stands now.
    class refusal_note final : public textio::refusal_listener {
    public:
        explicit refusal_note(run_state& state) : state_(state) {}
        void refused(int number, int reason) override {
            if (!state_.refused_output) state_.refused_output = deferred_error{number, state_.location, reason};
        }

    private:
        run_state& state_;
    };
    refusal_note refusals;
};

}  // namespace tovik
