// SPDX-License-Identifier: MIT
// The built program run from a real shell with job control (bash, interactive, on a
// pseudo-terminal read back through a terminal emulator): stopped at the screen and at the key
// prompt, then killed, continued in the background with and without tostop, resized while stopped
// and brought back; and started in the background. After each, the shell's terminal has the modes the shell had, and
// nothing of the program's reached the terminal once it stopped. Each sequence is repeated, 20 times where the program
// runs natively and 3 times under an emulator, whose runs take seconds each.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "support/expected.h"
#include "support/process.h"
#include "support/terminal_session.h"

namespace tovik::testing {
namespace {

const std::string key = "02-14-92";
const std::string prompt = "Hit any key to return to system";

int repetitions() { return program_emulator().empty() ? 20 : 3; }

// The command line that runs the built program, through the emulator where there is one.
std::string program_line() {
    std::string line;
    for (const std::string& word : program_command(release_program(), {})) line += word + " ";
    return line;
}

// Occurrences of the text in the bytes from the offset on.
std::size_t count_of(const std::string& bytes, const std::string& text, std::size_t from = 0) {
    std::size_t count = 0;
    for (std::size_t at = bytes.find(text, from); at != std::string::npos; at = bytes.find(text, at + 1)) ++count;
    return count;
}

// What the terminal received from the offset on, escapes shown as text, for a failure's message.
std::string received_since(const std::string& bytes, std::size_t from) {
    std::string shown;
    for (char byte : bytes.substr(std::min(from, bytes.size())))
        shown += byte == '\x1b' ? std::string("<ESC>") : std::string(1, byte);
    return shown;
}

// bash on the pseudo-terminal: no start-up files, no line editing (so that it writes plain text
// alone), "$ " as its prompt, job notices at once (set -b). $T runs the program.
class shell {
public:
    shell(const std::filesystem::path& directory, int rows = 25, int columns = 80)
        : session_(directory, {"--norc", "--noprofile", "--noediting", "-i"}, options(rows, columns)) {
        run("set -b");
    }

    terminal_session& session() { return session_; }
    const std::string& output() const { return session_.output(); }

    /// Types the command and waits until the shell has run it and reads again.
    bool run(const std::string& command) {
        session_.type(command + "\r");
        return synchronise();
    }
    /// Types the line without waiting for it to end.
    void start(const std::string& line) { session_.type(line + "\r"); }
    /// Until the shell has told of one more stopped job than it had before.
    bool wait_for_stop(std::size_t stops_before) {
        return session_.pump_until([&] { return count_of(output(), "Stopped") > stops_before; });
    }
    std::size_t stops() const { return count_of(output(), "Stopped"); }
    /// Until the shell reads a command again; its echo of a number it computes tells when.
    bool synchronise() {
        std::string mark = "@" + std::to_string(1000 + ++marks_) + "@";
        session_.type("echo @$((1000+" + std::to_string(marks_) + "))@\r");
        return session_.pump_until([&] { return output().find(mark + "\r\n") != std::string::npos; });
    }
    /// Until the shell has told of the text (a job's end) from the offset on, asking it for its
    /// jobs now and then. It looks for the ends of its jobs when a command it starts ends, so one
    /// is started each time.
    bool wait_for_report(const std::string& text, std::size_t from) {
        for (int asked = 0; asked < 100; ++asked) {
            if (!synchronise()) return false;
            if (output().find(text, from) != std::string::npos) return true;
            if (!run("/bin/true; jobs")) return false;
        }
        return false;
    }

private:
    static session_options options(int rows, int columns) {
        session_options chosen;
        chosen.program = "/bin/bash";
        chosen.native = true;
        chosen.rows = rows;
        chosen.columns = columns;
        chosen.environment = {"PS1=$ ", "PS2=", "HISTFILE=/dev/null", "PROMPT_COMMAND", "T=" + program_line()};
        return chosen;
    }

    terminal_session session_;
    int marks_ = 0;
};

struct ending {
    const char* name;
    std::vector<std::string> commands;  ///< "<stop>": until the shell tells of the run stopped again
    const char* reported;               ///< how the shell tells of the run's end
    bool tostop = false;                ///< the terminal stops background jobs that write to it
};

const std::vector<ending> endings = {
    {"kill %1", {"kill %1"}, "Terminated"},
    {"kill -HUP %1", {"kill -HUP %1"}, "Hangup"},
    {"kill -USR1 %1, then a continuation", {"kill -USR1 %1", "kill -CONT %1"}, "User defined signal 1"},
    {"bg, then kill %1", {"bg", "<stop>", "kill %1"}, "Terminated"},
    {"bg with tostop, then kill %1", {"bg", "<stop>", "kill %1"}, "Terminated", true},
};

// One sequence, at one place.
struct shell_case {
    bool at_key_prompt;
    ending sequence;
};

std::vector<shell_case> shell_cases() {
    std::vector<shell_case> cases;
    for (bool at_key_prompt : {false, true})
        for (const ending& sequence : endings) cases.push_back({at_key_prompt, sequence});
    return cases;
}

void PrintTo(const shell_case& test, std::ostream* out) {
    *out << (test.at_key_prompt ? "at the key prompt, " : "at the screen, ") << test.sequence.name;
}

std::string case_name(const ::testing::TestParamInfo<shell_case>& info) {
    std::string name = info.param.at_key_prompt ? "AtTheKeyPrompt_" : "AtTheScreen_";
    for (char character : std::string(info.param.sequence.name))
        if (std::isalnum(static_cast<unsigned char>(character))) name += character;
    return name;
}

// The shell itself (bash 5.2, glibc's malloc) now and then aborts on a heavily loaded machine
// while it tells of its jobs ("Fatal glibc error: malloc assertion failure"), whatever job it
// runs: the run cannot be judged then. Looked at only after a wait failed.
bool shell_aborted(shell& bash) {
    return bash.output().find("Fatal glibc error") != std::string::npos && bash.session().wait_for_exit() == -1;
}

// Where the run is when it is stopped: at its screen, waiting for the log (a FIFO), or at the key
// prompt after a failed open. The test holds the FIFO open for both reading and writing, so that
// every run finds a writer and none finds its end.
class ShellJobControl : public ::testing::TestWithParam<shell_case> {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkfifo((directory.path() / "F.LOG").c_str(), 0644), 0);
        log = ::open((directory.path() / "F.LOG").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(log, 0);
    }
    void TearDown() override {
        if (log >= 0) ::close(log);
    }

    // Starts the run and waits until it shows its screen, or its key prompt.
    bool start_run(shell& bash, bool at_key_prompt, int number) {
        if (at_key_prompt) {
            bash.start("$T NOPE.LOG " + key);
            return bash.session().wait_for_key_wait() && bash.session().wait_for_text(prompt);
        }
        bash.start("$T F.LOG " + key);
        return bash.session().write_while_pumping(log, log_of(number, number + 1)) &&
               bash.session().wait_for_text(matching_line(number));
    }

    // Stops the run as a user does: Ctrl-Z at the screen; at the key prompt, where Ctrl-Z is a key,
    // a stop signal sent to the job.
    bool stop_run(shell& bash, bool at_key_prompt) {
        std::size_t stops = bash.stops();
        if (at_key_prompt)
            ::killpg(bash.session().foreground_group(), SIGTSTP);
        else
            bash.session().type("\x1a");
        return bash.wait_for_stop(stops);
    }

    temporary_directory directory;
    int log = -1;
};

// A run stopped, then ended by a signal or continued in the background: the shell's modes stay
// as the shell set them, and once the run has stopped nothing reaches the terminal but the
// shell's own plain text.
TEST_P(ShellJobControl, LeavesTheTerminalToTheShell) {
    const bool at_key_prompt = GetParam().at_key_prompt;
    const ending& sequence = GetParam().sequence;
    {
        shell bash(directory.path());
        if (sequence.tostop) {
            ASSERT_TRUE(bash.run("stty tostop"));
        }
        termios shell_mode = bash.session().mode_now();
        for (int repetition = 0; repetition < repetitions(); ++repetition) {
            std::string where = std::string(sequence.name) + ", repetition " + std::to_string(repetition + 1);
            bool shown = start_run(bash, at_key_prompt, repetition);
            if (!shown && shell_aborted(bash)) GTEST_SKIP() << where << ": the shell aborted";
            ASSERT_TRUE(shown) << where << ": the run did not show";
            bool stopped = stop_run(bash, at_key_prompt);
            if (!stopped && shell_aborted(bash)) GTEST_SKIP() << where << ": the shell aborted";
            ASSERT_TRUE(stopped) << where << ": the run did not stop";
            std::size_t after_stop = bash.output().size();
            std::size_t before_command = after_stop;
            for (const std::string& command : sequence.commands) {
                if (command == "<stop>") {
                    // A job in the background is told of at the shell's next command.
                    ASSERT_TRUE(bash.wait_for_report("Stopped", before_command))
                        << where << ": the run in the background did not stop:\n"
                        << received_since(bash.output(), after_stop);
                    continue;
                }
                before_command = bash.output().size();
                bool ran = bash.run(command);
                if (!ran && shell_aborted(bash)) GTEST_SKIP() << where << ": the shell aborted";
                ASSERT_TRUE(ran) << where << ": " << command << " did not end:\n"
                                 << received_since(bash.output(), after_stop);
            }
            // The job is gone once the shell has told of its end (its number is free again): the
            // shell tells of it at its next command, if not at once.
            bool ended = bash.wait_for_report(sequence.reported, after_stop);
            if (!ended && shell_aborted(bash)) GTEST_SKIP() << where << ": the shell aborted";
            ASSERT_TRUE(ended) << where << ": the run did not end:\n" << received_since(bash.output(), after_stop);
            std::string after = bash.output().substr(after_stop);
            EXPECT_TRUE(same_mode(bash.session().mode_now(), shell_mode)) << where << ": the shell's modes changed";
            EXPECT_EQ(after.find('\x1b'), std::string::npos) << where << ": the run wrote to the terminal:\n" << after;
            EXPECT_EQ(after.find(prompt), std::string::npos) << where << ": the prompt was drawn again";
            EXPECT_EQ(after.find("tovik: "), std::string::npos) << where << ": the diagnostic reached the terminal";
            EXPECT_EQ(after.find("CALLER "), std::string::npos) << where << ": the lines were drawn again";
            if (HasFailure()) return;
        }
        EXPECT_EQ(count_of(bash.output(), at_key_prompt ? prompt : "Searching F.LOG"),
                  static_cast<std::size_t>(repetitions()))
            << sequence.name << ": a run drawn again";
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ShellJobControl, ::testing::ValuesIn(shell_cases()), case_name);

std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    return text;
}

// The screen rows after the lines, each wrapped at the width: the window holds the last rows
// above the cursor's empty row, and the bottom row is blank.
std::vector<std::string> screen_of(const std::vector<std::string>& lines, int rows, int columns) {
    std::vector<std::string> wrapped;
    for (const std::string& line : lines) {
        if (line.empty()) wrapped.emplace_back();
        for (const std::string& row : rows_of(line, static_cast<std::size_t>(columns))) wrapped.push_back(row);
    }
    return screen_after(wrapped, rows);
}

// A screen run started in the background stops before it takes the terminal: nothing of it
// reaches the terminal until fg, which clears the screen and shows the lines; the shell's modes
// are as they were once the run has ended.
TEST_F(ShellJobControl, AScreenRunStartedInTheBackgroundWaitsForFg) {
    shell bash(directory.path());
    termios shell_mode = bash.session().mode_now();
    std::size_t before = bash.output().size();
    bash.start("$T F.LOG " + key + " &");
    ASSERT_TRUE(bash.wait_for_report("Stopped", before)) << received_since(bash.output(), before);
    ASSERT_TRUE(bash.synchronise());
    EXPECT_EQ(bash.output().find('\x1b', before), std::string::npos) << "drawn from the background:\n"
                                                                     << received_since(bash.output(), before);
    EXPECT_TRUE(same_mode(bash.session().mode_now(), shell_mode));

    bash.start("fg");
    ASSERT_TRUE(bash.session().write_while_pumping(log, log_of(0, 1)));
    ASSERT_TRUE(bash.session().wait_for_text(matching_line(0)));
    EXPECT_EQ(bash.session().emulator().row_text(1), "Searching F.LOG for callers on " + key);
    ASSERT_TRUE(stop_run(bash, false));
    ASSERT_TRUE(bash.run("kill %1"));
    ASSERT_TRUE(bash.wait_for_report("Terminated", before));
    EXPECT_TRUE(same_mode(bash.session().mode_now(), shell_mode));
}

// The window resized while the run is stopped (the shell, in the foreground, hears of it): after
// fg the screen is drawn at the new size, a line longer than the row wrapped again at the new
// width with every character once, and the run's scrolling region the new window's.
TEST_F(ShellJobControl, AWindowResizedWhileTheRunIsStoppedIsDrawnAtItsNewSizeAfterFg) {
    const std::string long_line = "LONG CALLER 02-14-92 " + std::string(60, 'a') + std::string(60, 'b') + "END";
    shell bash(directory.path());
    bash.start("$T F.LOG " + key);
    ASSERT_TRUE(bash.session().write_while_pumping(log, log_of(0, 3) + long_line + "\r\n"));
    ASSERT_TRUE(bash.session().wait_for_text("END"));
    std::vector<std::string> shown = {"Searching F.LOG for callers on " + key, "", std::string(34, '-'),
                                      "This report compiled on " + today(), ""};
    for (const std::string& match : matching_lines(0, 3)) shown.push_back(match);
    shown.push_back(long_line);
    ASSERT_EQ(bash.session().emulator().screen(), screen_of(shown, 25, 80));

    struct size {
        int rows, columns;
    };
    for (size next : {size{40, 60}, size{12, 100}, size{20, 33}}) {
        std::string where = std::to_string(next.rows) + " rows of " + std::to_string(next.columns);
        ASSERT_TRUE(stop_run(bash, false)) << where;
        bash.session().resize(next.rows, next.columns);
        std::size_t before_fg = bash.output().size();
        bash.start("fg");
        std::vector<std::string> expected = screen_of(shown, next.rows, next.columns);
        EXPECT_TRUE(bash.session().pump_until([&] { return bash.session().emulator().screen() == expected; }))
            << where << ": not drawn at the new size:\n"
            << received_since(bash.output(), before_fg);
        EXPECT_NE(bash.output().find("\x1b[1;" + std::to_string(next.rows - 1) + "r", before_fg), std::string::npos)
            << where << ": the scrolling region is not the new window's";
    }
    ASSERT_TRUE(stop_run(bash, false));
    ASSERT_TRUE(bash.run("kill %1"));
    ASSERT_TRUE(bash.wait_for_report("Terminated", 0));
}

}  // namespace
}  // namespace tovik::testing
