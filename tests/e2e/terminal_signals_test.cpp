// SPDX-License-Identifier: MIT
// The built program on a pseudo-terminal while other processes act on it, read back through a
// terminal emulator: a stop by SIGTERM or SIGHUP, Ctrl-Z and the continuation, the terminal read
// as the log and ended by Ctrl-D, and a terminal whose descriptor is non-blocking.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "report/run_texts.h"
#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"
#include "support/terminal_given_back.h"
#include "support/terminal_session.h"

namespace tovik::testing {
namespace {

const std::string key = "02-14-92";
const std::string date = "02-15-1992";

std::string header() { return lines({"", std::string(run_texts::rule_line), "This report compiled on " + date, ""}); }

// The screen lines of a run that has shown the matches so far and waits for more.
std::vector<std::string> lines_so_far(const std::vector<std::string>& matches) {
    std::vector<std::string> shown = split_lines("Searching CALLERS.LOG for callers on " + key + "\r\n" + header());
    shown.insert(shown.end(), matches.begin(), matches.end());
    return shown;
}

class TerminalSignals : public fixed_time_test {
protected:
    session_options options() {
        session_options chosen;
        chosen.environment = environment;
        return chosen;
    }
    int open_log_for_writing() {
        int log = ::open((directory.path() / "CALLERS.LOG").c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(log, 0);
        return log;
    }
    temporary_directory directory;
};

// SIGTERM, SIGHUP or any other signal whose default ends a process while the run waits for its
// log: the terminal is given back as at any end, the report file keeps the lines so far and no
// summary, and the process ends by the signal.
TEST_F(TerminalSignals, AStopDuringTheRunGivesTheTerminalBack) {
    std::vector<int> stops{SIGTERM,   SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                           SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGRTMIN};
    // The user-mode emulator keeps the highest real-time signal for itself: sent to the emulated
    // program, it never reaches the program.
    if (program_emulator().empty()) stops.push_back(SIGRTMAX);
    for (int stop : stops) {
        temporary_directory own;
        ASSERT_EQ(::mkfifo((own.path() / "CALLERS.LOG").c_str(), 0644), 0);
        terminal_session session(own.path(), {"CALLERS.LOG", key}, options());
        int log = ::open((own.path() / "CALLERS.LOG").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(log, 0);
        ASSERT_TRUE(session.write_while_pumping(log, log_of(0, 3)));
        ASSERT_TRUE(session.wait_for_text(matching_line(2)));
        session.send(stop);
        ASSERT_EQ(session.wait_for_exit(), -1) << strsignal(stop);
        ::close(log);
        EXPECT_EQ(session.end_signal(), stop);
        EXPECT_EQ(session.emulator().screen(), screen_after(lines_so_far(matching_lines(0, 3)), 25)) << strsignal(stop);
        EXPECT_EQ(session.emulator().cursor(), (emulator_position{9, 1}));
        expect_given_back(session);
        EXPECT_EQ(own.read("Tovik.REP"), header() + lines(matching_lines(0, 3))) << strsignal(stop);
    }
}

// A stop while the key prompt waits: the terminal's own mode is back (canonical, echo, signals),
// and the process ends by the signal.
TEST_F(TerminalSignals, AStopAtTheKeyPromptGivesTheTerminalBack) {
    terminal_session session(directory.path(), {"NOSUCH.LOG", key}, options());
    ASSERT_TRUE(session.wait_for_key_wait());
    ASSERT_TRUE(session.wait_for_text("Hit any key to return to system"));
    session.send(SIGHUP);
    ASSERT_EQ(session.wait_for_exit(), -1);
    EXPECT_EQ(session.end_signal(), SIGHUP);
    expect_given_back(session);
}

// A signal at the key prompt after a failed open, on a terminal that takes control sequences and on
// a dumb one: the diagnostic stands on a row of its own below the prompt's.
TEST_F(TerminalSignals, ASignalAtTheKeyPromptLeavesTheDiagnosticARowOfItsOwn) {
    for (const char* term : {"TERM=xterm", "TERM=dumb"})
        for (int stop : {SIGTERM, SIGHUP, SIGUSR1}) {
            std::string where = std::string(term) + ", " + strsignal(stop);
            session_options chosen = options();
            chosen.environment.emplace_back(term);
            terminal_session session(directory.path(), {"NOPE.LOG", key}, chosen);
            ASSERT_TRUE(session.wait_for_key_wait()) << where;
            ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << where;
            int prompt_row = session.emulator().cursor().row;
            session.send(stop);
            ASSERT_EQ(session.wait_for_exit(), -1) << where;
            EXPECT_EQ(session.emulator().row_text(prompt_row), "Hit any key to return to system") << where;
            EXPECT_EQ(session.emulator().row_text(prompt_row + 1), missing_log_line("NOPE.LOG")) << where;
        }
}

// Ctrl-Z gives the terminal back before the process stops; when it goes on, the screen is taken
// again and drawn anew over what the shell wrote meanwhile, and the run goes on to its end.
TEST_F(TerminalSignals, CtrlZGivesTheTerminalBackAndTheContinuationDrawsTheScreenAnew) {
    ASSERT_EQ(::mkfifo((directory.path() / "CALLERS.LOG").c_str(), 0644), 0);
    session_options chosen = options();
    chosen.job_control = true;
    terminal_session session(directory.path(), {"CALLERS.LOG", key}, chosen);
    int log = open_log_for_writing();
    ASSERT_TRUE(session.write_while_pumping(log, log_of(0, 25)));
    ASSERT_TRUE(session.wait_for_text(matching_line(24)));
    std::vector<std::string> before_stop = screen_after(lines_so_far(matching_lines(0, 25)), 25);
    ASSERT_EQ(session.emulator().screen(), before_stop);

    session.type("\x1a");
    ASSERT_TRUE(session.wait_until_stopped());
    EXPECT_TRUE(session.emulator().cursor_visible());
    EXPECT_TRUE(same_mode(session.mode_now(), session.mode_at_start()));
    // The shell writes below the last line, the whole screen scrolling.
    session.write_as_shell("\r\n[1]+  Stopped  tovik CALLERS.LOG 02-14-92\r\n$ fg\r\n");
    EXPECT_EQ(session.emulator().row_text(24), "$ fg");

    session.send(SIGCONT);
    EXPECT_TRUE(session.pump_until([&] { return session.emulator().screen() == before_stop; })) << "not drawn anew";
    EXPECT_FALSE(session.emulator().cursor_visible());
    EXPECT_EQ(session.mode_now().c_lflag & ECHO, 0u) << "typed keys echo again during the run";

    ASSERT_TRUE(session.write_while_pumping(log, log_of(25, 30)));
    ::close(log);
    ASSERT_EQ(session.wait_for_exit(), 0);
    std::vector<std::string> all =
        split_lines(screen_lines("CALLERS.LOG", key, date, matching_lines(0, 30), " 30", " 60"));
    EXPECT_EQ(session.emulator().screen(), screen_after(all, 25));
    expect_given_back(session);
    EXPECT_EQ(directory.read("Tovik.REP"), report_section(date, matching_lines(0, 30), " 30", " 60", key));
}

// The terminal read as the log (CON) ends at Ctrl-D, as a device with no more bytes; the run then
// ends normally and the terminal's mode is put back.
TEST_F(TerminalSignals, CtrlDEndsTheTerminalReadAsTheLog) {
    terminal_session session(directory.path(), {"CON", key}, options());
    // Typed once the terminal is read raw, so that the lines reach the log as typed.
    ASSERT_TRUE(session.wait_for_key_wait());
    session.type(matching_line(1) + "\r" + other_line(2) + "\r");
    ASSERT_TRUE(session.wait_for_text(matching_line(1)));
    session.type("\x04");
    ASSERT_EQ(session.wait_for_exit(), 0);
    EXPECT_TRUE(session.wait_for_text(" 2 total callers reviewed"));
    expect_given_back(session);
    EXPECT_EQ(directory.read("Tovik.REP"), report_section(date, {matching_line(1)}, " 1", " 2", key));
}

// Killing a run that reads the terminal as its log gives the terminal back from its raw mode.
TEST_F(TerminalSignals, KillingARunThatReadsTheTerminalGivesItBack) {
    terminal_session session(directory.path(), {"CON", key}, options());
    ASSERT_TRUE(session.wait_for_key_wait());
    // A line ends once the byte after its CR has come: the next line's first.
    session.type(matching_line(1) + "\r" + "OTH");
    ASSERT_TRUE(session.wait_for_text(matching_line(1)));
    session.send(SIGTERM);
    ASSERT_EQ(session.wait_for_exit(), -1);
    EXPECT_EQ(session.end_signal(), SIGTERM);
    expect_given_back(session);
    EXPECT_EQ(directory.read("Tovik.REP"), header() + lines({matching_line(1)}));
}

// A terminal whose descriptor is non-blocking: the key prompt still waits for its key.
TEST_F(TerminalSignals, ANonBlockingTerminalStillWaitsForTheKey) {
    session_options chosen = options();
    chosen.nonblocking = true;
    terminal_session session(directory.path(), {"NOSUCH.LOG", key}, chosen);
    ASSERT_TRUE(session.wait_for_key_wait());
    ASSERT_TRUE(session.wait_for_text("Hit any key to return to system"));
    session.type("x");
    ASSERT_EQ(session.wait_for_exit(), 255);
    EXPECT_EQ(session.pending_input(), 0u) << "the key was not read";
    EXPECT_EQ(session.emulator().row_text(5), "Hit any key to return to system");
    expect_given_back(session);
}

// A non-blocking terminal that has no room when the run starts: every row and every sequence of
// the screen still arrives, and the terminal is given back.
TEST_F(TerminalSignals, ANonBlockingTerminalLosesNoByteOfTheScreen) {
    directory.write("CALLERS.LOG", log_of(0, 30));
    session_options chosen = options();
    chosen.nonblocking = true;
    chosen.output_full_at_start = true;
    terminal_session session(directory.path(), {"CALLERS.LOG", key}, chosen);
    ASSERT_EQ(session.wait_for_exit(), 0);
    std::vector<std::string> all =
        split_lines(screen_lines("CALLERS.LOG", key, date, matching_lines(0, 30), " 30", " 60"));
    EXPECT_EQ(session.emulator().screen(), screen_after(all, 25));
    EXPECT_EQ(session.emulator().cursor(), (emulator_position{24, 1}));
    expect_given_back(session);
    EXPECT_EQ(directory.read("Tovik.REP"), report_section(date, matching_lines(0, 30), " 30", " 60", key));
}

}  // namespace
}  // namespace tovik::testing
