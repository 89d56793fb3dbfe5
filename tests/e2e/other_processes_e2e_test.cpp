// SPDX-License-Identifier: MIT
// The built program among other processes, each run a real process: two runs on one report file,
// a stop by SIGTERM or SIGHUP, closed standard handles, standard output that refuses bytes or
// cannot take them yet, a FIFO log whose writer pauses or has not come yet, few free descriptors,
// and a small address space.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "report/run_texts.h"
#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

const std::string key = "02-14-92";
const std::string date = "02-15-1992";

std::string caller(int number) { return "CALLER " + std::to_string(number) + " OF DALLAS TX " + key + " 2400"; }
std::string other(int number) { return "OTHER " + std::to_string(number) + " OF WACO TX 02-13-92 1200"; }

std::string announce(const std::string& log) { return "Searching " + log + " for callers on " + key + "\r\n"; }

std::string header() { return lines({"", std::string(run_texts::rule_line), "This report compiled on " + date, ""}); }

std::vector<std::string> callers(int count) {
    std::vector<std::string> all;
    for (int number = 0; number < count; ++number) all.push_back(caller(number));
    return all;
}

std::string count_of(std::size_t count) { return " " + std::to_string(count); }

// Today's date where the program runs, as its report writes it.
std::string local_date_text() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%Y", &local);
    return text;
}

// Until the process waits in the open of a FIFO for its writer, as far as the system tells.
void wait_until_waiting_for_a_writer(int process) {
    auto limit = clock_type::now() + std::chrono::milliseconds(running_limit_milliseconds);
    while (clock_type::now() < limit) {
        std::ifstream wchan("/proc/" + std::to_string(process) + "/wchan");
        std::string waits_in;
        std::getline(wchan, waits_in);
        // A kernel that does not tell says 0; then the announcement has to do.
        if (waits_in == "wait_for_partner" || waits_in == "0" || waits_in.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A tmpfs of a few pages mounted in the directory, where the tests may mount one; otherwise a
// file-size limit stands in for it.
class small_file_system {
public:
    small_file_system(const fs::path& where, std::size_t bytes) : path_(where) {
        fs::create_directory(path_);
        std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~small_file_system() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    small_file_system(const small_file_system&) = delete;
    small_file_system& operator=(const small_file_system&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path path_;
    bool mounted_ = false;
};

class OtherProcesses : public fixed_time_test {
protected:
    process_result run(const std::string& log, run_options options = {}) {
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
        if (options.kill_after_seconds == 0) options.kill_after_seconds = 300;
        return run_tovik(directory.path(), {log, key}, options);
    }
    fs::path path(const std::string& name) const { return directory.path() / name; }
    temporary_directory directory;
};

// While one run appends, another is refused at the open of the report file with 70 and leaves it
// as it is; the first run's section is whole, and a run after it appends its own. Any holder of
// the lock (flock(1)) keeps a run out the same way.
TEST_F(OtherProcesses, OneRunAtATimeAppendsToTheReportFile) {
    ASSERT_EQ(::mkfifo(path("FIFO.LOG").c_str(), 0600), 0);
    directory.write("CALLERS.LOG", lines({caller(7)}));
    running_tovik first(directory.path(), {"FIFO.LOG", key}, environment);
    int fifo = open_fifo_for_writing(path("FIFO.LOG"));
    ASSERT_GE(fifo, 0);
    write_all(fifo, lines({caller(1)}));
    // Its line shown: the first run holds the report file, the line still in its buffer.
    ASSERT_TRUE(first.wait_for_output(caller(1) + "\r\n"));

    process_result second = run("CALLERS.LOG");
    EXPECT_EQ(second.status, 255);
    EXPECT_EQ(mask_locations(second.output), announce("CALLERS.LOG") + error_report("Permission denied"));
    EXPECT_NE(second.output.find(":0089\r\n"), std::string::npos) << "not at the open of the report file";
    EXPECT_EQ(directory.read("Tovik.REP"), "");

    write_all(fifo, lines({other(2), caller(3)}));
    ::close(fifo);
    process_result ended = first.wait();
    EXPECT_EQ(ended.status, 0);
    std::string first_section = report_section(date, {caller(1), caller(3)}, " 2", " 3", key);
    EXPECT_EQ(directory.read("Tovik.REP"), first_section);

    process_result third = run("CALLERS.LOG");
    EXPECT_EQ(third.status, 0);
    std::string third_section = report_section(date, {caller(7)}, " 1", " 1", key);
    EXPECT_EQ(directory.read("Tovik.REP"), first_section + third_section);

    int held = ::open(path("Tovik.REP").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    process_result locked_out = run("CALLERS.LOG");
    ::close(held);
    EXPECT_EQ(locked_out.status, 255);
    EXPECT_EQ(mask_locations(locked_out.output), announce("CALLERS.LOG") + error_report("Permission denied"));
    EXPECT_EQ(directory.read("Tovik.REP"), first_section + third_section);
}

// SIGTERM or SIGHUP while the run waits for the log: the lines so far stay in the report file,
// no summary and no error report follow, and the process ends by the signal.
TEST_F(OtherProcesses, AStopKeepsTheLinesSoFarAndEndsByTheSignal) {
    for (int stop : {SIGTERM, SIGHUP}) {
        temporary_directory own;
        ASSERT_EQ(::mkfifo((own.path() / "FIFO.LOG").c_str(), 0600), 0);
        running_tovik running(own.path(), {"FIFO.LOG", key}, environment);
        int fifo = open_fifo_for_writing(own.path() / "FIFO.LOG");
        ASSERT_GE(fifo, 0);
        // The log stops in the middle of a line.
        write_all(fifo, lines({caller(1), other(2), caller(3)}) + "CALLER 4 OF DAL");
        ASSERT_TRUE(running.wait_for_output(caller(3) + "\r\n"));
        running.send(stop);
        process_result result = running.wait();
        ::close(fifo);
        EXPECT_EQ(result.signal, stop) << strsignal(stop);
        EXPECT_EQ(result.output, announce("FIFO.LOG") + header() + lines({caller(1), caller(3)})) << strsignal(stop);
        EXPECT_EQ(own.read("Tovik.REP"), header() + lines({caller(1), caller(3)})) << strsignal(stop);
    }
}

// With standard input, output and error closed, no file of the run takes their numbers: the
// report file holds its section and nothing else, and a failing run leaves no file behind.
TEST_F(OtherProcesses, ClosedStandardHandlesAreTheNullDevice) {
    directory.write("CALLERS.LOG", lines({caller(1), other(2)}));
    run_options closed;
    closed.standard_handles_closed = true;
    closed.kill_after_seconds = 300;
    // Without the fixed time: its library, loaded first, would take the closed numbers itself.
    std::string today = local_date_text();
    process_result result = run_tovik(directory.path(), {"CALLERS.LOG", key}, closed);
    EXPECT_EQ(result.status, 0);
    if (local_date_text() != today) GTEST_SKIP() << "the run crossed midnight";
    EXPECT_EQ(directory.read("Tovik.REP"), report_section(today, {caller(1)}, " 1", " 2", key));
    EXPECT_EQ(directory.read("CALLERS.LOG"), lines({caller(1), other(2)}));

    temporary_directory empty;
    process_result failed = run_tovik(empty.path(), {"NOSUCH.LOG", key}, closed);
    EXPECT_EQ(failed.status, 255);
    EXPECT_TRUE(fs::is_empty(empty.path()));
}

// Standard output that refuses bytes (the full device, a full file system, a file-size limit)
// no longer ends as a success: the report file is completed, lines and summary, and the run
// ends with 255; what the output took is the start of the screen lines.
TEST_F(OtherProcesses, RefusedStandardOutputEndsTheRunOnceTheReportIsComplete) {
    constexpr std::size_t room = 4096;
    // A section that fits in the room, and screen lines that do not.
    int count = 1;
    auto section_of = [](int matches) {
        std::string counted = count_of(static_cast<std::size_t>(matches));
        return report_section(date, callers(matches), counted, counted, key);
    };
    while (section_of(count + 1).size() < room) ++count;
    std::vector<std::string> matches = callers(count);
    directory.write("CALLERS.LOG", lines(matches));
    std::string section = report_section(date, matches, count_of(matches.size()), count_of(matches.size()), key);
    std::string screen =
        screen_lines("CALLERS.LOG", key, date, matches, count_of(matches.size()), count_of(matches.size()));
    ASSERT_LT(section.size(), room);
    ASSERT_GT(screen.size(), room);

    small_file_system small(path("FULL"), room);
    struct refusal_case {
        std::string name;
        std::string output_file;
        std::optional<std::uint64_t> file_size_limit;
        bool takes_a_start;
    };
    std::vector<refusal_case> cases = {
        {"the full device", "/dev/full", std::nullopt, false},
        {"a file-size limit", "OUT.TXT", room, true},
        {small.mounted() ? "a full file system" : "a full file system (a file-size limit: no mount here)",
         small.mounted() ? "FULL/OUT.TXT" : "OUT.TXT",
         small.mounted() ? std::nullopt : std::optional<std::uint64_t>(room), true},
    };
    for (const refusal_case& test : cases) {
        fs::remove(path("Tovik.REP"));
        run_options options;
        options.output_file = test.output_file;
        options.file_size_limit = test.file_size_limit;
        process_result result = run("CALLERS.LOG", options);
        EXPECT_EQ(result.status, 255) << test.name;
        EXPECT_EQ(result.signal, 0) << test.name;
        EXPECT_EQ(directory.read("Tovik.REP"), section) << test.name;
        if (test.takes_a_start) {
            std::string taken = directory.read(test.output_file);
            EXPECT_FALSE(taken.empty()) << test.name;
            EXPECT_LT(taken.size(), screen.size()) << test.name;
            EXPECT_EQ(taken, screen.substr(0, taken.size())) << test.name;
        }
    }
}

// A report file on a file system that fills: 61 at the write that does not fit, the file keeping
// what the system took, and the report on standard output.
TEST_F(OtherProcesses, AReportFileOnAFullFileSystemIsDiskFull) {
    small_file_system small(path("FULL"), 4096);
    if (!small.mounted()) GTEST_SKIP() << "no file system can be mounted here; the file-size limit tests stand in";
    std::vector<std::string> matches = callers(200);
    directory.write("CALLERS.LOG", lines(matches));
    process_result result = run_tovik(path("FULL"), {"..\\CALLERS.LOG", key}, {environment, ""});
    EXPECT_EQ(result.status, 255);
    std::string section = report_section(date, matches, " 200", " 200", key);
    std::string report = directory.read("FULL/Tovik.REP");
    EXPECT_FALSE(report.empty());
    EXPECT_LT(report.size(), section.size());
    EXPECT_EQ(report, section.substr(0, report.size()));
    std::string masked = mask_locations(result.output);
    EXPECT_EQ(masked.substr(masked.size() - error_report("Disk full").size()), error_report("Disk full"));
}

// Standard output a non-blocking pipe that fills: the run waits for room and goes on, every byte
// arriving in order.
TEST_F(OtherProcesses, ANonBlockingPipeGetsEveryByte) {
    std::vector<std::string> matches = callers(5000);
    directory.write("CALLERS.LOG", lines(matches));
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    run_options options;
    options.output_descriptor = ends[1];
    std::string received;
    bool filled_while_running = false;
    options.alongside = [&](int process, const std::atomic<bool>& ended) {
        ::close(ends[1]);
        int capacity = ::fcntl(ends[0], F_GETPIPE_SZ);
        auto limit = clock_type::now() + std::chrono::milliseconds(running_limit_milliseconds);
        // Nothing is read until the pipe is full, short of a page at most, and the program waits
        // for room (where the system tells what it waits in): it has then met a pipe without room.
        for (int queued = 0; !ended && clock_type::now() < limit;
             std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
            ::ioctl(ends[0], FIONREAD, &queued);
            if (queued < capacity - 4096) continue;
            std::ifstream wchan("/proc/" + std::to_string(process) + "/wchan");
            std::string waits_in;
            std::getline(wchan, waits_in);
            if (waits_in.find("poll") != std::string::npos || waits_in == "0" || waits_in.empty()) {
                filled_while_running = !ended;
                break;
            }
        }
        char buffer[65536];
        for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(count));
        ::close(ends[0]);
    };
    process_result result = run("CALLERS.LOG", options);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(filled_while_running);
    std::string expected = screen_lines("CALLERS.LOG", key, date, matches, " 5000", " 5000");
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected)
        << "the bytes differ from the "
        << std::mismatch(received.begin(), received.end(), expected.begin(), expected.end()).first - received.begin()
        << "th on";
}

// A FIFO log whose writer pauses in the middle of a line: every line found so far is out on
// standard output while the run waits for the rest.
TEST_F(OtherProcesses, LinesAreOutWhileTheLogsWriterPausesMidLine) {
    ASSERT_EQ(::mkfifo(path("FIFO.LOG").c_str(), 0600), 0);
    running_tovik running(directory.path(), {"FIFO.LOG", key}, environment);
    int fifo = open_fifo_for_writing(path("FIFO.LOG"));
    ASSERT_GE(fifo, 0);
    std::string paused = caller(2);
    write_all(fifo, lines({caller(1), other(1)}) + paused.substr(0, 12));
    EXPECT_TRUE(running.wait_for_output(announce("FIFO.LOG") + header() + caller(1) + "\r\n"))
        << "the line waited behind the read";
    write_all(fifo, paused.substr(12) + "\r\n");
    ::close(fifo);
    process_result result = running.wait();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, screen_lines("FIFO.LOG", key, date, {caller(1), caller(2)}, " 2", " 3"));
}

// A FIFO log with no writer yet: the announcement is out while the open waits. A writer that
// comes lets the run go on; a stop ends it there, before any report file exists.
TEST_F(OtherProcesses, AFifoWithoutAWriterYetWaitsWithTheAnnouncementShown) {
    for (bool writer_comes : {true, false}) {
        temporary_directory own;
        ASSERT_EQ(::mkfifo((own.path() / "FIFO.LOG").c_str(), 0600), 0);
        running_tovik running(own.path(), {"FIFO.LOG", key}, environment);
        ASSERT_TRUE(running.wait_for_output(announce("FIFO.LOG")));
        wait_until_waiting_for_a_writer(running.process());
        EXPECT_FALSE(own.exists("Tovik.REP"));
        if (writer_comes) {
            int fifo = open_fifo_for_writing(own.path() / "FIFO.LOG");
            ASSERT_GE(fifo, 0);
            write_all(fifo, lines({caller(1)}));
            ::close(fifo);
            process_result result = running.wait();
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.output, screen_lines("FIFO.LOG", key, date, {caller(1)}, " 1", " 1"));
        } else {
            running.send(SIGTERM);
            process_result result = running.wait();
            EXPECT_EQ(result.signal, SIGTERM);
            EXPECT_EQ(result.output, announce("FIFO.LOG"));
            EXPECT_FALSE(own.exists("Tovik.REP"));
        }
    }
}

// With only the descriptors free that the run's two files take, the date is still that of the
// local time zone: the zone is loaded at the start, while a descriptor is free for its file.
TEST_F(OtherProcesses, TheDateIsLocalWithFewFreeDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    // Whichever zone far from UTC has another date than UTC now: one of them always does.
    struct zone {
        const char* name;
        int hours_east;
    };
    auto date_in = [](int hours_east) {
        std::time_t now = std::time(nullptr) + std::time_t{hours_east} * 3600;
        std::tm shifted{};
        ::gmtime_r(&now, &shifted);
        char text[16];
        std::strftime(text, sizeof text, "%m-%d-%Y", &shifted);
        return std::string(text);
    };
    std::optional<zone> chosen;
    for (zone candidate : {zone{"Pacific/Kiritimati", 14}, zone{"Etc/GMT+12", -12}})
        if (!chosen && fs::exists(fs::path("/usr/share/zoneinfo") / candidate.name) &&
            date_in(candidate.hours_east) != date_in(0))
            chosen = candidate;
    if (!chosen) GTEST_SKIP() << "no zone file of a zone far from UTC";
    directory.write("CALLERS.LOG", lines({caller(1)}));
    for (int attempt = 0; attempt < 2; ++attempt) {
        fs::remove(path("Tovik.REP"));
        std::string before = date_in(chosen->hours_east);
        run_options options;
        options.environment = {std::string("TZ=") + chosen->name};
        options.spare_descriptors = 2;
        options.kill_after_seconds = 300;
        process_result result = run_tovik(directory.path(), {"CALLERS.LOG", key}, options);
        ASSERT_EQ(result.status, 0) << result.output;
        // A run that crossed midnight there is tried once more.
        if (date_in(chosen->hours_east) != before) continue;
        EXPECT_NE(directory.read("Tovik.REP").find("This report compiled on " + before + "\r\n"), std::string::npos)
            << chosen->name << ": " << directory.read("Tovik.REP");
        return;
    }
}

// Whatever the limit of the address space, a run that starts at all ends with its whole output
// or with the report of error 7; it never aborts.
TEST_F(OtherProcesses, AnyAddressSpaceLimitEndsInTheWholeRunOrError7) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here allows";
#endif
    // The limit would bind the emulator's own address space (its translated code, the guest's
    // reserved memory), not the program's allocations.
    if (!program_emulator().empty()) GTEST_SKIP() << "the address-space limit binds the emulator, not the program";
    directory.write("CALLERS.LOG", lines({caller(1), other(2), caller(3)}));
    process_result unlimited = run_tovik(directory.path(), {"CALLERS.LOG", key});
    ASSERT_EQ(unlimited.status, 0);
    auto run_limited = [&](std::uint64_t bytes) {
        fs::remove(path("Tovik.REP"));
        run_options options;
        options.address_space_limit = bytes;
        options.errors_discarded = true;
        options.kill_after_seconds = 300;
        return run_tovik(directory.path(), {"CALLERS.LOG", key}, options);
    };
    // The smallest limit at which the loader can start the program at all.
    std::uint64_t low = 1 << 20;
    std::uint64_t high = 256u << 20;
    ASSERT_NE(run_limited(high).status, 127);
    while (high - low > 4096) {
        std::uint64_t middle = (low + high) / 2 / 4096 * 4096;
        (run_limited(middle).status == 127 ? low : high) = middle;
    }
    const std::string report = error_report("Out of memory");
    int reported = 0;
    int whole = 0;
    for (std::uint64_t limit = high; whole < 3 && limit < high + (64u << 20); limit += std::uint64_t{16} * 1024) {
        process_result result = run_limited(limit);
        std::string at = " at a limit of " + std::to_string(limit) + " bytes";
        ASSERT_EQ(result.signal, 0) << "ended by signal " << result.signal << at;
        if (result.status == 127) continue;  // the loader, just above its own limit
        std::string masked = mask_locations(result.output);
        if (result.status == 0) {
            ++whole;
            EXPECT_EQ(result.output, unlimited.output) << at;
        } else {
            ++reported;
            ASSERT_EQ(result.status, 255) << at;
            ASSERT_GE(masked.size(), report.size()) << at;
            EXPECT_EQ(masked.substr(masked.size() - report.size()), report) << at;
        }
    }
    EXPECT_GT(reported, 0);
    EXPECT_EQ(whole, 3);
}

}  // namespace
}  // namespace tovik::testing
