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
#include "textio/reportfile/report_file.h"
#include "textio/screen/console.h"
#include "valuetext/count_text.h"
#include "valuetext/date_text.h"

namespace tovik {
namespace {

constexpr int caller_log = 1;
constexpr int report_file = 2;

// Where the run goes on after each step's call: the error location of a failure in that step.
// Every step has its own location.
namespace location {
constexpr std::uint16_t clear_screen = 0x001F;
constexpr std::uint16_t split_tail = 0x0036;
constexpr std::uint16_t announce = 0x0061;
constexpr std::uint16_t open_log = 0x0075;
constexpr std::uint16_t open_report = 0x0089;
constexpr std::uint16_t report_empty_before_rule = 0x009A;
constexpr std::uint16_t report_rule = 0x00AB;
constexpr std::uint16_t report_header = 0x00C6;
constexpr std::uint16_t report_empty_after_header = 0x00D7;
constexpr std::uint16_t screen_empty_before_rule = 0x00E5;
constexpr std::uint16_t screen_rule = 0x00F3;
constexpr std::uint16_t screen_header = 0x010B;
constexpr std::uint16_t screen_empty_after_header = 0x0119;
constexpr std::uint16_t end_test = 0x0127;
constexpr std::uint16_t read_line = 0x0138;
constexpr std::uint16_t report_match = 0x0166;
constexpr std::uint16_t screen_match = 0x0180;
constexpr std::uint16_t screen_empty_before_summary = 0x019D;
constexpr std::uint16_t report_empty_before_summary = 0x01AE;
constexpr std::uint16_t report_matches = 0x01D4;
constexpr std::uint16_t screen_matches = 0x01FA;
constexpr std::uint16_t report_reviewed = 0x021A;
constexpr std::uint16_t screen_reviewed = 0x023A;
constexpr std::uint16_t report_empty_after_summary = 0x024B;
constexpr std::uint16_t screen_empty_after_summary = 0x0259;
constexpr std::uint16_t screen_title = 0x0267;
constexpr std::uint16_t screen_empty_after_title = 0x0275;
constexpr std::uint16_t screen_first_notice = 0x0283;
constexpr std::uint16_t screen_second_notice = 0x0291;
constexpr std::uint16_t close_log = 0x02A2;
constexpr std::uint16_t close_report = 0x02B3;

constexpr std::uint16_t all[] = {clear_screen,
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

constexpr bool all_different() {
    for (std::size_t first = 0; first < std::size(all); ++first)
        for (std::size_t second = first + 1; second < std::size(all); ++second)
            if (all[first] == all[second]) return false;
    return true;
}
static_assert(all_different(), "every step of the run needs a location of its own");
}  // namespace location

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
    void at(textio::read_step step) override {
        state_.location = step == textio::read_step::end_test ? location::end_test : location::read_line;
    }
    void before_request(platform::read_latency latency) override {
        next_step(state_);
        state_.console->before_read(latency);
    }

private:
    run_state& state_;
};

class run {
public:
    explicit run(run_state& state) : state_(state), console_(*state.console) {}

    void report(std::uint16_t step_location, std::string_view text) {
        next_step(state_);
        state_.location = step_location;
        textio::write_file_line(state_.files, report_file, text);
    }

    void screen(std::uint16_t step_location, std::string_view text) {
        next_step(state_);
        state_.location = step_location;
        console_.write_screen_line(text);
    }

    void steps(std::span<const std::string_view> arguments) {
        std::string command_tail = take_command_tail(arguments);
        // A named day is the local date as the run starts; the clock is asked only for one.
        std::optional<platform::local_date> today;
        if (named_day_of(last_word(command_tail)) != named_day::none) today = state_.system.today();
        {
            // As typed, for the diagnostic line: the same places, so the name is the same slice.
            std::string typed = take_typed_tail(arguments);
            state_.typed_tail.keep(typed);
            state_.typed_last_word.keep(last_word(typed));
            if (typed.empty())
                state_.date_given = date_word::nothing_given;
            else if (is_one_word(typed))
                state_.date_given = is_a_date(typed) ? date_word::name_forgotten : date_word::forgotten;
            else if (!may_be_a_date(last_word(typed)))
                state_.date_given = date_word::mistyped;
            state_.usage_after_failure = !can_be_a_run(typed);
            if (std::optional<std::size_t> name_length = log_path_length(typed))
                state_.typed_log_name.keep(std::string_view(typed).substr(0, *name_length));
        }
        state_.location = location::clear_screen;
        console_.clear_screen();
        state_.location = location::split_tail;
        split_tail tail = split_command_tail(command_tail, today);
        state_.date_key.keep(tail.date_key);
        state_.key_is_no_date = !looks_like_date(tail.date_key) && !is_long_date(tail.date_key);
        // The run's own texts live in string space for the whole run.
        if (!state_.strings.take(command_tail.size() + tail.date_key.size() + tail.log_path.size()))
            raise_error(error::out_of_string_space, own_reason::texts_too_long);
        const std::string& date_key = tail.date_key;

        screen(location::announce,
               std::string(run_texts::searching) + tail.log_path + std::string(run_texts::for_callers_on) + date_key);
        state_.location = location::open_log;
        // The announcement is out before the open, which waits for a FIFO's writer or a device.
        console_.flush();
        next_step(state_);
        textio::open_input_file(state_.files, caller_log, tail.log_path);
        state_.location = location::open_report;
        textio::open_for_append(state_.files, run_texts::report_file_name, report_file);

        report(location::report_empty_before_rule, "");
        report(location::report_rule, run_texts::rule_line);
        report(location::report_header, std::string(run_texts::compiled_on) + date_text(state_.system));
        report(location::report_empty_after_header, "");
        screen(location::screen_empty_before_rule, "");
        screen(location::screen_rule, run_texts::rule_line);
        screen(location::screen_header, std::string(run_texts::compiled_on) + date_text(state_.system));
        screen(location::screen_empty_after_header, "");

        float match_count = 0.0f;
        float reviewed_count = 0.0f;
        std::string log_line;
        log_reading reading(state_);
        for (;;) {
            textio::scan_result scan = textio::read_until_match(state_.files, caller_log, date_key, log_line, reading);
            reviewed_count = count_many(reviewed_count, scan.lines_without_key);
            if (!scan.matched) break;
            report(location::report_match, log_line);
            match_count = count_one(match_count);
            screen(location::screen_match, log_line);
            reviewed_count = count_one(reviewed_count);
        }

        screen(location::screen_empty_before_summary, "");
        report(location::report_empty_before_summary, "");
        report(location::report_matches, count_text(match_count) + std::string(run_texts::callers_on) + date_key);
        screen(location::screen_matches, count_text(match_count) + std::string(run_texts::callers_on) + date_key);
        report(location::report_reviewed, count_text(reviewed_count) + std::string(run_texts::total_reviewed));
        screen(location::screen_reviewed, count_text(reviewed_count) + std::string(run_texts::total_reviewed));
        report(location::report_empty_after_summary, "");
        screen(location::screen_empty_after_summary, "");
        screen(location::screen_title, run_texts::title_line);
        screen(location::screen_empty_after_title, "");
        screen(location::screen_first_notice, run_texts::first_notice);
        screen(location::screen_second_notice, run_texts::second_notice);
        // Every screen line is out before the files close, as the last line's own step.
        console_.flush();
        state_.location = location::close_log;
        textio::close_file(state_.files, caller_log);
        state_.location = location::close_report;
        textio::close_file(state_.files, report_file);
    }

private:
    run_state& state_;
    textio::console& console_;
};

}  // namespace

run_activity activity_at(std::uint16_t at) {
    namespace step = location;
    switch (at) {
    case 0: return run_activity::starting;
    case step::split_tail: return run_activity::command_line;
    case step::open_log: return run_activity::open_log;
    case step::open_report: return run_activity::open_report;
    case step::report_empty_before_rule:
    case step::report_rule:
    case step::report_header:
    case step::report_empty_after_header:
    case step::report_match:
    case step::report_empty_before_summary:
    case step::report_matches:
    case step::report_reviewed:
    case step::report_empty_after_summary: return run_activity::write_report;
    case step::end_test:
    case step::read_line: return run_activity::read_log;
    case step::close_log: return run_activity::close_log;
    case step::close_report: return run_activity::close_report;
    default: return run_activity::screen;
    }
}

run_activity activity_of_close(int file_number) {
    return file_number == caller_log ? run_activity::close_log : run_activity::close_report;
}

void report_run(run_state& state, std::span<const std::string_view> arguments) { run(state).steps(arguments); }

}  // namespace tovik
