// SPDX-License-Identifier: MIT
#include "support/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/process.h"

extern char** environ;

namespace tovik::testing {
namespace {

using clock_type = std::chrono::steady_clock;

bool is_locale_variable(const char* variable) {
    return std::strncmp(variable, "LC_", 3) == 0 || std::strncmp(variable, "LANG=", 5) == 0 ||
           std::strncmp(variable, "LANGUAGE=", 9) == 0 || std::strncmp(variable, "TERM=", 5) == 0;
}

// Waits for the program as a shell would, and ends as it ended: with its status, or by its signal.
[[noreturn]] void wait_as_a_shell(pid_t program) {
    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {}
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::kill(::getpid(), WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
}

[[noreturn]] void start_child(int slave, int report_pid, const std::filesystem::path& directory,
                              const std::vector<std::string>& arguments, const session_options& options) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    if (!options.input_file.empty()) {
        int input = ::open(options.input_file.c_str(), O_RDONLY);
        if (input < 0) ::_exit(125);
        ::dup2(input, 0);
        ::close(input);
    }
    if (!options.output_file.empty()) {
        int output = ::open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0) ::_exit(124);
        ::dup2(output, 1);
        ::close(output);
    }
    if (options.output_descriptor >= 0) {
        ::dup2(options.output_descriptor, 1);
        ::close(options.output_descriptor);
    }
    // The program is to find the break keys, broken pipes and the stop signals as a shell leaves them.
    for (int signal_number : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGTTOU, SIGXFSZ})
        ::signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A signal whose default dumps core (SIGXCPU, SIGQUIT) ends the program without one.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (options.stack_limit > 0) {
        rlimit stack{static_cast<rlim_t>(options.stack_limit), static_cast<rlim_t>(options.stack_limit)};
        if (::setrlimit(RLIMIT_STACK, &stack) != 0) ::_exit(126);
    }

    // A variable the test gives replaces the inherited one of that name.
    auto given = [&](const char* variable) {
        for (const std::string& added : options.environment) {
            std::string name = added.substr(0, added.find('=')) + "=";
            if (std::strncmp(variable, name.c_str(), name.size()) == 0) return true;
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (!is_locale_variable(*variable) && !given(*variable)) environment.emplace_back(*variable);
    environment.push_back("LC_ALL=" + options.locale);
    // A terminal that takes the screen's sequences, unless the test names its own TERM (a bare
    // name leaves the variable out).
    bool own_term = false;
    for (const std::string& added : options.environment) own_term = own_term || added.rfind("TERM", 0) == 0;
    if (!own_term) environment.push_back("TERM=xterm");
    for (const std::string& added : options.environment)
        if (added.find('=') != std::string::npos) environment.push_back(added);
    std::vector<char*> environment_pointers;
    for (std::string& variable : environment) environment_pointers.push_back(variable.data());
    environment_pointers.push_back(nullptr);
    std::string binary = options.program.empty() ? tovik_binary() : options.program;
    std::vector<std::string> argument_copies = {binary};
    argument_copies.insert(argument_copies.end(), arguments.begin(), arguments.end());
    if (!options.native) argument_copies = program_command(binary, arguments);
    std::vector<char*> argument_pointers;
    for (std::string& argument : argument_copies) argument_pointers.push_back(argument.data());
    argument_pointers.push_back(nullptr);

    pid_t program = ::getpid();
    if (options.job_control) {
        // The program gets a process group of its own and the terminal's foreground before it runs.
        int ready[2];
        if (::pipe(ready) != 0) ::_exit(123);
        program = ::fork();
        if (program < 0) ::_exit(123);
        if (program == 0) {
            ::setpgid(0, 0);
            ::close(ready[1]);
            char go = 0;
            while (::read(ready[0], &go, 1) < 0 && errno == EINTR) {}
            ::close(ready[0]);
            program = ::getpid();
        } else {
            ::setpgid(program, program);
            ::tcsetpgrp(0, program);
            ::close(ready[0]);
            ::close(ready[1]);
        }
    }
    if (program != ::getpid()) {
        [[maybe_unused]] ssize_t told = ::write(report_pid, &program, sizeof program);
        ::close_range(3, ~0U, 0);
        wait_as_a_shell(program);
    }
    [[maybe_unused]] ssize_t told = ::write(report_pid, &program, sizeof program);
    // Nothing of the test binary's but the three standard handles: a pipe end left open here
    // would keep the pipe from breaking.
    ::close_range(3, ~0U, 0);
    ::execve(argument_pointers[0], argument_pointers.data(), environment_pointers.data());
    ::_exit(127);
}

}  // namespace

std::vector<std::string> screen_after(const std::vector<std::string>& lines, int height) {
    std::vector<std::string> rows;
    std::size_t shown = std::min(lines.size(), static_cast<std::size_t>(height - 2));
    rows.assign(lines.end() - static_cast<std::ptrdiff_t>(shown), lines.end());
    rows.resize(static_cast<std::size_t>(height));
    return rows;
}

bool same_mode(const termios& first, const termios& second) {
    return first.c_iflag == second.c_iflag && first.c_oflag == second.c_oflag && first.c_cflag == second.c_cflag &&
           first.c_lflag == second.c_lflag && std::memcmp(first.c_cc, second.c_cc, sizeof first.c_cc) == 0;
}

terminal_session::terminal_session(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                                   const session_options& options)
    : emulator_(options.rows, options.columns, options.locale.find("UTF-8") != std::string::npos) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    // A program that ends early leaves a FIFO the test writes without a reader: that is a failed
    // write for the test to see, not the end of the test binary.
    ::signal(SIGPIPE, SIG_IGN);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(slave_, &mode_at_start_);
    if (options.nonblocking) ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
    if (options.output_full_at_start) {
        // Carriage returns, which move nothing on the emulator's cleared screen, until no more fit.
        int filler = ::open(::ttyname(slave_), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        std::string returns(4096, '\r');
        while (::write(filler, returns.data(), returns.size()) > 0) {}
        ::close(filler);
    }
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork failed");
    if (child_ == 0) start_child(slave_, told[1], directory, arguments, options);
    ::close(told[1]);
    pollfd reported{told[0], POLLIN, 0};
    if (::poll(&reported, 1, session_limit_milliseconds) <= 0 ||
        ::read(told[0], &program_, sizeof program_) != static_cast<ssize_t>(sizeof program_))
        program_ = child_;
    ::close(told[0]);
    if (options.output_descriptor >= 0) ::close(options.output_descriptor);
}

terminal_session::~terminal_session() {
    if (!exited_ && child_ > 0) {
        if (program_ != child_) ::kill(program_, SIGKILL);
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    // The program, and the test binary's copy that waited for it as a shell.
    remove_time_leftovers(program_);
    remove_time_leftovers(child_);
    ::close(master_);
    ::close(slave_);
}

termios terminal_session::mode_now() const {
    termios mode{};
    ::tcgetattr(slave_, &mode);
    return mode;
}

std::size_t terminal_session::pending_input() const {
    int count = 0;
    ::ioctl(slave_, FIONREAD, &count);
    return static_cast<std::size_t>(count);
}

void terminal_session::type(std::string_view keys) {
    while (!keys.empty()) {
        ssize_t written = ::write(master_, keys.data(), keys.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw std::runtime_error("typing at the terminal failed");
        keys.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Every wait of a session reads the terminal: there a run that has outlasted its limit is killed.
void terminal_session::end_overdue_run() {
    if (exited_ || child_ <= 0 || clock_type::now() - started_ < std::chrono::seconds(run_limit_seconds)) return;
    if (program_ != child_) ::kill(program_, SIGKILL);
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    exited_ = true;
    status_ = -2;
    ADD_FAILURE() << "the program had not ended after " << run_limit_seconds << " s and was killed";
}

bool terminal_session::pump_once(int milliseconds) {
    end_overdue_run();
    pollfd terminal{master_, POLLIN, 0};
    if (::poll(&terminal, 1, milliseconds) <= 0) return false;
    char buffer[65536];
    ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count <= 0) return false;
    std::string_view received(buffer, static_cast<std::size_t>(count));
    output_ += received;
    emulator_.feed(received);
    return true;
}

bool terminal_session::pump_until(const std::function<bool()>& done) {
    auto limit = clock_type::now() + std::chrono::milliseconds(session_limit_milliseconds);
    while (!done()) {
        if (clock_type::now() >= limit) return false;
        pump_once(10);
    }
    return true;
}

bool terminal_session::wait_for_text(const std::string& text) {
    return pump_until([&] {
        for (const std::string& row : emulator_.screen())
            if (row.find(text) != std::string::npos) return true;
        return false;
    });
}

bool terminal_session::wait_for_key_wait() {
    return pump_until([&] { return (mode_now().c_lflag & ICANON) == 0; });
}

bool terminal_session::write_while_pumping(int descriptor, std::string_view bytes) {
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    auto limit = clock_type::now() + std::chrono::milliseconds(session_limit_milliseconds);
    while (!bytes.empty()) {
        if (clock_type::now() >= limit) return false;
        pollfd both[2] = {{descriptor, POLLOUT, 0}, {master_, POLLIN, 0}};
        ::poll(both, 2, 10);
        if (both[0].revents & POLLOUT) {
            ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
            if (written > 0)
                bytes.remove_prefix(static_cast<std::size_t>(written));
            else if (written < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        if (both[1].revents & POLLIN) pump_once(0);
    }
    return true;
}

// Bytes written through the terminal behind everything the program wrote, then a marker: once the
// marker has come through, so has all before it.
void terminal_session::write_marked(std::string_view bytes) {
    std::string marker = "\x1b]7770;end " + std::to_string(++markers_) + "\x07";
    std::string all = std::string(bytes) + marker;
    // The terminal may be non-blocking and full: what does not fit waits for the emulator to read.
    std::string_view rest = all;
    auto limit = clock_type::now() + std::chrono::milliseconds(session_limit_milliseconds);
    while (!rest.empty()) {
        ssize_t written = ::write(slave_, rest.data(), rest.size());
        if (written > 0)
            rest.remove_prefix(static_cast<std::size_t>(written));
        else if (written < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error("writing through the terminal failed");
        else if (clock_type::now() >= limit)
            throw std::runtime_error("the terminal took nothing in time");
        else
            pump_once(10);
    }
    pump_until([&] { return output_.find(marker) != std::string::npos; });
}

int terminal_session::wait_for_exit() {
    if (exited_) return status_;
    bool ended = pump_until([&] {
        int status = 0;
        if (::waitpid(child_, &status, WNOHANG) != child_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return true;
    });
    if (!ended) return -2;
    exited_ = true;
    write_marked("");
    return status_;
}

void terminal_session::write_as_shell(std::string_view bytes) { write_marked(bytes); }

void terminal_session::send(int signal_number) const { ::kill(program_, signal_number); }

pid_t terminal_session::foreground_group() const { return ::tcgetpgrp(master_); }

void terminal_session::resize(int rows, int columns) {
    // What the program wrote for the old size is shown at the old size.
    while (pump_once(0)) {}
    emulator_.resize(rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size);
}

bool terminal_session::wait_until_stopped() {
    if (!pump_until([&] { return is_stopped(program_); })) return false;
    // Everything written before the stop is on the emulator once the marker behind it is.
    write_marked("");
    return true;
}

}  // namespace tovik::testing
