// SPDX-License-Identifier: MIT
// What the program is asked for: --help or --version (-h, -V) alone gives its text and nothing
// else of a run; anything else is a command tail, and a failed run of a one-word tail adds a
// usage line on standard error after its diagnostic line.

#include "program/usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program/program.h"
#include "report/run_texts.h"
#include "support/expected.h"
#include "support/fake_system.h"

namespace tovik {
namespace {

using testing::fake_system;

int run(fake_system& system, std::vector<std::string_view> arguments) {
    return run_program(system, arguments, system.segment);
}

TEST(Request, OnlyASoleHelpOrVersionIsARequestForText) {
    struct row {
        std::vector<std::string_view> arguments;
        request expected;
    };
    const std::vector<row> rows = {
        {{"--help"}, request::help},
        {{"--version"}, request::version},
        {{"-h"}, request::help},
        {{"-V"}, request::version},
        {{}, request::run},
        {{"-H"}, request::run},
        {{"-v"}, request::run},
        {{"--HELP"}, request::run},
        {{"-h", "02-14-92"}, request::run},
        {{"--help", "02-14-92"}, request::run},
        {{"--version", "--help"}, request::run},
        {{"CALLERS.LOG", "02-14-92"}, request::run},
    };
    for (const row& r : rows) EXPECT_EQ(request_of(r.arguments), r.expected) << r.arguments.size();
}

TEST(Request, HelpAndVersionWriteTheirTextAndTouchNothingElse) {
    for (auto [argument, text] : {std::pair{"--help", usage_text()}, std::pair{"--version", version_line()},
                                  std::pair{"-h", usage_text()}, std::pair{"-V", version_line()}}) {
        fake_system system;
        system.output_is_console = true;
        system.input_is_console = true;
        EXPECT_EQ(run(system, {argument}), 0) << argument;
        EXPECT_EQ(system.standard_output, text) << argument;
        EXPECT_EQ(system.standard_error, "") << argument;
        // No screen taken, no file opened, no key awaited, no break key touched.
        for (const std::string& call : system.log)
            EXPECT_EQ(call.rfind("write stdout", 0), 0u) << argument << ": " << call;
        EXPECT_EQ(system.files.count("/BBS/Tovik.REP"), 0u);
    }
}

TEST(Request, AHelpTextThatCannotBeWrittenIsAFailureSaidOnStandardError) {
    for (std::string_view asked : {"--help", "-V"}) {
        fake_system system;
        system.fail_on("stdout", testing::op::write, platform::failure::disk_full);
        EXPECT_EQ(run(system, {asked}), 255);
        EXPECT_EQ(system.standard_error, "tovik: writing standard output: No space left on device\n") << asked;
    }
    fake_system taking_nothing;
    taking_nothing.short_write(0);
    EXPECT_EQ(run(taking_nothing, {"-V"}), 255);
    EXPECT_EQ(taking_nothing.standard_error,
              "tovik: writing standard output: the system took only part of the bytes (a full disk or a file-size "
              "limit)\n");
}

TEST(Request, TheHelpTextFitsOneScreenAndStatesTheRules) {
    std::string_view text = usage_text();
    int lines = 0;
    for (std::size_t start = 0; start < text.size(); ++lines) {
        std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string_view::npos);
        EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
        start = end + 1;
    }
    EXPECT_LE(lines, 24);
    // The log, then the date as the log writes it; today and yesterday; the exit status; where the
    // report goes; and nothing of how the command line is cut.
    for (std::string_view part :
         {"-h", "-V", "The log comes first, the date last, written as the log writes it", "\"today\" and \"yesterday\"",
          "Exit status: 0", "255", "Tovik.REP", "current directory", "tovik(1)"})
        EXPECT_NE(text.find(part), std::string_view::npos) << part;
    for (std::string_view part : {"eight characters", "ninth", "%"})
        EXPECT_EQ(text.find(part), std::string_view::npos) << part;
}

// A command that cannot be a run, on the console: the same bytes as on any other output, with no
// screen taken and no key waited for; the diagnostic line, the hint and the usage line follow.
TEST(Request, ACommandThatCannotBeARunIsPlainLinesWithoutAKey) {
    struct row {
        std::vector<std::string_view> arguments;
        const char* hint;
    };
    const std::vector<row> rows = {
        {{}, "tovik: hint: the log's name and the date are missing\n"},
        {{"-x"},
         "tovik: hint: the date is missing: it comes last, after a blank, written as the log writes it (MM-DD-YY)\n"},
        {{"02-14-92"}, "tovik: hint: the log's name is missing: it comes first, then a blank and the date\n"},
        {{"A", "2-14-9"},
         "tovik: hint: the date comes last, written as the log writes it (MM-DD-YY); the last word here is "
         "\"2-14-9\"\n"},
    };
    for (const row& r : rows) {
        fake_system system;
        system.output_is_console = true;
        system.input_is_console = true;
        system.keys = "x";
        EXPECT_EQ(run(system, r.arguments), 255);
        EXPECT_EQ(testing::mask_locations(system.standard_output),
                  "\r\nIllegal function call in module TOVIK01  at address SSSS:OOOO\r\n");
        EXPECT_EQ(system.key_reads, 0);
        EXPECT_EQ(std::count(system.log.begin(), system.log.end(), "silence_terminal"), 0);
        std::string typed;
        for (std::string_view argument : r.arguments) typed += (typed.empty() ? "" : " ") + std::string(argument);
        EXPECT_EQ(system.standard_error, "tovik: reading the command line \"" + typed +
                                             "\": it needs the log's name, a blank and the date MM-DD-YY (error 5)\n" +
                                             r.hint + std::string(usage_line()));
    }
}

// The process's own arguments: the program's name alone, or not even that (a caller may start a
// program with an empty argument list), is an empty command tail.
TEST(Request, NoArgumentsOfTheProcessAtAllAreAnEmptyTail) {
    std::string name = "tovik";
    char* only_name[] = {name.data(), nullptr};
    char* none[] = {nullptr};
    for (auto [count, arguments] : {std::pair{1, only_name}, std::pair{0, none}}) {
        fake_system system;
        EXPECT_EQ(run_program(system, count, arguments, system.segment), 255) << count;
        EXPECT_NE(system.standard_output.find("Illegal function call in module TOVIK01  at address "),
                  std::string::npos)
            << count;
        EXPECT_EQ(system.standard_error,
                  "tovik: reading the command line \"\": it needs the log's name, a blank and "
                  "the date MM-DD-YY (error 5)\n"
                  "tovik: hint: the log's name and the date are missing\n" +
                      std::string(usage_line()))
            << count;
    }
}

TEST(Request, ATailOfTwoWordsShowsNoUsageLine) {
    fake_system system;
    EXPECT_EQ(run(system, {"--help", "02-14-92"}), 255);  // an ordinary run: no log named --HELP
    EXPECT_NE(system.standard_output.find("Searching --HELP for callers on 02-14-92"), std::string::npos);
    EXPECT_EQ(system.standard_error,
              "tovik: cannot open the caller log --help: No such file or directory (error 53)\n");
}

// The date forgotten: the name is cut where the date would begin, the run fails as before, and
// the usage line follows the diagnostic line. A run that ends normally adds none.
TEST(Request, AOneWordTailThatFailsShowsTheUsageLine) {
    fake_system system;
    EXPECT_EQ(run(system, {"CALLERS.LOG"}), 255);
    EXPECT_NE(system.standard_output.find("Searching CA for callers on LERS.LOG"), std::string::npos);
    EXPECT_EQ(system.standard_error,
              "tovik: cannot open the caller log CA: No such file or directory (error 53)\n"
              "tovik: hint: the date is missing: it comes last, after a blank, written as the log writes it "
              "(MM-DD-YY)\n" +
                  std::string(usage_line()));

    fake_system found;
    found.files["/BBS/CA"].bytes = "JOHN 02-14-92\r\n";
    EXPECT_EQ(run(found, {"CALLERS.LOG"}), 0);
    EXPECT_EQ(found.standard_error,
              "tovik: note: \"LERS.LOG\" is not a date (MM-DD-YY); the section lists the lines "
              "holding that text\n");
}

TEST(Request, TheVersionIsTheOneTheTitleLineAndTheBuildName) {
    std::string version = std::string(version_line());
    EXPECT_EQ(version, "Tovik " TOVIK_VERSION "\n");
    EXPECT_EQ(std::string(run_texts::title_line).rfind("Tovik " TOVIK_VERSION " ", 0), 0u);
}

}  // namespace
}  // namespace tovik
