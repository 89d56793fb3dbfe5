// SPDX-License-Identifier: MIT
#pragma once
// Runs the built program as a user would: in a directory of its own, with arguments, and reads
// back what it wrote.

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovik::testing {

struct process_result {
    int status = -1;           ///< exit status, or -1 when the program did not exit normally
    int signal = 0;            ///< the signal that ended the program, 0 when it exited
    std::string output;        ///< everything written to standard output
    std::string error_output;  ///< everything written to standard error (by run_tovik)
    bool killed = false;       ///< the program had not ended in the time allowed, and was killed
};

/// A fresh empty directory under the system's temporary directory, removed with the object.
class temporary_directory {
public:
    temporary_directory();
    ~temporary_directory();
    temporary_directory(const temporary_directory&) = delete;
    temporary_directory& operator=(const temporary_directory&) = delete;
    const std::filesystem::path& path() const { return path_; }
    /// Writes a file of the given bytes, relative to the directory.
    void write(const std::string& name, const std::string& bytes) const;
    /// The bytes of a file relative to the directory; empty when missing.
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path path_;
};

struct run_options {
    run_options() = default;
    run_options(std::vector<std::string> added_environment, std::string input_bytes)
        : environment(std::move(added_environment)), input(std::move(input_bytes)) {}

    std::vector<std::string> environment;  ///< added to the program's environment, NAME=value
    std::string input;                     ///< standard input's bytes (from a pipe)
    /// When set, no file can grow beyond this many bytes (RLIMIT_FSIZE). SIGXFSZ is left at its
    /// default, which ends a program that does not see to it.
    std::optional<std::uint64_t> file_size_limit;
    /// When set, the program's address space is limited to this many bytes (RLIMIT_AS).
    std::optional<std::uint64_t> address_space_limit;
    /// When set, the program's stack is limited to this many bytes (RLIMIT_STACK).
    std::optional<std::uint64_t> stack_limit;
    /// Standard input, output and error closed when the program starts; nothing is read back.
    bool standard_handles_closed = false;
    /// When not empty, standard output goes to this file (relative to the directory, or absolute),
    /// made empty first; nothing is read back.
    std::string output_file;
    /// When not -1, standard output is this descriptor, which the caller keeps; nothing is read back.
    int output_descriptor = -1;
    /// Standard error to the null device (a loader's complaint, for instance).
    bool errors_discarded = false;
    /// Standard error alone closed when the program starts.
    bool error_closed = false;
    /// When not empty, standard error goes to this file (such as /dev/full); nothing is read back.
    std::string error_file;
    /// When the tests run as root, the program runs as the user nobody, to whom file permissions apply.
    bool unprivileged = false;
    /// When set, the program can open only this many more files: every other descriptor below its
    /// limit (RLIMIT_NOFILE) is in use when it starts.
    std::optional<int> spare_descriptors;
    /// When set, standard output is read for at most this many bytes and then closed: a reader that
    /// goes away (0: before the program writes anything).
    std::optional<std::size_t> output_read_limit;
    /// Runs on a thread of its own while the program runs, with its process id and a flag that is
    /// set once it has ended; the run returns when both are done.
    std::function<void(int process, const std::atomic<bool>& ended)> alongside;
    /// The program is killed if it has not ended after this many seconds (0: run_limit_seconds),
    /// and the test fails.
    int kill_after_seconds = 0;
    std::string program;  ///< the program to run; tovik_binary() when empty
};

/// How long a run of the program may take, unless its options say otherwise: one that has not
/// ended by then is killed, and the test fails.
inline constexpr int run_limit_seconds = 60;

/// Runs the built program with the arguments in the directory; standard output is a pipe, and
/// standard error is read back too unless the options send it elsewhere.
process_result run_tovik(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                         const run_options& options = {});

/// How long a wait of running_tovik may take before the test gives up on it.
inline constexpr int running_limit_milliseconds = 60000;

/// The built program running while the test goes on: standard input the null device, standard
/// output a pipe the test reads as it comes. Every wait has a limit; a program still running at
/// the end, or when wait() has waited running_limit_milliseconds, is killed, and in wait() the
/// test fails.
class running_tovik {
public:
    running_tovik(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {});
    ~running_tovik();
    running_tovik(const running_tovik&) = delete;
    running_tovik& operator=(const running_tovik&) = delete;

    int process() const { return process_; }
    /// What standard output brought so far.
    const std::string& output() const { return output_; }
    /// Reads standard output until it holds the text; false when it ended or the limit passed first.
    bool wait_for_output(const std::string& text);
    /// Sends the signal to the program.
    void send(int signal_number) const;
    /// Reads the rest of standard output and waits for the program's end.
    process_result wait();

private:
    bool read_some(int milliseconds);

    int process_ = -1;
    int output_pipe_ = -1;
    bool output_ended_ = false;
    bool waited_ = false;
    std::string output_;
};

/// Opens the FIFO for writing once a reader has it open, blocking again for the writes; -1 when
/// none comes within running_limit_milliseconds, or before ended is set.
int open_fifo_for_writing(const std::filesystem::path& fifo, const std::atomic<bool>* ended = nullptr);

/// Writes all the bytes to the descriptor, or as many as it takes before it refuses.
void write_all(int descriptor, const std::string& bytes);

/// Whether the process is stopped (SIGSTOP, SIGTSTP), as the system reports its state.
bool is_stopped(int process);

/// Removes what the fixed-time library of an ended process left in /dev/shm: it names its
/// semaphore and memory after the process and removes them only at a normal exit, so a process
/// that a signal ended leaves them, and a later process of that number would fail to start its clock.
void remove_time_leftovers(int process);

/// The path of the built program for runs at a fixed time: build/tovik, or where build/tovik is
/// linked statically (and so loads no LD_PRELOAD library) the same code linked dynamically.
std::string tovik_binary();

/// The path of build/tovik, as it is installed.
std::string release_program();

/// The emulator that runs the programs of the target where the tests were cross-built (the one
/// CTest runs the tests through), or empty where they run natively.
std::string program_emulator();

/// The arguments that start the program with the arguments given: the program first, or where the
/// tests run under an emulator, the emulator and then the program. The first is what to execute.
std::vector<std::string> program_command(const std::string& program, const std::vector<std::string>& arguments);

/// While it lives, the programs started from this thread may use only two of the processors
/// (where two is true and there are more), and all of them again after.
class processors_kept {
public:
    explicit processors_kept(bool two);
    ~processors_kept();
    processors_kept(const processors_kept&) = delete;
    processors_kept& operator=(const processors_kept&) = delete;

private:
    cpu_set_t before_{};
};

}  // namespace tovik::testing
