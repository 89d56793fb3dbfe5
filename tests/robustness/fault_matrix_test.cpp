// SPDX-License-Identifier: MIT
// Every system call of a whole report run, failed in turn with every failure class the platform
// tells apart (and a short write): the error number that the rules give for that call and class,
// one error report for each failure, exit status 255, every file closed, and the report file
// holding exactly the bytes handed over before the failure. Calls whose failure the program does
// not look at leave a complete run with exit status 0. A refused write of standard output, at
// whatever step, leaves the report file complete and ends the run with its number. A stop of the
// run at any call keeps the lines handed to the report file so far and writes no report. Each
// error report has its diagnostic line on standard error, and a stop none.
//
// The expected outcome is worked out here: which call it is (found from the clean run's record of
// calls), the number error_number_for gives that call and class, and where the run stood at that
// moment in the fixed order of its screen and report lines.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors/failure_mapping.h"
#include "errors/messages.h"
#include "program/program.h"
#include "support/expected.h"
#include "support/fake_system.h"

namespace tovik::testing {
namespace {

using platform::failure;

const failure failure_classes[] = {
    failure::file_not_found, failure::path_not_found, failure::too_many_files,  failure::sharing_violation,
    failure::access_denied,  failure::disk_full,      failure::write_protected, failure::no_such_unit,
    failure::not_ready,      failure::media_type,     failure::timeout,         failure::device_error,
    failure::refused,
};

const std::string log_path = "/BBS/CALLERS.LOG";
const std::string date_key = "02-14-92";
const std::string today = "02-14-1992";
constexpr int ignored = 0;   // the failure is not looked at: the run ends normally
constexpr int stopped = -2;  // the run was asked to stop: no error number

// ---- Which call each recorded call is --------------------------------------------------------
//
// The number a failure stands for is error_number_for's, held to its literal table in
// tests/errors/failure_mapping_test.cpp; what is worked out here is which of the mapping's calls
// each call of the run is, on which kind of device, and the run's own rules around the mapping:
// a missing report file is created, a refused one tried for writing only, a lock that finds the
// file replaced tried again.

device_class device_of(bool character_device) {
    return character_device ? device_class::character_device : device_class::disk;
}

// ---- The run's fixed order of lines ------------------------------------------------------------

struct scenario {
    const char* name;
    std::vector<std::string> log_lines;  ///< each ended by CR LF in the log
    bool log_is_character_device = false;
    std::optional<std::string> old_report;  ///< the report file's bytes before the run, if it exists
    std::string report_path = "/BBS/Tovik.REP";
    std::int64_t clock_step = 0;  ///< how far the clock moves at each reading: screen lines that wait go out
    bool on_the_console = false;  ///< standard input and output are the console: the screen, the key prompt
};

// What the rules say a run of the scenario writes, and in which order it hands its lines over.
struct expected_run {
    explicit expected_run(const scenario& s) {
        std::size_t offset = 0;
        for (const std::string& line : s.log_lines) {
            offset += line.size() + 2;
            log_line_ends.push_back(offset);
            if (line.find(date_key) != std::string::npos) {
                matches.push_back(line);
                match_line_ends.push_back(offset);
            }
            log_bytes += line + "\r\n";
        }
        std::size_t n = matches.size();
        std::string match_count = " " + std::to_string(n);
        std::string reviewed = " " + std::to_string(s.log_lines.size());
        section = report_section(today, matches, match_count, reviewed, date_key);
        screen = screen_lines("CALLERS.LOG", date_key, today, matches, match_count, reviewed);
        report_line_ends = ends_of_lines(section);
        screen_line_ends = ends_of_lines(screen);

        // Screen line j is preceded by this many report lines: the announcement by none, the header
        // by four, each match by its own report line, the summary lines by theirs.
        std::size_t screen_lines_count = 13 + n;
        report_lines_before_screen.assign(screen_lines_count, 0);
        for (std::size_t j = 1; j < 5; ++j) report_lines_before_screen[j] = 4;
        for (std::size_t m = 0; m < n; ++m) report_lines_before_screen[5 + m] = 5 + m;
        report_lines_before_screen[5 + n] = 4 + n;  // the empty line before the summary
        report_lines_before_screen[6 + n] = 6 + n;  // the matches line
        report_lines_before_screen[7 + n] = 7 + n;  // the reviewed line
        for (std::size_t j = 8 + n; j < screen_lines_count; ++j) report_lines_before_screen[j] = 8 + n;

        if (s.old_report) {
            std::size_t size = s.old_report->size();
            std::size_t window = size > 128 ? size - 128 : 0;
            std::size_t mark = s.old_report->find('\x1A', window);
            write_start = mark == std::string::npos ? size : mark;
        }
    }

    static std::vector<std::size_t> ends_of_lines(const std::string& text) {
        std::vector<std::size_t> ends;
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
            ends.push_back(at + 2);
        return ends;
    }

    std::size_t report_bytes_of_lines(std::size_t count) const { return count == 0 ? 0 : report_line_ends[count - 1]; }

    std::vector<std::string> matches;
    std::vector<std::size_t> log_line_ends;
    std::vector<std::size_t> match_line_ends;
    std::string log_bytes;
    std::string section;
    std::string screen;
    std::vector<std::size_t> report_line_ends;
    std::vector<std::size_t> screen_line_ends;
    std::vector<std::size_t> report_lines_before_screen;
    std::size_t write_start = 0;
};

// ---- One run through the fake ------------------------------------------------------------------

struct planned {
    op operation;
    int occurrence;
    failure error;
    std::optional<std::size_t> short_count;
};

struct run_result {
    int status = -1;
    std::string output;
    std::string error_output;
    std::optional<std::string> report;  ///< the report file's bytes, or nothing when it does not exist
    std::size_t open_handles = 0;
    bool ended_by_signal = false;
    std::vector<call_record> records;
    std::string fault;  ///< the fake's complaint about a call the program should not have made
};

run_result run(const scenario& s, const std::vector<planned>& plans) {
    fake_system fake;
    fake.files[log_path].bytes = expected_run(s).log_bytes;
    fake.files[log_path].character_device = s.log_is_character_device;
    if (s.old_report) fake.files[s.report_path].bytes = *s.old_report;
    fake.clock_step_milliseconds = s.clock_step;
    fake.output_is_console = s.on_the_console;
    fake.input_is_console = s.on_the_console;
    fake.keys = "x";
    for (const planned& p : plans) {
        if (p.short_count)
            fake.short_write(*p.short_count, p.occurrence);
        else
            fake.fail(p.operation, p.error, p.occurrence);
    }
    run_result result;
    std::vector<std::string_view> arguments = {"CALLERS.LOG", date_key};
    try {
        result.status = run_program(fake, arguments, fake.segment);
    } catch (const std::logic_error& complaint) {
        result.fault = complaint.what();
    }
    result.output = fake.standard_output;
    result.error_output = fake.standard_error;
    auto report = fake.files.find(s.report_path);
    if (report != fake.files.end()) result.report = report->second.bytes;
    result.open_handles = fake.open_handles();
    result.ended_by_signal = fake.ended_by_signal;
    result.records = fake.records;
    return result;
}

// Standard error holds one diagnostic line for each error report, in the same order, each of
// the form "tovik: WHAT: WHY (error N)", at most 200 characters, without a control byte.
std::vector<std::string> diagnostic_problems(const std::string& error_output, const std::vector<int>& numbers) {
    std::vector<std::string> wrong;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < error_output.size();) {
        std::size_t end = error_output.find('\n', start);
        if (end == std::string::npos) {
            wrong.push_back("standard error ends without a line end");
            break;
        }
        lines.push_back(error_output.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() != numbers.size()) {
        wrong.push_back(std::to_string(lines.size()) + " diagnostic lines, not " + std::to_string(numbers.size()) +
                        ": " + error_output);
        return wrong;
    }
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        std::string ending = " (error " + std::to_string(numbers[index]) + ")";
        bool formed = line.rfind("tovik: ", 0) == 0 && line.size() >= ending.size() &&
                      line.compare(line.size() - ending.size(), ending.size(), ending) == 0 &&
                      (line.find(": ", 7) != std::string::npos ||
                       line.find(" is locked by another process") != std::string::npos);
        if (!formed)
            wrong.push_back("diagnostic line \"" + line + "\" is not the one for " + std::to_string(numbers[index]));
        if (line.size() > 200) wrong.push_back("diagnostic line of " + std::to_string(line.size()) + " characters");
        for (char character : line)
            if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F)
                wrong.push_back("a control byte in " + line);
    }
    return wrong;
}

std::size_t count_reports(const std::string& output) {
    std::size_t count = 0;
    for (std::size_t at = output.find(" in module TOVIK01  at address "); at != std::string::npos;
         at = output.find(" in module TOVIK01  at address ", at + 1))
        ++count;
    return count;
}

// ---- What a failure of one call leaves -----------------------------------------------------------

struct outcome {
    int number = ignored;
    std::size_t section_bytes = 0;  ///< bytes of the section that reach the report file
    bool report_created = false;    ///< a new report file exists, however short
};

class matrix {
public:
    explicit matrix(const scenario& s) : scenario_(s), expected_(s), clean_(run(s, {})) {}

    const run_result& clean() const { return clean_; }
    const expected_run& expected() const { return expected_; }

    bool is_log(const call_record& c) const { return c.subject == log_path; }
    bool is_report(const call_record& c) const { return c.subject == scenario_.report_path; }

    // Report lines handed over before the call.
    std::size_t lines_before(std::size_t index) const {
        const call_record& c = clean_.records[index];
        std::size_t all = expected_.report_line_ends.size();
        if (c.operation == op::close) return all;
        if (c.operation == op::write && c.subject == "stdout") {
            std::size_t last_byte = c.position + (c.size == 0 ? 0 : c.size - 1);
            std::size_t line = 0;
            while (line + 1 < expected_.screen_line_ends.size() && expected_.screen_line_ends[line] <= last_byte)
                ++line;
            return expected_.report_lines_before_screen[line];
        }
        if (c.operation == op::read && is_log(c)) {
            std::size_t matched = 0;
            for (std::size_t end : expected_.match_line_ends)
                if (end <= c.position) ++matched;
            return 4 + matched;
        }
        return 0;
    }

    bool created_before(std::size_t index) const {
        for (std::size_t i = 0; i < index; ++i)
            if (clean_.records[i].operation == op::create) return true;
        return false;
    }

    outcome expect(std::size_t index, failure f, std::optional<std::size_t> short_count) const {
        const call_record& c = clean_.records[index];
        outcome o;
        o.report_created = !scenario_.old_report && created_before(index);
        o.section_bytes = expected_.report_bytes_of_lines(lines_before(index));
        device_class log_device = device_of(scenario_.log_is_character_device);
        switch (c.operation) {
        case op::describe:
            // What standard input and output lead to is only looked at, never a failure.
            if (c.subject == "stdout" || c.subject == "stdin")
                o.number = ignored;
            else
                o.number = error_number_for(f, failed_call::describe);
            break;
        case op::identify: o.number = error_number_for(f, failed_call::describe); break;
        case op::set_raw_mode: o.number = 57; break;       // a device that keeps its mode is a device fault
        case op::current_directory: o.number = 68; break;  // no working directory: no drive to name
        case op::query_free_space: o.number = error_number_for(f, failed_call::drive_query); break;
        case op::list_directory:
            o.number = ignored;
            break;  // the name is used as written
        // The log's size chooses whether it is read ahead; without it, it is read front to back.
        case op::file_size: o.number = is_log(c) ? ignored : -1; break;
        case op::open:
            if (is_log(c))
                o.number = error_number_for(f, failed_call::open_for_reading);
            else if (f == failure::file_not_found)
                o.number = ignored;  // created, or found there after all and opened
            else if (f == failure::access_denied || f == failure::sharing_violation)
                o.number = 75;  // the open for writing only, which the fake lets through, is refused all the same
            else
                o.number = error_number_for(f, failed_call::open_for_writing);
            break;
        case op::create: o.number = error_number_for(f, failed_call::create); break;
        case op::lock:
            // A file replaced under its name is opened again; another run's lock is its own reason.
            o.number = f == failure::file_not_found      ? ignored
                       : f == failure::sharing_violation ? 70
                                                         : error_number_for(f, failed_call::lock);
            break;
        case op::seek: o.number = error_number_for(f, failed_call::append_window); break;
        case op::read:
            o.number = is_log(c) ? error_number_for(f, failed_call::read, log_device)
                                 : error_number_for(f, failed_call::append_window);
            break;
        case op::write:
            if (c.subject == "stdout") {
                // A refusal lets the run complete its report file, then ends it with the refusal's
                // number; the rest of a short write is written.
                o.number = short_count ? ignored
                                       : error_number_for(f, failed_call::write, device_of(scenario_.on_the_console));
                o.section_bytes = expected_.section.size();
                o.report_created = !scenario_.old_report;
            } else {
                o.number = short_count ? 61 : error_number_for(f, failed_call::write);  // a short write is a full disk
                o.section_bytes = c.position - expected_.write_start + short_count.value_or(0);
            }
            break;
        case op::close:
            // The controlling terminal, opened only to clear the display, is closed without a look.
            if (c.subject == "/dev/tty")
                o.number = ignored;
            else
                o.number = error_number_for(f, failed_call::write, is_log(c) ? log_device : device_class::disk);
            break;
        default: o.number = -1; break;
        }
        if (o.number == ignored) o.section_bytes = expected_.section.size();
        return o;
    }

    // A stop of the run asked for at the call. A call that waits gives up and the run stops there;
    // the report file keeps the lines handed to it before, its buffer included, but not the bytes
    // of a write of its own that the stop interrupted. A stop noted at a call whose failure is not
    // looked at is seen at the next step, so the lines kept are only known to be a prefix.
    std::optional<outcome> stopped_at(std::size_t index) const {
        const call_record& c = clean_.records[index];
        outcome o;
        o.number = stopped;
        o.report_created = !scenario_.old_report && created_before(index);
        // Only a call that can wait is interrupted; a stop during any other is noted for later.
        bool at_once = false;
        switch (c.operation) {
        case op::open:
        case op::read: at_once = true; break;
        case op::write: at_once = c.subject != "stdout" || !scenario_.on_the_console; break;
        default: break;
        }
        if (!at_once) return std::nullopt;
        if (c.operation == op::write && is_report(c))
            o.section_bytes = c.position - expected_.write_start;
        else
            o.section_bytes = expected_.report_bytes_of_lines(lines_before(index));
        return o;
    }

    // The report file the rules leave: the old bytes with the section's first bytes written over
    // them from the write position on, or a new file of those bytes.
    std::optional<std::string> report_after(const outcome& o) const {
        if (!scenario_.old_report && !o.report_created && o.number != ignored) return std::nullopt;
        std::string bytes = scenario_.old_report.value_or("");
        std::string written = expected_.section.substr(0, o.section_bytes);
        std::size_t start = expected_.write_start;
        if (bytes.size() < start + written.size()) bytes.resize(start + written.size());
        bytes.replace(start, written.size(), written);
        return bytes;
    }

    std::string describe(std::size_t index, const std::string& how) const {
        const call_record& c = clean_.records[index];
        std::ostringstream text;
        text << scenario_.name << ": " << op_name(c.operation) << " #" << c.occurrence << " (" << c.subject;
        if (c.operation == op::read || c.operation == op::write)
            text << " at " << c.position << ", " << c.size << " bytes";
        text << ") " << how;
        return text.str();
    }

    // Checks one run against an outcome; gives what is wrong, if anything.
    std::vector<std::string> check(const run_result& got, const std::vector<int>& numbers, const outcome& o) const {
        std::vector<std::string> wrong;
        if (!got.fault.empty()) wrong.push_back("the fake complained: " + got.fault);
        int status = numbers.empty() ? 0 : 255;
        if (got.status != status)
            wrong.push_back("exit status " + std::to_string(got.status) + ", not " + std::to_string(status));
        std::size_t reports_seen = count_reports(got.output);
        if (reports_seen != numbers.size())
            wrong.push_back(std::to_string(reports_seen) + " error reports, not " + std::to_string(numbers.size()));
        std::string reports;
        for (int number : numbers) reports += error_report(std::string(error_text(number)));
        std::string masked = mask_locations(got.output);
        // On the console the key prompt and the terminal's own give-back follow the reports.
        bool ends_in_reports = scenario_.on_the_console
                                   ? masked.find(reports) != std::string::npos
                                   : masked.size() >= reports.size() &&
                                         masked.compare(masked.size() - reports.size(), reports.size(), reports) == 0;
        if (!ends_in_reports)
            wrong.push_back("output ends \"" + masked.substr(masked.size() > 160 ? masked.size() - 160 : 0) +
                            "\", not the reports for " + numbers_text(numbers));
        if (scenario_.on_the_console && !numbers.empty()) {
            // The key prompt once, after the last report.
            const std::string prompt = "\r\nHit any key to return to system";
            std::size_t first = masked.find(prompt);
            if (first == std::string::npos || masked.find(prompt, first + 1) != std::string::npos ||
                first < masked.rfind(" in module TOVIK01  at address "))
                wrong.push_back("not one key prompt after the last report");
        }
        for (const std::string& problem : diagnostic_problems(got.error_output, numbers)) wrong.push_back(problem);
        if (got.open_handles != 0) wrong.push_back(std::to_string(got.open_handles) + " handles left open");
        std::optional<std::string> report = report_after(o);
        auto size_text = [](const std::optional<std::string>& bytes) {
            return bytes ? std::to_string(bytes->size()) + " bytes" : std::string("missing");
        };
        if (got.report != report)
            wrong.push_back("report file " + size_text(got.report) + ", not " + size_text(report));
        return wrong;
    }

    static std::string numbers_text(const std::vector<int>& numbers) {
        std::string text;
        for (int number : numbers) text += (text.empty() ? "" : " and ") + std::to_string(number);
        return text;
    }

private:
    scenario scenario_;
    expected_run expected_;
    run_result clean_;
};

std::string long_line(std::size_t length) {
    std::string line = "LONG LINE " + date_key + " ";
    while (line.size() < length) line += static_cast<char>('A' + line.size() % 26);
    return line;
}

const std::vector<std::string> sample_lines = {
    "JOHN SMITH, DALLAS TX 02-13-92 21:04 2400",
    "MARY JONES, AUSTIN TX 02-14-92 08:15 9600",
    long_line(1100),  // a rest of a whole buffer goes to the system straight from the text
    "BOB BROWN, WACO TX 02-15-92 12:30 1200",
    "ALICE GREEN, TYLER TX 02-14-92 19:45 2400",
    "EVE BLACK, PLANO TX 02-16-92 07:00 300",
};

const std::vector<scenario> scenarios = {
    {"new report file", sample_lines, false, std::nullopt},
    {"report file with an end-of-file mark", sample_lines, false,
     std::string(130, 'O') + "\r\n\x1A" + "TAIL AFTER THE MARK"},
    {"log on a character device", {"A 02-14-92", "B", "C 02-14-92 C"}, true, std::nullopt},
    {"screen lines handed over as they come", sample_lines, false, std::nullopt, "/BBS/Tovik.REP", 150},
    {"on the console", sample_lines, false, std::nullopt, "/BBS/Tovik.REP", 150, true},
};

void report_problems(const std::vector<std::string>& problems, std::size_t runs) {
    std::string shown;
    for (std::size_t i = 0; i < problems.size() && i < 40; ++i) shown += problems[i] + "\n";
    EXPECT_TRUE(problems.empty()) << problems.size() << " of " << runs << " runs went wrong; the first:\n" << shown;
}

TEST(FaultMatrix, CleanRunsWriteTheWholeReport) {
    for (const scenario& s : scenarios) {
        matrix m(s);
        outcome complete{ignored, m.expected().section.size(), true};
        std::vector<std::string> wrong = m.check(m.clean(), {}, complete);
        EXPECT_TRUE(wrong.empty()) << s.name << ": " << (wrong.empty() ? "" : wrong.front());
        if (!s.on_the_console) {
            EXPECT_EQ(m.clean().output, m.expected().screen) << s.name;
        } else {
            EXPECT_NE(m.clean().output.find("\x1b["), std::string::npos) << s.name << ": the terminal is driven";
            EXPECT_EQ(m.clean().output.find("Hit any key"), std::string::npos) << s.name;
        }
        std::map<op, int> seen;
        for (const call_record& c : m.clean().records) ++seen[c.operation];
        for (op needed : {op::open, op::read, op::write, op::close, op::describe, op::identify, op::lock,
                          op::list_directory, op::current_directory, op::query_free_space})
            EXPECT_GT(seen[needed], 0) << s.name << " makes no " << op_name(needed) << " call";
        if (!s.old_report) {
            EXPECT_GT(seen[op::create], 0) << s.name;
        } else {
            EXPECT_GE(seen[op::seek], 3) << s.name << ": length, window and write position";
        }
        if (s.log_is_character_device) {
            EXPECT_GT(seen[op::set_raw_mode], 0) << s.name;
        }
        if (s.clock_step > 0 && !s.on_the_console) {
            std::size_t screen_writes = 0;
            for (const call_record& c : m.clean().records)
                screen_writes += c.operation == op::write && c.subject == "stdout" ? 1 : 0;
            EXPECT_EQ(screen_writes, m.expected().screen_line_ends.size())
                << s.name << ": each line goes out by itself";
        }
    }
}

// The calls of a clean run in the order of its steps: the log opened once, before anything of the
// report file; the report file found, opened or created, and locked before its first write; its
// writes one behind the other from its write position, as the screen's are from the start; the
// log read front to back and never written; the log closed before the report file, each once, and
// neither file touched after its close.
TEST(FaultMatrix, CleanRunsMakeTheirCallsInTheOrderOfTheSteps) {
    for (const scenario& s : scenarios) {
        matrix m(s);
        const std::vector<call_record>& calls = m.clean().records;
        std::vector<std::string> wrong;
        auto first = [&](auto&& is) -> std::size_t {
            for (std::size_t i = 0; i < calls.size(); ++i)
                if (is(calls[i])) return i;
            return calls.size();
        };
        auto count = [&](auto&& is) {
            std::size_t found = 0;
            for (const call_record& c : calls) found += is(c) ? 1 : 0;
            return found;
        };
        auto on_log = [&](op operation) {
            return [&, operation](const call_record& c) { return c.operation == operation && m.is_log(c); };
        };
        auto on_report = [&](op operation) {
            return [&, operation](const call_record& c) { return c.operation == operation && m.is_report(c); };
        };
        auto any_on_report = [&](const call_record& c) { return m.is_report(c) && c.operation != op::classify; };

        if (count(on_log(op::open)) != 1) wrong.push_back("the log is not opened once");
        if (count(on_log(op::close)) != 1) wrong.push_back("the log is not closed once");
        if (count(on_report(op::close)) != 1) wrong.push_back("the report file is not closed once");
        if (count(on_log(op::write)) != 0) wrong.push_back("the log is written");
        std::size_t log_opened = first(on_log(op::open));
        std::size_t report_found = first(any_on_report);
        std::size_t locked = first(on_report(op::lock));
        std::size_t first_write = first(on_report(op::write));
        std::size_t log_closed = first(on_log(op::close));
        std::size_t report_closed = first(on_report(op::close));
        if (!(log_opened < report_found)) wrong.push_back("the report file is looked at before the log is open");
        if (!(report_found < locked && locked < first_write)) wrong.push_back("a report write before the lock");
        if (!(log_closed < report_closed)) wrong.push_back("the report file closed before the log");
        if (!(first_write < report_closed)) wrong.push_back("the report file closed before its first write");
        for (std::size_t i = report_closed + 1; i < calls.size(); ++i)
            if (m.is_log(calls[i]) || m.is_report(calls[i]))
                wrong.push_back("a call after the closes: " + calls[i].subject);

        std::size_t report_at = m.expected().write_start;
        std::size_t screen_at = 0;
        std::size_t log_at = 0;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const call_record& c = calls[i];
            if (c.operation == op::write && m.is_report(c)) {
                if (c.position != report_at) wrong.push_back("a report write at " + std::to_string(c.position));
                report_at = c.position + c.size;
            }
            if (c.operation == op::write && c.subject == "stdout" && !s.on_the_console) {
                if (c.position != screen_at) wrong.push_back("a screen write at " + std::to_string(c.position));
                screen_at = c.position + c.size;
            }
            if (c.operation == op::read && m.is_log(c)) {
                if (c.position < log_at) wrong.push_back("the log read back at " + std::to_string(c.position));
                log_at = c.position;
                if (i > log_closed) wrong.push_back("the log read after its close");
            }
        }
        if (report_at != m.expected().write_start + m.expected().section.size())
            wrong.push_back("the report writes end at " + std::to_string(report_at));
        if (!s.on_the_console && screen_at != m.expected().screen.size())
            wrong.push_back("the screen writes end at " + std::to_string(screen_at));
        if (log_at > m.expected().log_bytes.size()) wrong.push_back("the log read beyond its end");
        for (const std::string& one : wrong) ADD_FAILURE() << s.name << ": " << one;
    }
}

TEST(FaultMatrix, EveryCallFailsWithEveryClass) {
    for (const scenario& s : scenarios) {
        matrix m(s);
        std::vector<std::string> problems;
        std::size_t runs = 0;
        const std::vector<call_record>& calls = m.clean().records;
        for (std::size_t index = 0; index < calls.size(); ++index) {
            const call_record& c = calls[index];
            if (c.operation == op::classify) continue;  // a question whose answer is never a failure
            std::vector<std::pair<failure, std::optional<std::size_t>>> ways;
            for (failure f : failure_classes) ways.emplace_back(f, std::nullopt);
            if (c.operation == op::write) ways.emplace_back(failure::none, c.size / 2);
            for (const auto& [f, short_count] : ways) {
                ++runs;
                run_result got = run(s, {{c.operation, c.occurrence, f, short_count}});
                outcome o = m.expect(index, f, short_count);
                std::vector<int> numbers;
                if (o.number != ignored) numbers.push_back(o.number);
                std::string how =
                    short_count ? "short by half" : std::string("failing with ") + platform::failure_name(f);
                for (const std::string& wrong : m.check(got, numbers, o))
                    problems.push_back(m.describe(index, how) + ": " + wrong);
            }
        }
        report_problems(problems, runs);
        EXPECT_GT(runs, 13 * calls.size() - 13) << s.name;
    }
}

// SIGTERM or SIGHUP at any call: the run ends at once without an error report, its files closed
// with every line handed to the report file so far, and the process ends by the signal.
TEST(FaultMatrix, AStopAtEveryCallKeepsTheLinesSoFar) {
    for (const scenario& s : scenarios) {
        matrix m(s);
        std::vector<std::string> problems;
        std::size_t runs = 0;
        const std::vector<call_record>& calls = m.clean().records;
        for (std::size_t index = 0; index < calls.size(); ++index) {
            const call_record& c = calls[index];
            if (c.operation == op::classify) continue;
            ++runs;
            run_result got = run(s, {{c.operation, c.occurrence, failure::interrupted, std::nullopt}});
            auto wrong = [&](const std::string& what) {
                problems.push_back(m.describe(index, "interrupted") + ": " + what);
            };
            if (!got.fault.empty()) wrong("the fake complained: " + got.fault);
            if (!got.ended_by_signal) wrong("the process did not end by the signal");
            if (count_reports(got.output) != 0) wrong("an error report was written");
            if (!got.error_output.empty()) wrong("a diagnostic line was written: " + got.error_output);
            if (got.open_handles != 0) wrong(std::to_string(got.open_handles) + " handles left open");
            auto size_text = [](const std::optional<std::string>& bytes) {
                return bytes ? std::to_string(bytes->size()) + " bytes" : std::string("missing");
            };
            std::optional<outcome> o = m.stopped_at(index);
            if (o) {
                if (got.report != m.report_after(*o))
                    wrong("report file " + size_text(got.report) + ", not " + size_text(m.report_after(*o)));
            } else if (got.report) {
                bool lines_so_far = false;
                for (std::size_t bytes : m.expected().report_line_ends)
                    lines_so_far = lines_so_far || got.report == m.report_after({stopped, bytes, true});
                lines_so_far = lines_so_far || got.report == m.report_after({stopped, 0, true});
                if (!lines_so_far) wrong("the report file holds more than whole lines so far");
            }
        }
        report_problems(problems, runs);
    }
}

// A reader of standard output that goes away at any write takes the rest of the screen lines with
// it, and nothing else: the report file is complete and the run ends normally.
TEST(FaultMatrix, AReaderGoneAwayAtEveryWriteLosesOnlyTheScreenLines) {
    for (const scenario& s : scenarios) {
        if (s.on_the_console) continue;
        matrix m(s);
        std::vector<std::string> problems;
        std::size_t runs = 0;
        const std::vector<call_record>& calls = m.clean().records;
        for (std::size_t index = 0; index < calls.size(); ++index) {
            const call_record& c = calls[index];
            if (c.operation != op::write || c.subject != "stdout") continue;
            ++runs;
            run_result got = run(s, {{c.operation, c.occurrence, failure::broken_pipe, std::nullopt}});
            outcome complete{ignored, m.expected().section.size(), true};
            for (const std::string& wrong : m.check(got, {}, complete))
                problems.push_back(m.describe(index, "failing with broken_pipe") + ": " + wrong);
            if (got.output != m.expected().screen.substr(0, c.position))
                problems.push_back(m.describe(index, "failing with broken_pipe") + ": screen lines written after it");
        }
        EXPECT_GT(runs, 0u) << s.name;
        report_problems(problems, runs);
    }
}

// A failure while the files are closed after an earlier failure is reported too, after the first,
// and the closing goes on with the other file.
TEST(FaultMatrix, AFailingCloseAfterAFailureIsASecondReport) {
    for (const scenario& s : scenarios) {
        matrix m(s);
        std::vector<std::string> problems;
        std::size_t runs = 0;
        const std::vector<call_record>& calls = m.clean().records;
        for (std::size_t index = 0; index < calls.size(); ++index) {
            const call_record& c = calls[index];
            if (c.operation == op::classify) continue;
            for (failure f : failure_classes) {
                outcome first = m.expect(index, f, std::nullopt);
                if (first.number == ignored) continue;
                run_result failed = run(s, {{c.operation, c.occurrence, f, std::nullopt}});
                // The calls the error end makes on the files: the report's last write and the closes.
                std::size_t failing = 0;
                while (failing < failed.records.size() && !(failed.records[failing].operation == c.operation &&
                                                            failed.records[failing].occurrence == c.occurrence))
                    ++failing;
                // The error report comes first, then the closing of the files still open.
                std::size_t report_begins = failing + 1;
                auto is_screen_write = [&](std::size_t i) {
                    return failed.records[i].operation == op::write && failed.records[i].subject == "stdout";
                };
                while (report_begins < failed.records.size() && !is_screen_write(report_begins)) ++report_begins;
                for (std::size_t later = report_begins; later < failed.records.size(); ++later) {
                    const call_record& end_call = failed.records[later];
                    bool on_a_file = end_call.subject == log_path || m.is_report(end_call);
                    if (!on_a_file || (end_call.operation != op::close && end_call.operation != op::write)) continue;
                    ++runs;
                    run_result got =
                        run(s, {{c.operation, c.occurrence, f, std::nullopt},
                                {end_call.operation, end_call.occurrence, failure::device_error, std::nullopt}});
                    outcome o = first;
                    if (end_call.operation == op::write) o.section_bytes = end_call.position - m.expected().write_start;
                    std::string how = std::string("failing with ") + platform::failure_name(f) + ", then " +
                                      op_name(end_call.operation) + " " + end_call.subject + " with device_error";
                    for (const std::string& wrong : m.check(got, {first.number, 57}, o))
                        problems.push_back(m.describe(index, how) + ": " + wrong);
                }
            }
        }
        EXPECT_GT(runs, 0u) << s.name;
        report_problems(problems, runs);
    }
}

}  // namespace
}  // namespace tovik::testing
