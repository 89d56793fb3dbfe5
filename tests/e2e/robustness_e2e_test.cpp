// SPDX-License-Identifier: MIT
// The built program under real faults and unusual logs: no free file descriptor, a standard output
// whose reader goes away, a log that grows while it is read, a log that is a FIFO, a log read ahead
// beside the same bytes through a FIFO and one cut short while read ahead, sparse files of 5 GiB,
// and a log of more lines than a counter can count.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "report/run_texts.h"
#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

const std::string key = "02-14-92";
const std::string date = "02-15-1992";

std::string caller(int number) { return "CALLER " + std::to_string(number) + " OF DALLAS TX " + key + " 2400"; }

std::string announce(const std::string& log) { return "Searching " + log + " for callers on " + key + "\r\n"; }

class Robustness : public fixed_time_test {
protected:
    process_result run(const std::string& log, run_options options = {}) {
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
        if (options.kill_after_seconds == 0) options.kill_after_seconds = 300;
        return run_tovik(directory.path(), {log, key}, options);
    }
    // A log of the size whose first line and last line hold the key, with NUL bytes between them
    // and only those lines' blocks on the disk: false, and no file, where the file system cannot.
    bool write_sparse_log(const fs::path& path, std::int64_t size) {
        std::string first = caller(1) + "\r\n";
        std::string last = "\r\n" + caller(2) + "\r\n";
        int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(log, 0);
        bool written = ::pwrite(log, first.data(), first.size(), 0) == static_cast<ssize_t>(first.size()) &&
                       ::pwrite(log, last.data(), last.size(), size - static_cast<std::int64_t>(last.size())) ==
                           static_cast<ssize_t>(last.size());
        ::close(log);
        EXPECT_TRUE(written);
        struct stat status {};
        if (written && ::stat(path.c_str(), &status) == 0 && status.st_blocks * 512 <= (std::int64_t{1} << 24))
            return true;
        fs::remove(path);
        return false;
    }
    temporary_directory directory;
};

// One descriptor free (the loader needs one to start the program at all): the log takes it, and
// the report file cannot be opened: 67, and no report file is made.
TEST_F(Robustness, TooManyOpenFilesIs67) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime probes memory through a pipe of its own when it first checks an
    // object's type; with one descriptor free it cannot, and stops the program. The fault matrix
    // covers this failure under the sanitizers through the fake.
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    directory.write("CALLERS.LOG", lines({caller(1)}));
    run_options options;
    options.spare_descriptors = 1;
    process_result result = run("CALLERS.LOG", options);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(mask_locations(result.output), announce("CALLERS.LOG") + error_report("Too many files"));
    EXPECT_FALSE(directory.exists("Tovik.REP"));
}

// A reader of standard output that goes away, before the first byte or after more than a pipe
// holds, costs the screen lines and nothing else: the run completes its report file and ends
// normally. (The terminal tests cover a reader that goes away after the first line, and the break
// keys typed during a run.)
TEST_F(Robustness, StandardOutputClosedEarlyStillCompletesTheReport) {
    std::vector<std::string> all;
    for (int i = 0; i < 3000; ++i) all.push_back(caller(i));  // more than a pipe holds
    directory.write("CALLERS.LOG", lines(all));
    std::string section = report_section(date, all, " 3000", " 3000", key);
    for (std::size_t limit : {std::size_t{0}, std::size_t{70000}}) {
        fs::remove(directory.path() / "Tovik.REP");
        run_options options;
        options.output_read_limit = limit;
        process_result result = run("CALLERS.LOG", options);
        EXPECT_EQ(result.status, 0) << limit;
        EXPECT_EQ(directory.read("Tovik.REP"), section) << limit;
    }
}

// A FIFO is read like a file, however its writer cuts the bytes: the lines, the counts and the
// end are those of the same bytes in a file.
TEST_F(Robustness, AFifoLogIsReadToItsEnd) {
    ASSERT_EQ(::mkfifo((directory.path() / "CALLERS.LOG").c_str(), 0600), 0);
    std::vector<std::string> all;
    for (int i = 0; i < 500; ++i) all.push_back(i % 3 == 0 ? caller(i) : "OTHER CALLER " + std::to_string(i));
    std::string log = lines(all);
    run_options options;
    options.alongside = [&](int, const std::atomic<bool>& ended) {
        int fifo = open_fifo_for_writing(directory.path() / "CALLERS.LOG", &ended);
        if (fifo < 0) return;
        // Pieces that end inside lines, inside a CR LF, and on a 512-byte boundary.
        std::size_t sizes[] = {1, 511, 1, 700, 3, 8192};
        std::size_t done = 0;
        for (std::size_t i = 0; done < log.size(); ++i) {
            std::size_t size = std::min(sizes[i % std::size(sizes)], log.size() - done);
            write_all(fifo, log.substr(done, size));
            done += size;
            if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(fifo);
    };
    process_result result = run("CALLERS.LOG", options);
    std::vector<std::string> matches;
    for (const std::string& line : all)
        if (line.find(key) != std::string::npos) matches.push_back(line);
    std::string count = " " + std::to_string(matches.size());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, screen_lines("CALLERS.LOG", key, date, matches, count, " 500"));
    EXPECT_EQ(directory.read("Tovik.REP"), report_section(date, matches, count, " 500", key));
}

// A log that another program appends to while it is read is read once, to the end it has when
// the reading gets there, and the run ends: no hang, whole lines, counts that agree.
TEST_F(Robustness, AGrowingLogIsReadOnceToItsEnd) {
    std::string start;
    for (int i = 0; i < 20000; ++i) start += key + " CALLER " + std::to_string(i) + "\r\n";
    directory.write("CALLERS.LOG", start);
    run_options options;
    std::size_t appended = 0;
    options.alongside = [&](int, const std::atomic<bool>& ended) {
        int log = ::open((directory.path() / "CALLERS.LOG").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (log < 0) return;
        while (!ended) {
            write_all(log, key + " LATE CALLER " + std::to_string(appended++) + "\r\n");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::close(log);
    };
    process_result result = run("CALLERS.LOG", options);
    EXPECT_FALSE(result.killed);
    EXPECT_EQ(result.status, 0);

    // Every line written holds the key at its start; a line cut short by the reading is the only
    // one that may not.
    std::string report = directory.read("Tovik.REP");
    std::vector<std::size_t> ends;
    for (std::size_t at = report.find("\r\n"); at != std::string::npos; at = report.find("\r\n", at + 2))
        ends.push_back(at);
    ASSERT_GE(ends.size(), 8u + 20000u);
    std::size_t matched = ends.size() - 8;
    std::string matches_line =
        report.substr(ends[ends.size() - 4] + 2, ends[ends.size() - 3] - ends[ends.size() - 4] - 2);
    std::string reviewed_line =
        report.substr(ends[ends.size() - 3] + 2, ends[ends.size() - 2] - ends[ends.size() - 3] - 2);
    EXPECT_EQ(matches_line, " " + std::to_string(matched) + " callers on " + key);
    EXPECT_TRUE(reviewed_line == " " + std::to_string(matched) + " total callers reviewed" ||
                reviewed_line == " " + std::to_string(matched + 1) + " total callers reviewed")
        << reviewed_line;
    EXPECT_EQ(report.substr(ends[3] + 2, start.size()), start) << "the lines there at the start come first, whole";
}

// A sparse log of 5 GiB: its first and its last bytes hold a matching line, and between them
// lie 5 GiB of NUL bytes, which are dropped. Found and counted: no size or offset is cut to 32 bits.
TEST_F(Robustness, ASparseLogOfFiveGibibytesIsReadToItsLastLine) {
    fs::path path = directory.path() / "CALLERS.LOG";
    if (!write_sparse_log(path, std::int64_t{5} << 30)) GTEST_SKIP() << "the file system holds no sparse files";

    auto started = std::chrono::steady_clock::now();
    process_result result = run("CALLERS.LOG");
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    fs::remove(path);
    std::vector<std::string> matches = {caller(1), caller(2)};
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, screen_lines("CALLERS.LOG", key, date, matches, " 2", " 3"));
    EXPECT_EQ(directory.read("Tovik.REP"), report_section(date, matches, " 2", " 3", key));
    std::cout << "[          ] 5 GiB sparse log read in " << seconds << " s\n";
}

// A sparse report file of 5 GiB whose end-of-file mark stands in its last bytes: the new section
// goes over the mark, far beyond what 32 bits can address, and nothing before it changes.
TEST_F(Robustness, ASparseReportFileOfFiveGibibytesIsContinuedAtItsMark) {
    constexpr std::int64_t size = std::int64_t{5} << 30;
    fs::path path = directory.path() / "Tovik.REP";
    int report = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(report, 0);
    std::string tail =
        "OLD LINE\r\n\x1A"
        "AFTER THE MARK";
    ASSERT_EQ(::pwrite(report, "FIRST\r\n", 7, 0), 7);
    ASSERT_EQ(::pwrite(report, tail.data(), tail.size(), size - static_cast<std::int64_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(report);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    if (status.st_blocks * 512 > (std::int64_t{1} << 24)) {
        fs::remove(path);
        GTEST_SKIP() << "the file system holds no sparse files";
    }
    directory.write("CALLERS.LOG", lines({caller(1)}));

    process_result result = run("CALLERS.LOG");
    EXPECT_EQ(result.status, 0);
    std::string section = report_section(date, {caller(1)}, " 1", " 1", key);
    std::int64_t mark = size - static_cast<std::int64_t>(tail.size()) + 10;
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(path)), mark + static_cast<std::int64_t>(section.size()));
    std::string end(static_cast<std::size_t>(10 + section.size()), '\0');
    report = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(report, 0);
    ASSERT_EQ(::pread(report, end.data(), end.size(), mark - 10), static_cast<ssize_t>(end.size()));
    char first[7] = {};
    ASSERT_EQ(::pread(report, first, sizeof first, 0), 7);
    ::close(report);
    fs::remove(path);
    EXPECT_EQ(end, "OLD LINE\r\n" + section);
    EXPECT_EQ(std::string(first, 7), "FIRST\r\n");
}

// A log of 40 MiB, large enough to be read ahead by the worker threads, with NUL bytes, lone CR
// and LF bytes and a Ctrl-Z scattered over it (many around the edges of the 256 KiB requests, and
// keys cut by them): the same bytes through a FIFO, which only the single reader reads, give the
// same screen lines, report and status.
TEST_F(Robustness, ALogReadAheadGivesWhatTheSameBytesThroughAFifoGive) {
    constexpr std::size_t request = std::size_t{256} * 1024;
    std::string log;
    std::uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 8) & 0xffffu; };
    for (int number = 0; log.size() < (std::size_t{40} << 20); ++number) {
        std::string line = "CALLER " + std::to_string(number) + std::string(next() % 60, '.');
        if (next() % 17 == 0) line += " " + key;
        log += line + "\r\n";
    }
    const char specials[] = {'\0', '\r', '\n', '\0'};
    for (std::size_t edge = request; edge + 8 < log.size(); edge += request) {
        std::size_t at = edge - 4 + next() % 8;
        if (next() % 3 != 0) log[at] = specials[next() % std::size(specials)];
        log.replace(edge - 2 - next() % 8, key.size(), key);  // a key cut by the edge, or one before it
    }
    log[log.size() - (std::size_t{3} << 20)] = '\x1A';  // the lines after it are not read
    directory.write("CALLERS.LOG", log);
    process_result from_file = run("CALLERS.LOG");

    temporary_directory other;
    ASSERT_EQ(::mkfifo((other.path() / "CALLERS.LOG").c_str(), 0600), 0);
    run_options options;
    options.environment = environment;
    options.kill_after_seconds = 300;
    options.alongside = [&](int, const std::atomic<bool>& ended) {
        // The run closes the FIFO at the Ctrl-Z: the writes after it fail with EPIPE, here only.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        int fifo = open_fifo_for_writing(other.path() / "CALLERS.LOG", &ended);
        if (fifo < 0) return;
        write_all(fifo, log);
        ::close(fifo);
    };
    process_result from_fifo = run_tovik(other.path(), {"CALLERS.LOG", key}, options);

    EXPECT_EQ(from_file.status, 0);
    EXPECT_EQ(from_fifo.status, 0);
    EXPECT_TRUE(from_file.output == from_fifo.output) << "the screen lines differ";
    std::string report = directory.read("Tovik.REP");
    EXPECT_TRUE(report == other.read("Tovik.REP")) << "the reports differ";
    EXPECT_GT(report.size(), std::size_t{1} << 20);
}

// A log cut short by another program while it is read ahead: the run ends normally with what it
// read (a crash or a signal would lose the report). The sparse log is 2 GiB of NUL bytes between
// two matching lines, cut to 1 MiB some milliseconds into the run; whether the run read the last
// line first depends on the machine.
TEST_F(Robustness, ALogCutShortWhileReadAheadEndsTheRunNormally) {
    fs::path path = directory.path() / "CALLERS.LOG";
    if (!write_sparse_log(path, std::int64_t{2} << 30)) GTEST_SKIP() << "the file system holds no sparse files";
    run_options options;
    options.alongside = [&](int, const std::atomic<bool>& ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!ended) {
            ASSERT_EQ(::truncate(path.c_str(), 1 << 20), 0);
        }
    };
    process_result result = run("CALLERS.LOG", options);
    fs::remove(path);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    std::string report = directory.read("Tovik.REP");
    if (report == report_section(date, {caller(1), caller(2)}, " 2", " 3", key)) {
        std::cout << "[          ] the run had read the whole log before it was cut\n";
    } else {
        EXPECT_EQ(report, report_section(date, {caller(1)}, " 1", " 2", key));
        EXPECT_EQ(result.output, screen_lines("CALLERS.LOG", key, date, {caller(1)}, " 1", " 2"));
    }
}

// 16,777,300 CR bytes are as many empty lines; the match after them is counted, and the count of
// lines stops at 16777216.
TEST_F(Robustness, MoreLinesThanACounterCountsStopAtItsCeiling) {
    // NOLINTNEXTLINE(bugprone-string-constructor): 16 MiB of CR bytes on purpose
    directory.write("CALLERS.LOG", std::string(16777300, '\r') + caller(1) + "\r\n");
    process_result result = run("CALLERS.LOG");
    fs::remove(directory.path() / "CALLERS.LOG");
    std::vector<std::string> matches = {caller(1)};
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(directory.read("Tovik.REP"), report_section(date, matches, " 1", " 1.677722E+07", key));
    EXPECT_NE(result.output.find(" 1.677722E+07 total callers reviewed\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tovik::testing
