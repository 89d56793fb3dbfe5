// SPDX-License-Identifier: MIT
// A large log rewritten in place (as cp does: cut to nothing, then written anew) while the program
// reads it ahead: what the run shows is what one front-to-back read could have given, the old
// version's lines and then the new one's, never the old after the new.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/process.h"

namespace tovik::testing {
namespace {

const std::string key = "02-14-92";
constexpr std::size_t line_count = std::size_t{64} * 1024 * 1024 / 64;

// 64-byte lines tagged with the version, from the first number on, one in 100 holding the key.
std::string tagged_lines(char version, std::size_t first, std::size_t count) {
    std::string log;
    log.reserve(count * 64);
    char line[80];
    for (std::size_t number = first; number < first + count; ++number) {
        std::snprintf(line, sizeof line, "%c %07zu CALLER OF DALLAS TX %s", version, number,
                      number % 100 == 0 ? key.c_str() : "01-01-91");
        std::string text(line);
        text.resize(62, '.');
        log += text;
        log += "\r\n";
    }
    return log;
}

// 64 MiB of them.
std::string tagged_log(char version) { return tagged_lines(version, 0, line_count); }

TEST(RewrittenLog, TheRunGivesTheOldLinesAndThenTheNewOnes) {
    const std::string old_version = tagged_log('A');
    const std::string new_version = tagged_log('B');
    temporary_directory directory;
    const std::string path = (directory.path() / "CALLERS.LOG").string();
    std::size_t shown = 0;
    for (int delay_milliseconds : {0, 2, 5, 10, 20, 40}) {
        directory.write("CALLERS.LOG", old_version);
        std::remove((directory.path() / "Tovik.REP").c_str());
        run_options options;
        options.program = release_program();
        options.alongside = [&](int, const std::atomic<bool>&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_milliseconds));
            int file = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (file < 0) return;
            write_all(file, new_version);
            ::close(file);
        };
        process_result result = run_tovik(directory.path(), {"CALLERS.LOG", key}, options);
        std::string at = " with the rewrite after " + std::to_string(delay_milliseconds) + " ms";
        ASSERT_EQ(result.status, 0) << at;
        // Every shown line of the log: its version and number.
        char last_version = 'A';
        long last_number = -1;
        for (std::size_t start = 0; start < result.output.size();) {
            std::size_t end = result.output.find("\r\n", start);
            if (end == std::string::npos) break;
            std::string line = result.output.substr(start, end - start);
            start = end + 2;
            if (line.size() != 62 || (line[0] != 'A' && line[0] != 'B') || line[1] != ' ') continue;
            long number = std::stol(line.substr(2, 7));
            ASSERT_GT(number, last_number) << "line " << line << " after number " << last_number << at;
            ASSERT_FALSE(last_version == 'B' && line[0] == 'A') << "line " << line << " after the new version" << at;
            last_version = line[0];
            last_number = number;
            ++shown;
        }
    }
    // A rewrite that comes before the first read leaves nothing to show; not every one does.
    EXPECT_GT(shown, 0u);
}

// Every shown line of the log in order: each a whole line of the version it names, by rising
// number, never the old version after the new one.
::testing::AssertionResult lines_of_one_read(const std::string& output, const std::string& old_version,
                                             const std::string& new_version, std::size_t& shown) {
    char last_version = 'A';
    long last_number = -1;
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find("\r\n", start);
        if (end == std::string::npos) break;
        std::string line = output.substr(start, end - start);
        start = end + 2;
        if (line.size() != 62 || (line[0] != 'A' && line[0] != 'B') || line[1] != ' ') continue;
        long number = std::stol(line.substr(2, 7));
        const std::string& version = line[0] == 'A' ? old_version : new_version;
        auto place = static_cast<std::size_t>(number) * 64;
        if (place + 62 > version.size() || version.compare(place, 62, line) != 0)
            return ::testing::AssertionFailure() << "line " << line << " is no line of its version";
        if (number <= last_number) return ::testing::AssertionFailure() << "line " << line << " after " << last_number;
        if (last_version == 'B' && line[0] == 'A')
            return ::testing::AssertionFailure() << "line " << line << " after the new version";
        last_version = line[0];
        last_number = number;
        ++shown;
    }
    return ::testing::AssertionSuccess();
}

// A large log cut short, cut to nothing, or grown while the program reads it ahead, on every
// processor and on two (one worker): the run ends normally, with lines that one front-to-back
// read could have given.
TEST(RewrittenLog, ALogCutOrGrownWhileReadEndsNormally) {
    const std::string old_version = tagged_log('A');
    const std::string grown_by = tagged_lines('A', line_count, 65536);
    const std::string grown_version = old_version + grown_by;
    temporary_directory directory;
    const std::string path = (directory.path() / "CALLERS.LOG").string();
    enum class change { cut_to_half, cut_to_nothing, cut_then_grown, grown };
    std::size_t shown = 0;
    for (bool two : {false, true})
        for (change each : {change::cut_to_half, change::cut_to_nothing, change::cut_then_grown, change::grown}) {
            processors_kept processors(two);
            for (int delay_milliseconds : {0, 1, 3, 6, 12, 25, 50}) {
                directory.write("CALLERS.LOG", old_version);
                std::remove((directory.path() / "Tovik.REP").c_str());
                run_options options;
                options.program = release_program();
                options.alongside = [&](int, const std::atomic<bool>&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay_milliseconds));
                    if (each == change::grown) {
                        int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                        if (file < 0) return;
                        write_all(file, grown_by);
                        ::close(file);
                        return;
                    }
                    off_t cut = each == change::cut_to_half ? static_cast<off_t>(old_version.size() / 2) : 0;
                    if (::truncate(path.c_str(), cut) != 0) return;
                    if (each == change::cut_then_grown &&
                        ::truncate(path.c_str(), static_cast<off_t>(old_version.size())) != 0)
                        return;
                };
                process_result result = run_tovik(directory.path(), {"CALLERS.LOG", key}, options);
                std::string at = " after " + std::to_string(delay_milliseconds) + " ms, change " +
                                 std::to_string(static_cast<int>(each)) + (two ? ", two processors" : "");
                ASSERT_EQ(result.status, 0) << at << ", signal " << result.signal << ": " << result.error_output;
                ASSERT_TRUE(lines_of_one_read(result.output, grown_version, grown_version, shown)) << at;
            }
        }
    EXPECT_GT(shown, 0u);
}

}  // namespace
}  // namespace tovik::testing
