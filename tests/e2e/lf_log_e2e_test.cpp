// SPDX-License-Identifier: MIT
// Logs whose lines end in LF alone run through the built program: one with no CR in its first
// 64 KiB gives the run of the same lines with CR LF ends (from a file, a FIFO, standard input,
// compressed, large enough to be read ahead), its later CRs data but for one right before an LF;
// a log with a CR in its first 64 KiB keeps its lone LFs as data; a FIFO still open shows its
// lines once their ends are decided.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/compressors.h"
#include "support/fixed_time_test.h"
#include "support/log_runs.h"
#include "support/process.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

const std::string key = "02-14-92";

// Lines of 20 to 90 bytes without their ends, one in eight holding the key.
std::vector<std::string> caller_lines(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> lines;
    std::size_t total = 0;
    while (total < size) {
        std::string line = "CALLER " + std::to_string(random() % 100000) + " OF " + std::to_string(random()) + " ";
        line += random() % 8 == 0 ? key : "02-1" + std::to_string(random() % 10) + "-91";
        line.resize(20 + random() % 71, static_cast<char>('A' + random() % 26));
        total += line.size() + 1;
        lines.push_back(line);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines, const std::string& end) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + end;
    return bytes;
}

class LfLog : public fixed_time_test {
protected:
    log_run run(log_way how, const std::string& bytes) {
        return run_on_log(directory, environment, how, "CALLERS.LOG", bytes, key);
    }

    ::testing::AssertionResult same_run(log_way how, const std::string& bytes, const std::string& expected_bytes) {
        return same_log_run(run(how, expected_bytes), run(how, bytes));
    }

    temporary_directory directory;
};

// A 12-line LF log gives its 12 lines, and the same run as its CR LF form, however it comes.
TEST_F(LfLog, GivesTheRunOfItsCrLfForm) {
    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i)
        lines.push_back("CALLER " + std::to_string(i) + (i % 3 == 0 ? " " + key : " 02-13-92"));
    log_run twelve = run(log_way::file, joined(lines, "\n"));
    EXPECT_EQ(twelve.result.status, 0);
    EXPECT_NE(twelve.report.find("\r\n 4 callers on " + key + "\r\n"), std::string::npos) << twelve.report;
    EXPECT_NE(twelve.report.find("\r\n 12 total callers reviewed\r\n"), std::string::npos) << twelve.report;
    EXPECT_NE(twelve.report.find("\r\nCALLER 3 " + key + "\r\n"), std::string::npos) << twelve.report;

    const std::vector<std::string> logs = {joined(lines, "\n"), joined(caller_lines(300000, 8), "\n")};
    for (const std::string& lf : logs) {
        std::string crlf;
        for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        for (log_way how : {log_way::file, log_way::fifo, log_way::standard_input})
            EXPECT_TRUE(same_run(how, lf, crlf)) << lf.size() << " bytes through " << log_way_text(how);
        EXPECT_TRUE(same_run(log_way::file, compressed(textio::log_format::gzip, lf), crlf)) << "gzip";
        EXPECT_TRUE(same_run(log_way::standard_input, compressed(textio::log_format::gzip, lf), crlf)) << "gzip";
    }
}

// Over 16 MiB, read ahead: the same run as its CR LF form.
TEST_F(LfLog, LargeLogReadAheadGivesTheRunOfItsCrLfForm) {
    const std::vector<std::string> lines = caller_lines(std::size_t{20} * 1024 * 1024, 9);
    EXPECT_TRUE(same_run(log_way::file, joined(lines, "\n"), joined(lines, "\r\n")));
}

// After the first 64 KiB: a CR right before an LF goes with it; any other CR is data of its line.
TEST_F(LfLog, LaterCrsAreDataButBeforeAnLf) {
    const std::string first = joined(caller_lines(70000, 10), "\n");
    const std::string later = "LONE\rCR " + key + "\nCR LF " + key + "\r\nLAST " + key + "\r";
    log_run got = run(log_way::file, first + later);
    EXPECT_EQ(got.result.status, 0) << got.result.error_output;
    EXPECT_NE(got.report.find("\r\nLONE\rCR " + key + "\r\nCR LF " + key + "\r\nLAST " + key + "\r\r\n"),
              std::string::npos);
    std::string crlf_first;
    for (char c : first) crlf_first += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The same counts as its CR LF form: three more lines, each a match.
    log_run expected = run(log_way::file, crlf_first + "L1 " + key + "\r\nL2 " + key + "\r\nL3 " + key + "\r\n");
    auto counts = [](const std::string& report) { return report.substr(report.rfind(" callers on ")); };
    EXPECT_EQ(counts(got.report), counts(expected.report));
}

// A FIFO whose writer keeps it open: CR LF lines are decided at the first CR and come on the
// screen as they come; LF lines once 64 KiB of them have come, still before the writer ends.
TEST_F(LfLog, LiveFifoShowsLinesOnceItsLineEndsAreDecided) {
    struct live_case {
        const char* what;
        std::string first;
        std::string end;
    };
    const live_case cases[] = {
        {"CR LF", "FIRST " + key + "\r\n", "\r\n"},
        {"LF", "FIRST " + key + "\n" + joined(caller_lines(70000, 12), "\n"), "\n"},
    };
    const fs::path fifo = directory.path() / "CALLERS.LOG";
    for (const live_case& live : cases) {
        SCOPED_TRACE(live.what);
        fs::remove(directory.path() / "Tovik.REP");
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        running_tovik program(directory.path(), {"CALLERS.LOG", key}, environment);
        const int writer = open_fifo_for_writing(fifo);
        ASSERT_GE(writer, 0);
        write_all(writer, live.first);
        EXPECT_TRUE(program.wait_for_output("FIRST " + key)) << program.output();
        write_all(writer, "LAST " + key + live.end);
        ::close(writer);
        const process_result result = program.wait();
        EXPECT_EQ(result.status, 0) << result.error_output;
        EXPECT_NE(result.output.find("LAST " + key), std::string::npos);
        EXPECT_NE(directory.read("Tovik.REP").find("\r\nLAST " + key + "\r\n"), std::string::npos);
    }
}

// A CR in the first 64 KiB keeps the lone LFs data: the log's lines are those of its CRs.
TEST_F(LfLog, ACrInTheFirst64KiBKeepsLoneLfsData) {
    const std::string log = "A " + key + "\nB " + key + "\r\nC\n" + joined(caller_lines(70000, 11), "\n");
    log_run got = run(log_way::file, log);
    EXPECT_EQ(got.result.status, 255);  // the rest is one line, too long for string space
    EXPECT_NE(got.report.find("\r\nA " + key + "\nB " + key + "\r\n"), std::string::npos) << got.report;

    const std::string short_log = "A " + key + "\nB\r\nC " + key + "\n";
    log_run short_run = run(log_way::file, short_log);
    EXPECT_EQ(short_run.result.status, 0);
    EXPECT_NE(short_run.report.find("\r\nA " + key + "\nB\r\nC " + key + "\n\r\n"), std::string::npos);
    EXPECT_NE(short_run.report.find("\r\n 2 total callers reviewed\r\n"), std::string::npos) << short_run.report;
}

}  // namespace
}  // namespace tovik::testing
