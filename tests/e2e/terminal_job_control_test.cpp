// SPDX-License-Identifier: MIT
// The built program under job control and a resized terminal, each run a real process on a
// pseudo-terminal read back through a terminal emulator: Ctrl-Z while a write waits for room in a
// full pipe, a stop and a continuation that other processes send, many quick pairs of them, the
// window made taller and shorter during the run and at the key prompt, and a stop at the key prompt.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "report/run_texts.h"
#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"
#include "support/terminal_given_back.h"
#include "support/terminal_session.h"

namespace tovik::testing {
namespace {

using clock_type = std::chrono::steady_clock;

const std::string key = "02-14-92";
const std::string date = "02-15-1992";
const std::string prompt = "Hit any key to return to system";

std::string count_of(int count) { return " " + std::to_string(count); }

// Every screen line of a whole run over log_of(0, count).
std::vector<std::string> all_lines(int count) {
    return split_lines(
        screen_lines("CALLERS.LOG", key, date, matching_lines(0, count), count_of(count), count_of(2 * count)));
}

// Lines the run has shown so far: the announcement, the header and the first matches.
constexpr int lines_before_matches = 5;

// Waits until the condition holds, for at most the milliseconds.
bool within(int milliseconds, const std::function<bool()>& done) {
    auto limit = clock_type::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (clock_type::now() >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::size_t unread_bytes(int pipe_end) {
    int count = 0;
    ::ioctl(pipe_end, FIONREAD, &count);
    return static_cast<std::size_t>(count);
}

class JobControl : public fixed_time_test {
protected:
    session_options options(bool job_control = true) {
        session_options chosen;
        chosen.environment = environment;
        chosen.job_control = job_control;
        return chosen;
    }
    int open_log_for_writing() {
        int log = ::open((directory.path() / "CALLERS.LOG").c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(log, 0);
        return log;
    }
    temporary_directory directory;
};

// Standard output a pipe that the test reads only when it chooses, so that the run's writes wait
// for room in it.
class full_pipe {
public:
    full_pipe() {
        if (::pipe2(ends_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~full_pipe() {
        for (int end : ends_)
            if (end >= 0) ::close(end);
    }
    full_pipe(const full_pipe&) = delete;
    full_pipe& operator=(const full_pipe&) = delete;

    /// The end the program writes; the session closes it.
    int writer() { return std::exchange(ends_[1], -1); }
    /// Until the pipe holds at least half its size and no more comes for a while: the program's
    /// write waits for room.
    bool wait_until_full() {
        std::size_t size = static_cast<std::size_t>(::fcntl(ends_[0], F_GETPIPE_SZ));
        std::size_t last = 0;
        auto still_since = clock_type::now();
        return within(session_limit_milliseconds, [&] {
            std::size_t now = unread_bytes(ends_[0]);
            if (now != last) {
                last = now;
                still_since = clock_type::now();
                return false;
            }
            return now >= size / 2 && clock_type::now() - still_since >= std::chrono::milliseconds(200);
        });
    }
    /// Reads everything until the program's end closes the pipe, pumping the terminal meanwhile.
    std::string read_to_end(terminal_session& session) {
        std::string bytes;
        auto limit = clock_type::now() + std::chrono::milliseconds(session_limit_milliseconds);
        ::fcntl(ends_[0], F_SETFL, O_NONBLOCK);
        for (;;) {
            if (clock_type::now() >= limit) return bytes + "<time limit>";
            char buffer[65536];
            ssize_t count = ::read(ends_[0], buffer, sizeof buffer);
            if (count == 0) return bytes;
            if (count > 0) {
                bytes.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            pollfd readable{ends_[0], POLLIN, 0};
            ::poll(&readable, 1, 10);
            session.pump_until([] { return true; });
        }
    }

private:
    int ends_[2] = {-1, -1};
};

constexpr int many_lines = 20000;

// Ctrl-Z while the run's write waits for room in a full pipe (a pager that Ctrl-Z stopped too):
// the process stops within a second with the terminal given back; after the continuation every
// byte of the output arrives and the run ends normally.
TEST_F(JobControl, CtrlZWhileAWriteWaitsForRoomInAFullPipe) {
    directory.write("CALLERS.LOG", log_of(0, many_lines));
    full_pipe output;
    session_options chosen = options();
    chosen.output_descriptor = output.writer();
    terminal_session session(directory.path(), {"CALLERS.LOG", key}, chosen);
    ASSERT_TRUE(output.wait_until_full());

    session.type("\x1a");
    EXPECT_TRUE(within(1000, [&] { return is_stopped(session.program()); })) << "not stopped within a second";
    ASSERT_TRUE(session.wait_until_stopped());
    EXPECT_TRUE(session.emulator().cursor_visible());
    EXPECT_TRUE(same_mode(session.mode_now(), session.mode_at_start()));

    session.send(SIGCONT);
    std::string received = output.read_to_end(session);
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(received, lines(all_lines(many_lines)));
    EXPECT_EQ(directory.read("Tovik.REP"),
              report_section(date, matching_lines(0, many_lines), count_of(many_lines), count_of(2 * many_lines), key));
    expect_given_back(session);
}

// Ctrl-Z while a write of the screen waits for the terminal to take its bytes: the screen is
// given back as the process stops, and after the continuation it is drawn anew and the run goes on
// to its end with every line where it belongs.
TEST_F(JobControl, CtrlZWhileTheScreenWaitsForTheTerminal) {
    constexpr int count = 5000;
    directory.write("CALLERS.LOG", log_of(0, count));
    terminal_session session(directory.path(), {"CALLERS.LOG", key}, options());
    // Nothing of the terminal is read meanwhile: its queue fills and the run's write waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_FALSE(is_stopped(session.program()));
    session.type("\x1a");
    ASSERT_TRUE(session.wait_until_stopped());
    EXPECT_TRUE(session.emulator().cursor_visible());
    EXPECT_TRUE(same_mode(session.mode_now(), session.mode_at_start()));
    // The write that waited was cut short where it stood, a control sequence ended by CAN.
    EXPECT_NE(session.output().find('\x18'), std::string::npos) << "the stop did not come while a write waited";

    session.send(SIGCONT);
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.emulator().screen(), screen_after(all_lines(count), 25));
    expect_given_back(session);
    EXPECT_EQ(directory.read("Tovik.REP"),
              report_section(date, matching_lines(0, count), count_of(count), count_of(2 * count), key));
}

// SIGTTOU and SIGTTIN, which the terminal sends a job in the background that writes or reads it,
// stop the process as Ctrl-Z does: the terminal given back first, the screen drawn anew after
// the continuation.
TEST_F(JobControl, TerminalOutputAndInputSignalsStopTheProcessAsCtrlZDoes) {
    for (int stop : {SIGTTOU, SIGTTIN}) {
        temporary_directory own;
        ASSERT_EQ(::mkfifo((own.path() / "CALLERS.LOG").c_str(), 0644), 0);
        terminal_session session(own.path(), {"CALLERS.LOG", key}, options());
        int log = ::open((own.path() / "CALLERS.LOG").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(log, 0);
        ASSERT_TRUE(session.write_while_pumping(log, log_of(0, 5)));
        ASSERT_TRUE(session.wait_for_text(matching_line(4)));
        std::vector<std::string> before_stop = session.emulator().screen();

        session.send(stop);
        ASSERT_TRUE(session.wait_until_stopped()) << strsignal(stop);
        EXPECT_TRUE(session.emulator().cursor_visible()) << strsignal(stop);
        EXPECT_TRUE(same_mode(session.mode_now(), session.mode_at_start())) << strsignal(stop);
        session.write_as_shell("\x1b[2J");
        session.send(SIGCONT);
        EXPECT_TRUE(session.pump_until([&] { return session.emulator().screen() == before_stop; })) << strsignal(stop);

        ASSERT_TRUE(session.write_while_pumping(log, log_of(5, 30)));
        ::close(log);
        ASSERT_EQ(session.wait_for_exit(), 0) << strsignal(stop);
        EXPECT_EQ(session.emulator().screen(), screen_after(all_lines(30), 25)) << strsignal(stop);
        expect_given_back(session);
    }
}

// A stop and, 0.3 s later, a continuation, both sent while a write waits for room: the process
// goes on waiting and is never left stopped, neither then nor once the pipe is read.
TEST_F(JobControl, AStopAndAContinuationWhileAWriteWaitsLeaveTheProcessRunning) {
    directory.write("CALLERS.LOG", log_of(0, many_lines));
    full_pipe output;
    session_options chosen = options();
    chosen.output_descriptor = output.writer();
    terminal_session session(directory.path(), {"CALLERS.LOG", key}, chosen);
    ASSERT_TRUE(output.wait_until_full());

    session.send(SIGTSTP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.send(SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(is_stopped(session.program())) << "left stopped while waiting";

    std::string received = output.read_to_end(session);
    ASSERT_EQ(session.wait_for_exit(), 0) << "left stopped once the pipe was read";
    EXPECT_EQ(received, lines(all_lines(many_lines)));
}

// Sends pairs of a stop and a continuation as fast as they go, pumping the terminal meanwhile.
void send_quick_pairs(terminal_session& session, int pairs) {
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        for (int pair = 0; pair < pairs; ++pair) {
            session.send(SIGTSTP);
            session.send(SIGCONT);
        }
        sent.store(true);
    });
    session.pump_until([&] { return sent.load(); });
    sender.join();
}

// 200 quick pairs of a stop and a continuation, to a screen run that waits for its log and to a
// run whose write waits for room in a pipe: the process is never left stopped, and every line
// arrives.
TEST_F(JobControl, ManyQuickStopsAndContinuationsNeverLeaveTheProcessStopped) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer runs a signal's handler only at its own later safe point, so a
    // continuation sent right after a stop can reach the program's handler after the program has
    // already stopped itself for that stop: an order that the system itself never gives.
    GTEST_SKIP() << "the thread sanitizer delays signal handlers past the stop they should cancel";
#endif
    {
        ASSERT_EQ(::mkfifo((directory.path() / "CALLERS.LOG").c_str(), 0644), 0);
        terminal_session session(directory.path(), {"CALLERS.LOG", key}, options());
        int log = open_log_for_writing();
        ASSERT_TRUE(session.write_while_pumping(log, log_of(0, 10)));
        ASSERT_TRUE(session.wait_for_text(matching_line(9)));
        send_quick_pairs(session, 200);
        EXPECT_TRUE(session.pump_until([&] {
            return !is_stopped(session.program()) && session.emulator().row_text(15) == matching_line(9);
        })) << "left stopped at the screen";
        ASSERT_TRUE(session.write_while_pumping(log, log_of(10, 30)));
        ::close(log);
        ASSERT_EQ(session.wait_for_exit(), 0);
        EXPECT_EQ(session.emulator().screen(), screen_after(all_lines(30), 25));
        expect_given_back(session);
        ::unlink((directory.path() / "CALLERS.LOG").c_str());
        ::unlink((directory.path() / "Tovik.REP").c_str());
    }
    {
        directory.write("CALLERS.LOG", log_of(0, many_lines));
        full_pipe output;
        session_options chosen = options();
        chosen.output_descriptor = output.writer();
        terminal_session session(directory.path(), {"CALLERS.LOG", key}, chosen);
        ASSERT_TRUE(output.wait_until_full());
        send_quick_pairs(session, 200);
        EXPECT_TRUE(within(2000, [&] { return !is_stopped(session.program()); })) << "left stopped in the write";
        std::string received = output.read_to_end(session);
        ASSERT_EQ(session.wait_for_exit(), 0);
        EXPECT_EQ(received, lines(all_lines(many_lines)));
    }
}

// The window resized while the run waits for its log: the screen is drawn anew for the new size,
// the cursor's row and those above it kept, and every later line and both summary lines land
// where the new size puts them.
TEST_F(JobControl, AResizeDuringTheRunDrawsTheScreenForTheNewSize) {
    struct resize_case {
        int rows, columns, new_rows, new_columns;
    };
    for (const resize_case& test :
         {resize_case{25, 80, 40, 100}, resize_case{40, 80, 25, 80}, resize_case{25, 80, 12, 80}}) {
        temporary_directory own;
        ASSERT_EQ(::mkfifo((own.path() / "CALLERS.LOG").c_str(), 0644), 0);
        session_options chosen = options(false);
        chosen.rows = test.rows;
        chosen.columns = test.columns;
        terminal_session session(own.path(), {"CALLERS.LOG", key}, chosen);
        int log = ::open((own.path() / "CALLERS.LOG").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(log, 0);
        ASSERT_TRUE(session.write_while_pumping(log, log_of(0, 30)));
        ASSERT_TRUE(session.wait_for_text(matching_line(29)));
        std::string where = std::to_string(test.rows) + " to " + std::to_string(test.new_rows) + " rows";

        // The window kept what fits of the rows up to the cursor: the last lines shown.
        std::vector<std::string> all = all_lines(40);
        std::size_t shown = lines_before_matches + 30;
        std::size_t kept = std::min<std::size_t>(
            {shown, static_cast<std::size_t>(test.rows - 2), static_cast<std::size_t>(test.new_rows - 2)});
        std::vector<std::string> from_the_resize(all.begin() + static_cast<std::ptrdiff_t>(shown - kept), all.end());
        std::vector<std::string> at_the_resize(from_the_resize.begin(),
                                               from_the_resize.begin() + static_cast<std::ptrdiff_t>(kept));
        session.resize(test.new_rows, test.new_columns);
        EXPECT_TRUE(session.pump_until([&] {
            return session.emulator().screen() == screen_after(at_the_resize, test.new_rows) &&
                   session.emulator().cursor() == emulator_position{static_cast<int>(kept) + 1, 1};
        })) << where
            << ": not drawn anew";

        ASSERT_TRUE(session.write_while_pumping(log, log_of(30, 40)));
        ::close(log);
        ASSERT_EQ(session.wait_for_exit(), 0);
        EXPECT_EQ(session.emulator().screen(), screen_after(from_the_resize, test.new_rows)) << where;
        expect_given_back(session);
        EXPECT_EQ(own.read("Tovik.REP"), report_section(date, matching_lines(0, 40), " 40", " 80", key));
    }
}

// The window resized at the key prompt, taller and then shorter: the prompt is drawn again on the
// cursor's row each time, and a key still ends the wait.
TEST_F(JobControl, AResizeAtTheKeyPromptDrawsThePromptAgain) {
    terminal_session session(directory.path(), {"NOSUCH.LOG", key}, options(false));
    ASSERT_TRUE(session.wait_for_key_wait());
    ASSERT_TRUE(session.wait_for_text(prompt));
    auto prompts = [&] {
        std::size_t count = 0;
        for (std::size_t at = session.output().find(prompt); at != std::string::npos;
             at = session.output().find(prompt, at + 1))
            ++count;
        return count;
    };
    std::size_t drawn = 1;
    for (int rows : {40, 3}) {
        session.resize(rows, 80);
        ++drawn;
        EXPECT_TRUE(session.pump_until([&] {
            return prompts() == drawn && session.emulator().row_text(session.emulator().cursor().row) == prompt;
        })) << rows
            << " rows: the prompt is not drawn again";
    }
    session.type("x");
    ASSERT_EQ(session.wait_for_exit(), 255);
    EXPECT_EQ(session.pending_input(), 0u);
    expect_given_back(session);
}

// A stop at the key prompt ends the prompt's line before the shell writes; after the continuation
// the prompt is drawn again and a key ends the wait.
TEST_F(JobControl, AStopAtTheKeyPromptEndsItsLineAndTheContinuationDrawsItAgain) {
    terminal_session session(directory.path(), {"NOSUCH.LOG", key}, options());
    ASSERT_TRUE(session.wait_for_key_wait());
    ASSERT_TRUE(session.wait_for_text(prompt));
    emulator_position at_prompt = session.emulator().cursor();

    session.send(SIGTSTP);
    ASSERT_TRUE(session.wait_until_stopped());
    EXPECT_EQ(session.emulator().cursor(), (emulator_position{at_prompt.row + 1, 1})) << "the prompt's line not ended";
    EXPECT_TRUE(session.emulator().cursor_visible());
    EXPECT_TRUE(same_mode(session.mode_now(), session.mode_at_start()));
    session.write_as_shell("[1]+  Stopped  tovik NOSUCH.LOG 02-14-92\r\n$ fg\r\n");
    EXPECT_EQ(session.emulator().row_text(at_prompt.row), prompt);

    session.send(SIGCONT);
    EXPECT_TRUE(session.pump_until([&] { return session.emulator().row_text(at_prompt.row + 3) == prompt; }))
        << "the prompt is not drawn again";
    ASSERT_TRUE(session.wait_for_key_wait());
    session.type("x");
    ASSERT_EQ(session.wait_for_exit(), 255);
    EXPECT_EQ(session.pending_input(), 0u) << "the key was not read";
    expect_given_back(session);
}

}  // namespace
}  // namespace tovik::testing
