// SPDX-License-Identifier: MIT
#include "support/log_runs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace tovik::testing {

namespace fs = std::filesystem;

// Runs the program on the same log bytes handed over in one of three ways, and compares two such
// runs. The input is prepared as a file, a FIFO or a string for standard input, then run_tovik
// does the run and the report is read back from the directory. For a FIFO the writing happens on
// the companion thread of run_tovik, while the program reads.
std::string log_way_text(log_way how) {
    switch (how) {
    case log_way::file: return "a file";
    case log_way::fifo: return "a FIFO";
    case log_way::standard_input: return "standard input";
    }
    return "";
}

log_run run_on_log(const temporary_directory& directory, const std::vector<std::string>& environment, log_way how,
                   const std::string& name, const std::string& bytes, const std::string& key) {
    // Without this, a run that writes no report would show the one of an earlier run. Removing the
    // log's name also clears the way for mkfifo, which refuses a name that exists.
    fs::remove(directory.path() / "Tovik.REP");
    fs::remove(directory.path() / name);
    run_options options;
    options.environment = environment;
    std::string argument = name;
    if (how == log_way::file) directory.write(name, bytes);
    if (how == log_way::standard_input) {
        options.input = bytes;
        argument = "-";
    }
    if (how == log_way::fifo) {
        const fs::path fifo = directory.path() / name;
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // bytes may be held by reference because run_tovik joins this thread before it returns.
        options.alongside = [fifo, &bytes](int, const std::atomic<bool>& ended) {
            int writer = open_fifo_for_writing(fifo, &ended);
            if (writer < 0) return;
            // A log of 3 bytes is split into 1, 2 and 0; an empty one writes nothing, and the
            // close gives the reader its end of file.
            const std::size_t first = std::min<std::size_t>(bytes.size(), 1);
            const std::size_t second = std::min<std::size_t>(bytes.size() - first, 5);
            write_all(writer, bytes.substr(0, first));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            write_all(writer, bytes.substr(first, second));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            write_all(writer, bytes.substr(first + second));
            ::close(writer);
        };
    }
    log_run seen;
    seen.result = run_tovik(directory.path(), {argument, key}, options);
    seen.report = directory.read("Tovik.REP");
    return seen;
}

::testing::AssertionResult same_log_run(const log_run& expected, const log_run& got) {
    // Two runs that failed alike must not count as a match.
    if (expected.result.status != 0)
        return ::testing::AssertionFailure()
               << "the expected run ended with " << expected.result.status << ", " << expected.result.error_output;
    if (got.result.status != expected.result.status || got.result.error_output != expected.result.error_output)
        return ::testing::AssertionFailure() << "status " << got.result.status << ", " << got.result.error_output;
    if (got.result.output != expected.result.output) return ::testing::AssertionFailure() << "the screen differs";
    if (got.report != expected.report) return ::testing::AssertionFailure() << "the report differs";
    return ::testing::AssertionSuccess();
}

}  // namespace tovik::testing
