// SPDX-License-Identifier: MIT
#pragma once
// Runs the built program on a pseudo-terminal of a chosen size, as a user at a terminal would,
// and feeds everything it writes to the terminal into a terminal emulator. Every wait has a
// limit, so that no test can hang.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/terminal_emulator.h"

namespace tovik::testing {

struct session_options {
    int rows = 25;
    int columns = 80;
    std::string locale = "C.UTF-8";  ///< LC_ALL of the program
    /// Added to the program's environment, NAME=value; a bare NAME leaves the variable out.
    std::vector<std::string> environment;
    std::string input_file;      ///< standard input from this file instead of the terminal
    std::string output_file;     ///< standard output to this file, relative to the directory
    int output_descriptor = -1;  ///< standard output to this descriptor; the session closes it
    std::string program;         ///< the program to run; tovik_binary() when empty
    /// The program runs on this machine even where the tests run the target's programs under an
    /// emulator: a shell of the machine's own, which starts the target's program itself.
    bool native = false;
    /// When set, the program's stack is limited to this many bytes (RLIMIT_STACK).
    std::size_t stack_limit = 0;
    /// The program in a process group of its own, in the foreground, below a parent that waits for
    /// it as a shell does: a process group that Ctrl-Z can stop (an orphaned one it cannot).
    bool job_control = false;
    /// The terminal's descriptor non-blocking, as a program before may have left it.
    bool nonblocking = false;
    /// The terminal's output queue full when the program starts, so that its first writes find no
    /// room (with nonblocking: EAGAIN) until the test reads the terminal.
    bool output_full_at_start = false;
};

/// How long any wait of a session may take before the test gives up on it.
inline constexpr int session_limit_milliseconds = 20000;

class terminal_session {
public:
    terminal_session(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                     const session_options& options = {});
    ~terminal_session();
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;

    terminal_emulator& emulator() { return emulator_; }
    /// Every byte the terminal received.
    const std::string& output() const { return output_; }
    /// The terminal's mode as the program found it.
    const termios& mode_at_start() const { return mode_at_start_; }
    termios mode_now() const;
    /// Bytes typed but not read yet.
    std::size_t pending_input() const;

    /// Types the bytes at the keyboard.
    void type(std::string_view keys);
    /// Reads what the terminal receives until done() holds; false when the limit passed first.
    bool pump_until(const std::function<bool()>& done);
    /// Until the text stands on the emulator's screen.
    bool wait_for_text(const std::string& text);
    /// Until the program waits for a single key (the terminal taken out of line mode).
    bool wait_for_key_wait();
    /// Writes the bytes to the descriptor, a pipe or FIFO the program reads, reading the terminal
    /// meanwhile so that neither side blocks the other.
    bool write_while_pumping(int descriptor, std::string_view bytes);
    /// Until the program has ended and all it wrote is on the emulator. Its exit status, -1 when a
    /// signal ended it, -2 when the limit passed first.
    int wait_for_exit();
    /// The signal that ended the program, once wait_for_exit has returned -1.
    int end_signal() const { return signal_; }
    /// The program's process id.
    pid_t program() const { return program_; }
    /// The terminal's foreground process group, as a shell with job control sets it.
    pid_t foreground_group() const;
    /// Sends the signal to the program.
    void send(int signal_number) const;
    /// Reads the terminal until the program is stopped and all it wrote before is on the emulator;
    /// false when the limit passed first.
    bool wait_until_stopped();
    /// Writes through the terminal as the shell would after the program, and shows it.
    void write_as_shell(std::string_view bytes);
    /// Resizes the terminal as its user would resize the window: the emulator first, then the
    /// pseudo-terminal, whose foreground process group gets SIGWINCH.
    void resize(int rows, int columns);

private:
    bool pump_once(int milliseconds);
    void end_overdue_run();
    void write_marked(std::string_view bytes);

    terminal_emulator emulator_;
    int master_ = -1;
    int slave_ = -1;
    pid_t child_ = -1;
    pid_t program_ = -1;
    int status_ = -2;
    int signal_ = 0;
    bool exited_ = false;
    /// A run still going run_limit_seconds after its start is killed, and the test fails.
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    termios mode_at_start_{};
    std::string output_;
    int markers_ = 0;
};

/// Whether two terminal modes are the same in every flag and control character.
bool same_mode(const termios& first, const termios& second);

/// The screen rows after a run has shown the lines, each of which fits in a row: the window holds
/// the last of them above the cursor's empty row, and the bottom row is blank.
std::vector<std::string> screen_after(const std::vector<std::string>& lines, int height);

}  // namespace tovik::testing
