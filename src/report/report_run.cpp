#include "report/report_run.h"

#include <string>

#include "report/command_tail.h"
#include "report/run_texts.h"
#include "textio/caller_log.h"
#include "textio/report_file.h"
#include "valuetext/count_text.h"
#include "valuetext/date_text.h"

namespace tovik {
namespace {

constexpr int caller_log = 1;
constexpr int report_file = 2;

// Where the run goes on after each step's call: the error location of a failure in that step.
// Every step has its own place.
namespace place {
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

constexpr std::uint16_t all[] = {
    clear_screen, split_tail, announce, open_log, open_report, report_empty_before_rule, report_rule,
    report_header, report_empty_after_header, screen_empty_before_rule, screen_rule, screen_header,
    screen_empty_after_header, end_test, read_line, report_match, screen_match, screen_empty_before_summary,
    report_empty_before_summary, report_matches, screen_matches, report_reviewed, screen_reviewed,
    report_empty_after_summary, screen_empty_after_summary, screen_title, screen_empty_after_title,
    screen_first_notice, screen_second_notice, close_log, close_report};

constexpr bool all_different() {
    for (std::size_t first = 0; first < std::size(all); ++first)
        for (std::size_t second = first + 1; second < std::size(all); ++second)
            if (all[first] == all[second]) return false;
    return true;
}
static_assert(all_different(), "every step of the run needs a place of its own");
}  // namespace place

// Locates a failure while the caller log is read at the end test or at the line read.
class scan_places final : public textio::scan_observer {
public:
    explicit scan_places(run_state& state) : state_(state) {}
    void at(textio::scan_step step) override {
        state_.location = step == textio::scan_step::end_test ? place::end_test : place::read_line;
        // A long scan with rare matches holds no shown line back. Nothing at all is held back
        // before a read from a device, or before a read at a line start, which is where a log
        // that grows while it is read (a FIFO) makes the run wait.
        const textio::open_file* log = state_.files.table.find(caller_log);
        if (step == textio::scan_step::end_test ||
            (log != nullptr && (log->character_device || log->device != textio::device_name::none)))
            state_.console->flush();
        else
            state_.console->flush_if_due();
    }

private:
    run_state& state_;
};

class run {
public:
    explicit run(run_state& state) : state_(state), console_(*state.console) {}

    void report(std::uint16_t where, std::string_view text) {
        state_.location = where;
        textio::write_file_line(state_.files, report_file, text);
    }

    void screen(std::uint16_t where, std::string_view text) {
        state_.location = where;
        console_.write_screen_line(text);
    }

    void steps(std::span<const std::string_view> arguments) {
        std::string command_tail = take_command_tail(arguments);
        state_.location = place::clear_screen;
        console_.clear_screen();
        state_.location = place::split_tail;
        split_tail tail = split_command_tail(command_tail);
        // The run's own texts live in string space for the whole run.
        state_.strings.take(command_tail.size() + tail.date_key.size() + tail.log_path.size());
        const std::string& date_key = tail.date_key;

        screen(place::announce, std::string(run_texts::searching) + tail.log_path +
                                    std::string(run_texts::for_callers_on) + date_key);
        state_.location = place::open_log;
        textio::open_input_file(state_.files, caller_log, tail.log_path);
        state_.location = place::open_report;
        textio::open_for_append(state_.files, run_texts::report_file_name, report_file);

        report(place::report_empty_before_rule, "");
        report(place::report_rule, run_texts::rule_line);
        state_.location = place::report_header;
        report(place::report_header, std::string(run_texts::compiled_on) + date_text(state_.system));
        report(place::report_empty_after_header, "");
        screen(place::screen_empty_before_rule, "");
        screen(place::screen_rule, run_texts::rule_line);
        screen(place::screen_header, std::string(run_texts::compiled_on) + date_text(state_.system));
        screen(place::screen_empty_after_header, "");

        float match_count = 0.0f;
        float reviewed_count = 0.0f;
        std::string log_line;
        scan_places places(state_);
        for (;;) {
            textio::scan_result scan = textio::read_until_match(state_.files, caller_log, date_key, log_line, places);
            reviewed_count = count_many(reviewed_count, scan.lines_without_key);
            if (!scan.matched) break;
            report(place::report_match, log_line);
            match_count = count_one(match_count);
            screen(place::screen_match, log_line);
            reviewed_count = count_one(reviewed_count);
        }

        screen(place::screen_empty_before_summary, "");
        report(place::report_empty_before_summary, "");
        report(place::report_matches, count_text(match_count) + std::string(run_texts::callers_on) + date_key);
        screen(place::screen_matches, count_text(match_count) + std::string(run_texts::callers_on) + date_key);
        report(place::report_reviewed, count_text(reviewed_count) + std::string(run_texts::total_reviewed));
        screen(place::screen_reviewed, count_text(reviewed_count) + std::string(run_texts::total_reviewed));
        report(place::report_empty_after_summary, "");
        screen(place::screen_empty_after_summary, "");
        screen(place::screen_title, run_texts::title_line);
        screen(place::screen_empty_after_title, "");
        screen(place::screen_first_notice, run_texts::first_notice);
        screen(place::screen_second_notice, run_texts::second_notice);
        // Every screen line is out before the files close, as the last line's own step.
        console_.flush();
        state_.location = place::close_log;
        textio::close_file(state_.files, caller_log);
        state_.location = place::close_report;
        textio::close_file(state_.files, report_file);
    }

private:
    run_state& state_;
    textio::console& console_;
};

}  // namespace

void report_run(run_state& state, std::span<const std::string_view> arguments) { run(state).steps(arguments); }

}  // namespace tovik
