// SPDX-License-Identifier: MIT
// The program as it is installed, on the real clock: what the way it is linked could change. The
// C library's time zone rules and TZ, the locale's character set on the screen, the controlling
// terminal, the working directory, and the stack the run needs.

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>

#include "support/expected.h"
#include "support/process.h"
#include "support/terminal_session.h"

namespace tovik::testing {
namespace {

const std::string sample_log =
    "JOHN SMITH, DALLAS TX 02-13-92 21:04 2400\r\n"
    "MARY JONES, AUSTIN TX 02-14-92 08:15 9600\r\n";
const std::vector<std::string> sample_matches = {"MARY JONES, AUSTIN TX 02-14-92 08:15 9600"};

std::string date_text(const std::tm& when) {
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", when.tm_mon + 1, when.tm_mday, when.tm_year + 1900);
    return text;
}

// The calendar date at a moment, at a fixed offset from UTC or, without one, in the local time
// zone of the tests (whose environment the program inherits).
std::string date_at(std::time_t moment, std::optional<long> offset_seconds) {
    std::tm when{};
    if (!offset_seconds) {
        ::localtime_r(&moment, &when);
    } else {
        std::time_t shifted = moment + *offset_seconds;
        ::gmtime_r(&shifted, &when);
    }
    return date_text(when);
}

// The dates a run's header may show: that of the moment before the run and that after it.
struct run_dates {
    std::string before;
    std::string after;
};

run_dates dates_around(std::time_t before, std::time_t after, std::optional<long> offset_seconds) {
    return {date_at(before, offset_seconds), date_at(after, offset_seconds)};
}

run_options release_run(std::vector<std::string> environment) {
    run_options options(std::move(environment), "");
    options.program = release_program();
    return options;
}

TEST(ReleaseProgram, ReportDateIsTheLocalDateOfTheTimeZone) {
    struct zone_case {
        const char* zone;  ///< TZ of the run; none: as the tests have it
        std::optional<long> offset_seconds;
    };
    // The named zones keep one offset all year; Kiritimati and Etc/GMT+12, 26 hours apart, never
    // share a date. The last zone is written out, with no file of the zone database behind it.
    const zone_case cases[] = {{nullptr, std::nullopt},           {"UTC0", 0},
                               {"Pacific/Kiritimati", 14 * 3600}, {"Etc/GMT+12", -12 * 3600},
                               {":Asia/Tokyo", 9 * 3600},         {"<+0530>-5:30", 5 * 3600 + 1800}};
    for (const zone_case& test : cases) {
        std::string zone = test.zone != nullptr ? test.zone : "(inherited)";
        temporary_directory directory;
        directory.write("CALLERS.LOG", sample_log);
        std::vector<std::string> environment;
        if (test.zone != nullptr) environment.push_back(std::string("TZ=") + test.zone);
        std::time_t before = std::time(nullptr);
        process_result result = run_tovik(directory.path(), {"CALLERS.LOG", "02-14-92"}, release_run(environment));
        std::time_t after = std::time(nullptr);
        ASSERT_EQ(result.status, 0) << zone << ": " << result.output;
        run_dates dates = dates_around(before, after, test.offset_seconds);
        std::string report = directory.read("Tovik.REP");
        EXPECT_TRUE(report == report_section(dates.before, sample_matches, " 1", " 2", "02-14-92") ||
                    report == report_section(dates.after, sample_matches, " 1", " 2", "02-14-92"))
            << zone << ", expected the date " << dates.before << ":\n"
            << report;
        EXPECT_TRUE(result.output ==
                        screen_lines("CALLERS.LOG", "02-14-92", dates.before, sample_matches, " 1", " 2") ||
                    result.output == screen_lines("CALLERS.LOG", "02-14-92", dates.after, sample_matches, " 1", " 2"))
            << zone << ":\n"
            << result.output;
    }
}

TEST(ReleaseProgram, NamesAreTakenFromTheWorkingDirectoryAndFailuresReported) {
    temporary_directory directory;
    std::filesystem::create_directory(directory.path() / "logs");
    directory.write("logs/callers.log", sample_log);
    process_result found = run_tovik(directory.path(), {"LOGS\\CALLERS.LOG", "02-14-92"}, release_run({}));
    EXPECT_EQ(found.status, 0) << found.output;
    EXPECT_NE(directory.read("Tovik.REP").find(sample_matches[0] + "\r\n"), std::string::npos);

    process_result missing = run_tovik(directory.path(), {"NOSUCH.LOG", "02-14-92"}, release_run({}));
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(mask_locations(missing.output),
              "Searching NOSUCH.LOG for callers on 02-14-92\r\n" + error_report("File not found"));
}

TEST(ReleaseProgram, ScreenShowsBytesAsGlyphsOfTheLocaleCharacterSet) {
    struct glyph_case {
        const char* locale;
        const char* row;
    };
    for (glyph_case test : {glyph_case{"C.UTF-8", "\u263a\u2190[31m\u2591\u2302\u00e9\u25d8\u00a0 02-14-92"},
                            glyph_case{"C", "??[31m????? 02-14-92"}}) {
        temporary_directory directory;
        directory.write("CALLERS.LOG", "\x01\x1b[31m\xb0\x7f\x82\x08\xff 02-14-92\r\n");
        session_options options;
        options.locale = test.locale;
        options.program = release_program();
        terminal_session session(directory.path(), {"CALLERS.LOG", "02-14-92"}, options);
        ASSERT_EQ(session.wait_for_exit(), 0) << test.locale;
        EXPECT_EQ(session.emulator().row_text(6), test.row) << test.locale;
    }
}

TEST(ReleaseProgram, RedirectedOutputClearsTheControllingTerminal) {
    temporary_directory directory;
    directory.write("CALLERS.LOG", sample_log);
    session_options options;
    options.output_file = "OUT.TXT";
    options.program = release_program();
    std::time_t before = std::time(nullptr);
    terminal_session session(directory.path(), {"CALLERS.LOG", "02-14-92"}, options);
    ASSERT_EQ(session.wait_for_exit(), 0);
    run_dates dates = dates_around(before, std::time(nullptr), std::nullopt);
    std::string output = directory.read("OUT.TXT");
    EXPECT_TRUE(output == screen_lines("CALLERS.LOG", "02-14-92", dates.before, sample_matches, " 1", " 2") ||
                output == screen_lines("CALLERS.LOG", "02-14-92", dates.after, sample_matches, " 1", " 2"))
        << output;
    EXPECT_NE(session.output().find("\x1b[2J"), std::string::npos) << "the terminal was not cleared";
    for (const std::string& row : session.emulator().screen()) EXPECT_EQ(row, "");
}

// Under a stack of 20 KiB, less than an interactive shell needs, the sample log and a log of
// 16 MiB (read ahead by worker threads) end as they do with the usual stack: the same screen
// lines, report and status.
TEST(ReleaseProgram, ARunNeedsNoMoreThanTwentyKibibytesOfStack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtimes need more stack than the program itself";
#endif
    if (!program_emulator().empty()) GTEST_SKIP() << "the emulator itself needs more stack than the program";
    std::ifstream sample_file(std::string(TOVIK_SOURCE_DIR) + "/examples/CALLERS.LOG", std::ios::binary);
    std::string sample((std::istreambuf_iterator<char>(sample_file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(sample.empty());
    std::string large;
    while (large.size() < std::size_t{16} << 20) large += sample;
    large.resize(std::size_t{16} << 20);
    for (const std::string* log : {&sample, &large}) {
        std::string which = log == &sample ? "the sample" : "16 MiB";
        temporary_directory usual;
        temporary_directory small;
        usual.write("CALLERS.LOG", *log);
        small.write("CALLERS.LOG", *log);
        run_options options;
        options.program = release_program();
        process_result expected = run_tovik(usual.path(), {"CALLERS.LOG", "02-14-92"}, options);
        options.stack_limit = 20 * 1024;
        process_result limited = run_tovik(small.path(), {"CALLERS.LOG", "02-14-92"}, options);
        ASSERT_EQ(expected.status, 0) << which;
        EXPECT_EQ(limited.status, 0) << which << ": ended by signal " << limited.signal;
        EXPECT_EQ(limited.output, expected.output) << which;
        EXPECT_EQ(limited.error_output, expected.error_output) << which;
        EXPECT_EQ(small.read("Tovik.REP"), usual.read("Tovik.REP")) << which;
    }
}

// On the screen too, and through the error end's key prompt, 20 KiB of stack are enough.
TEST(ReleaseProgram, TheScreenAndTheKeyPromptNeedNoMoreThanTwentyKibibytesOfStack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' runtimes need more stack than the program itself";
#endif
    if (!program_emulator().empty()) GTEST_SKIP() << "the emulator itself needs more stack than the program";
    temporary_directory directory;
    directory.write("CALLERS.LOG", sample_log);
    session_options options;
    options.program = release_program();
    options.stack_limit = std::size_t{20} * 1024;
    {
        terminal_session session(directory.path(), {"CALLERS.LOG", "02-14-92"}, options);
        EXPECT_EQ(session.wait_for_exit(), 0) << "ended by signal " << session.end_signal();
        EXPECT_EQ(session.emulator().row_text(6), sample_matches[0]);
    }
    {
        terminal_session session(directory.path(), {"NOPE.LOG", "02-14-92"}, options);
        ASSERT_TRUE(session.wait_for_key_wait());
        session.type("x");
        EXPECT_EQ(session.wait_for_exit(), 255) << "ended by signal " << session.end_signal();
        EXPECT_NE(session.output().find(missing_log_line("NOPE.LOG")), std::string::npos);
    }
}

}  // namespace
}  // namespace tovik::testing
