// SPDX-License-Identifier: MIT
#include "report/report_run.h"

#include <optional>
#include <string>

#include "errors/own_reasons.h"
#include "errors/run_error.h"
#include "errors/run_stop.h"
#include "report/command_tail.h"
#include "report/run_texts.h"
#include "textio/callerlog/caller_log.h"
#include "textio/files/file_close.h"
#include "textio/reportfile/report_file.h"
#include "textio/screen/console.h"
#include "valuetext/count_text.h"
#include "valuetext/date_text.h"

namespace tovik {
namespace {

// Carries out the report run as a fixed sequence: cut the command tail, open the log and the
// report file, copy each matching line to both report and screen, write the counts and close the
// files. Each step sets state.location before its work, so that a failure raised there carries the
// step's place, and activity_at later turns that place back into what the run was doing. Signals
// are attended to between steps and before each request on the log. The run needs the console that
// start_program makes, and it leaves failures and stops to run_frame.
constexpr int caller_log = 1;
constexpr int report_file = 2;

// Each step of the run: where the run goes on after the step's call, which is the error location
// of a failure in that step and its own for every step, and what the run is doing there, which
// the diagnostic line of the failure says.
struct run_step {
    std::uint16_t location;
    run_activity activity;
};

namespace step {
// The steps stand in the order in which the run first reaches them, with the locations rising; the
// reading and match steps repeat for as long as the log gives matches.
constexpr run_step clear_screen{0x001F, run_activity::screen};
constexpr run_step split_tail{0x0036, run_activity::command_line};
constexpr run_step announce{0x0061, run_activity::screen};
constexpr run_step open_log{0x0075, run_activity::open_log};
constexpr run_step open_report{0x0089, run_activity::open_report};
constexpr run_step report_empty_before_rule{0x009A, run_activity::write_report};
constexpr run_step report_rule{0x00AB, run_activity::write_report};
constexpr run_step report_header{0x00C6, run_activity::write_report};
constexpr run_step report_empty_after_header{0x00D7, run_activity::write_report};
constexpr run_step screen_empty_before_rule{0x00E5, run_activity::screen};
constexpr run_step screen_rule{0x00F3, run_activity::screen};
constexpr run_step screen_header{0x010B, run_activity::screen};
constexpr run_step screen_empty_after_header{0x0119, run_activity::screen};
constexpr run_step end_test{0x0127, run_activity::read_log};
constexpr run_step read_line{0x0138, run_activity::read_log};
constexpr run_step report_match{0x0166, run_activity::write_report};
constexpr run_step screen_match{0x0180, run_activity::screen};
constexpr run_step screen_empty_before_summary{0x019D, run_activity::screen};
constexpr run_step report_empty_before_summary{0x01AE, run_activity::write_report};
constexpr run_step report_matches{0x01D4, run_activity::write_report};
constexpr run_step screen_matches{0x01FA, run_activity::screen};
constexpr run_step report_reviewed{0x021A, run_activity::write_report};
constexpr run_step screen_reviewed{0x023A, run_activity::screen};
constexpr run_step report_empty_after_summary{0x024B, run_activity::write_report};
constexpr run_step screen_empty_after_summary{0x0259, run_activity::screen};
constexpr run_step screen_title{0x0267, run_activity::screen};
constexpr run_step screen_empty_after_title{0x0275, run_activity::screen};
constexpr run_step screen_first_notice{0x0283, run_activity::screen};
constexpr run_step screen_second_notice{0x0291, run_activity::screen};
constexpr run_step close_log{0x02A2, run_activity::close_log};
constexpr run_step close_report{0x02B3, run_activity::close_report};

// activity_at searches this table and all_different checks it. A step left out would escape the
// check, and its failures would be told as screen activity.
constexpr run_step all[] = {clear_screen,
                            split_tail,
                            announce,
                            open_log,
                            open_report,
                            report_empty_before_rule,
                            report_rule,
                            report_header,
                            report_empty_after_header,
                            screen_empty_before_rule,
                            screen_rule,
                            screen_header,
                            screen_empty_after_header,
                            end_test,
                            read_line,
                            report_match,
                            screen_match,
                            screen_empty_before_summary,
                            report_empty_before_summary,
                            report_matches,
                            screen_matches,
                            report_reviewed,
                            screen_reviewed,
                            report_empty_after_summary,
                            screen_empty_after_summary,
                            screen_title,
                            screen_empty_after_title,
                            screen_first_notice,
                            screen_second_notice,
                            close_log,
                            close_report};

// Compares each pair once while compiling. activity_at takes the first step with a given location,
// so a shared one would hide the activity of the second.
constexpr bool all_different() {
    for (std::size_t first = 0; first < std::size(all); ++first)
        for (std::size_t second = first + 1; second < std::size(all); ++second)
            if (all[first].location == all[second].location) return false;
    return true;
}
static_assert(all_different(), "every step of the run needs a location of its own");
}  // namespace step

// Between two steps the run attends to the signals: a Ctrl-Z stops the process here, and a stop
// of the run ends it here.
void next_step(run_state& state) {
    if (state.system.attend_to_signals()) stop_run();
}

// While the caller log is read: a failure is located at the end test or at the line read, and
// the console hears of every request, so that no shown line waits behind one.
class log_reading final : public textio::read_observer {
public:
    explicit log_reading(run_state& state) : state_(state) {}
    // The writes of a match move the location away from the reading steps; this call brings it
    // back when the next scan reads on.
    void at(textio::read_step reading) override {
        state_.location = reading == textio::read_step::end_test ? step::end_test.location : step::read_line.location;
    }
    void before_request(platform::read_latency latency) override {
        // Signals come before the console's preparation, so a stop already asked for ends the run
        // without starting another read.
        next_step(state_);
        state_.console->before_read(latency);
    }

private:
    run_state& state_;
};

// Holds references only: the state and its console must outlive the object, and the console must
// exist before it is built, since the constructor dereferences it.
class run {
public:
    explicit run(run_state& state) : state_(state), console_(*state.console) {}

    // The signals are attended to before the location moves, so a stop taken here leaves the
    // location of the step before. The location is set ahead of the write because a failing write
    // is reported at whatever place it finds there.
    void report(const run_step& at, std::string_view text) {
        next_step(state_);
        state_.location = at.location;
        textio::write_file_line(state_.files, report_file, text);
    }

    // The screen's counterpart of report, with the same order of signals, location and write.
    void screen(const run_step& at, std::string_view text) {
        next_step(state_);
        state_.location = at.location;
        console_.write_screen_line(text);
    }

    void steps(std::span<const std::string_view> arguments) {
        std::string command_tail = take_command_tail(arguments);
        // A named day is the local date as the run starts; the clock is asked only for one.
        std::optional<platform::local_date> today;
        // last_word gives a one-word tail whole, so a lone TODAY asks the clock too, although the
        // split will not use the answer.
        if (named_day_of(last_word(command_tail)) != named_day::none) today = state_.system.today();
        // As typed, for the diagnostic line and the lookup of the name as written: the same
        // places, so the name is the same slice.
        const std::string typed = take_typed_tail(arguments);
        {
            // What the user typed is kept before the screen is cleared and the tail is split, so a
            // tail that the split refuses can still be told of in the error end.
            state_.typed_tail.keep(typed);
            state_.typed_last_word.keep(last_word(typed));
            // Some cases: "02-14-92" alone is a forgotten name, "callers.log" alone a forgotten
            // date, and "callers.log 2-14-92" a mistyped one, its last word having 7 characters.
            // When no branch applies, date_given keeps the value it had.
            if (typed.empty())
                state_.date_given = date_word::nothing_given;
            else if (is_one_word(typed))
                state_.date_given = is_a_date(typed) ? date_word::name_forgotten : date_word::forgotten;
            else if (!may_be_a_date(last_word(typed)))
                state_.date_given = date_word::mistyped;
            // The typed tail gives the same answer as the capitals that run_frame tested: the
            // lengths and blanks agree, and named days are matched in either case.
            state_.usage_after_failure = !can_be_a_run(typed);
            if (std::optional<std::size_t> name_length = log_path_length(typed))
                state_.typed_log_name.keep(std::string_view(typed).substr(0, *name_length));
        }
        // This step and the split set their location by hand; the first next_step of the run comes
        // with the announcement.
        state_.location = step::clear_screen.location;
        console_.clear_screen();
        state_.location = step::split_tail.location;
        split_tail tail = split_command_tail(command_tail, today);
        state_.date_key.keep(tail.date_key);
        // A named day has already become a short date in the split, so only the two written forms
        // need testing.
        state_.key_is_no_date = !looks_like_date(tail.date_key) && !is_long_date(tail.date_key);
        // The run's own texts live in string space for the whole run.
        if (!state_.strings.take(command_tail.size() + tail.date_key.size() + tail.log_path.size()))
            raise_error(error::out_of_string_space, own_reason::texts_too_long);
        const std::string& date_key = tail.date_key;

        screen(step::announce,
               std::string(run_texts::searching) + tail.log_path + std::string(run_texts::for_callers_on) + date_key);
        state_.location = step::open_log.location;
        // The announcement is out before the open, which waits for a FIFO's writer or a device.
        console_.flush();
        // Placed after the flush and right before the open, so a stop that arrived while the
        // announcement went out is seen before a wait that may be long.
        next_step(state_);
        // The name starts both tails, so its length cuts the typed one as well: CALLERS.LOG has 11
        // characters, and the first 11 typed ones may be callers.log.
        textio::open_input_file(state_.files, caller_log, tail.log_path, {},
                                std::string_view(typed).substr(0, tail.log_path.size()));
        // The log is opened first, so a log that cannot be opened ends the run before the report
        // file is opened.
        state_.location = step::open_report.location;
        textio::open_for_append(state_.files, run_texts::report_file_name, report_file);

        report(step::report_empty_before_rule, "");
        report(step::report_rule, run_texts::rule_line);
        // The text is built before report is entered, so while date_text runs the location is
        // still that of the step before. The screen's header below asks for the date anew.
        report(step::report_header, std::string(run_texts::compiled_on) + date_text(state_.system));
        report(step::report_empty_after_header, "");
        screen(step::screen_empty_before_rule, "");
        screen(step::screen_rule, run_texts::rule_line);
        screen(step::screen_header, std::string(run_texts::compiled_on) + date_text(state_.system));
        screen(step::screen_empty_after_header, "");

        // A float of 24 significant bits holds whole numbers exactly up to 16777216. Both counts
        // grow through count_one and count_many rather than by plain addition, and count_text
        // writes them out.
        float match_count = 0.0f;
        float reviewed_count = 0.0f;
        std::string log_line;
        log_reading reading(state_);
        for (;;) {
            textio::scan_result scan = textio::read_until_match(state_.files, caller_log, date_key, log_line, reading);
            // Added before the test for a match, so that the lines after the last match count too.
            // With 5 lines and matches at 2 and 5, the scans skip 1, 2 and 0 lines; the two
            // matches add 2, which makes 5 reviewed.
            reviewed_count = count_many(reviewed_count, scan.lines_without_key);
            if (!scan.matched) break;
            // The report file gets the line before the screen does, so a failing report write ends
            // the run with that match not shown.
            report(step::report_match, log_line);
            match_count = count_one(match_count);
            screen(step::screen_match, log_line);
            // The scan counts only lines without the key, so the matching line is added here.
            reviewed_count = count_one(reviewed_count);
        }

        // The summary is written even when nothing matched. Its order between screen and report
        // differs from the header's and follows the order of the step locations.
        screen(step::screen_empty_before_summary, "");
        report(step::report_empty_before_summary, "");
        report(step::report_matches, count_text(match_count) + std::string(run_texts::callers_on) + date_key);
        screen(step::screen_matches, count_text(match_count) + std::string(run_texts::callers_on) + date_key);
        report(step::report_reviewed, count_text(reviewed_count) + std::string(run_texts::total_reviewed));
        screen(step::screen_reviewed, count_text(reviewed_count) + std::string(run_texts::total_reviewed));
        report(step::report_empty_after_summary, "");
        screen(step::screen_empty_after_summary, "");
        // From here on the lines go to the screen alone; the report file's section ended with the
        // empty line after its counts.
        screen(step::screen_title, run_texts::title_line);
        screen(step::screen_empty_after_title, "");
        screen(step::screen_first_notice, run_texts::first_notice);
        screen(step::screen_second_notice, run_texts::second_notice);
        // Every screen line is out before the files close, as the last line's own step.
        console_.flush();
        state_.location = step::close_log.location;
        // If this close fails, the report file is still open, and close_every_file closes it in
        // the error end.
        textio::close_file(state_.files, caller_log);
        state_.location = step::close_report.location;
        textio::close_file(state_.files, report_file);
    }

private:
    run_state& state_;
    textio::console& console_;
};

}  // namespace

run_activity activity_at(std::uint16_t at) {
    // No step has location 0, so it can mark a failure raised before the first step.
    if (at == 0) return run_activity::starting;
    for (const run_step& each : step::all)
        if (each.location == at) return each.activity;
    // A location outside the table still gets an activity, so the caller needs no case for an
    // unknown one.
    return run_activity::screen;
}

run_activity activity_of_close(int file_number) {
    // Any number but the log's counts as the report file, which fits a run that opens just these
    // two.
    return file_number == caller_log ? run_activity::close_log : run_activity::close_report;
}

// The temporary run lasts until steps returns or raises. start_program must come first, and
// end_program follows only a return; an exception goes to run_frame, which picks the end.
void report_run(run_state& state, std::span<const std::string_view> arguments) { run(state).steps(arguments); }

}  // namespace tovik
