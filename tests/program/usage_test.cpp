// What the program is asked for: --help or --version alone gives its text and nothing else of a
// run; anything else is a command tail, and one too short to split adds a usage line on
// standard error after everything the run does today.

#include "program/usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program/program.h"
#include "report/run_texts.h"
#include "support/fake_system.h"

namespace tovik {
namespace {

using testing::fake_system;

int run(fake_system& system, std::vector<std::string_view> arguments) { return run_program(system, arguments); }

TEST(Request, OnlyASoleHelpOrVersionIsARequestForText) {
    struct row {
        std::vector<std::string_view> arguments;
        request expected;
    };
    const std::vector<row> rows = {
        {{"--help"}, request::help},
        {{"--version"}, request::version},
        {{}, request::run},
        {{"-h"}, request::run},
        {{"--HELP"}, request::run},
        {{"--help", "02-14-92"}, request::run},
        {{"--version", "--help"}, request::run},
        {{"CALLERS.LOG", "02-14-92"}, request::run},
    };
    for (const row& r : rows) EXPECT_EQ(request_of(r.arguments), r.expected) << r.arguments.size();
}

TEST(Request, HelpAndVersionWriteTheirTextAndTouchNothingElse) {
    for (auto [argument, text] : {std::pair{"--help", usage_text()}, std::pair{"--version", version_line()}}) {
        fake_system system;
        system.output_is_console = true;
        system.input_is_console = true;
        EXPECT_EQ(run(system, {argument}), 0) << argument;
        EXPECT_EQ(system.standard_output, text) << argument;
        EXPECT_EQ(system.standard_error, "") << argument;
        // No screen taken, no file opened, no key awaited, no break key touched.
        for (const std::string& call : system.log) EXPECT_EQ(call.rfind("write stdout", 0), 0u) << argument << ": " << call;
        EXPECT_EQ(system.files.count("/BBS/Tovik.REP"), 0u);
    }
}

TEST(Request, AHelpTextThatCannotBeWrittenIsAFailure) {
    fake_system system;
    system.fail(testing::op::write, platform::failure::disk_full);
    EXPECT_EQ(run(system, {"--help"}), 255);
}

TEST(Request, ATailTooShortToSplitEndsAsBeforeAndThenShowsTheUsageLine) {
    for (const std::vector<std::string_view>& arguments : {std::vector<std::string_view>{}, {"-h"}, {"02-14-92"}}) {
        fake_system system;
        system.output_is_console = true;
        system.input_is_console = true;
        system.keys = "x";
        EXPECT_EQ(run(system, arguments), 255);
        EXPECT_NE(system.standard_output.find("Illegal function call in module TOVIK01  at address "), std::string::npos);
        EXPECT_EQ(system.key_reads, 1);
        EXPECT_EQ(system.standard_error, usage_line());
        // The line follows the terminal given back.
        auto restored = std::find(system.log.begin(), system.log.end(), "restore_terminal");
        auto usage = std::find(system.log.begin(), system.log.end(), "write stderr " + std::to_string(usage_line().size()));
        EXPECT_LT(restored, usage);
        EXPECT_NE(usage, system.log.end());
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
        EXPECT_EQ(run_program(system, count, arguments), 255) << count;
        EXPECT_NE(system.standard_output.find("Illegal function call in module TOVIK01  at address "), std::string::npos)
            << count;
        EXPECT_EQ(system.standard_error, usage_line()) << count;
    }
}

TEST(Request, ATailThatCanBeSplitShowsNoUsageLine) {
    fake_system system;
    EXPECT_EQ(run(system, {"--help", "02-14-92"}), 255);  // an ordinary run: no log named --HELP
    EXPECT_NE(system.standard_output.find("Searching --HELP for callers on 02-14-92"), std::string::npos);
    EXPECT_EQ(system.standard_error, "");
}

TEST(Request, TheVersionIsTheOneTheTitleLineAndTheBuildName) {
    std::string version = std::string(version_line());
    EXPECT_EQ(version, "Tovik " TOVIK_VERSION "\n");
    EXPECT_EQ(std::string(run_texts::title_line).rfind("Tovik " TOVIK_VERSION " ", 0), 0u);
}

}  // namespace
}  // namespace tovik
