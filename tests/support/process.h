#pragma once
// Runs the built program as a user would: in a directory of its own, with arguments, and reads
// back what it wrote.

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
    int status = -1;          ///< exit status, or -1 when the program did not exit normally
    std::string output;       ///< everything written to standard output
    std::string error_output; ///< everything written to standard error
    bool killed = false;      ///< the program had not ended in the time allowed, and was killed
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
    /// When set, no file can grow beyond this many bytes (RLIMIT_FSIZE), and SIGXFSZ is ignored
    /// so that a write beyond it falls short or fails as on a full disk.
    std::optional<std::uint64_t> file_size_limit;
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
    /// When not 0, the program is killed if it has not ended after this many seconds.
    int kill_after_seconds = 0;
    std::string program;  ///< the program to run; tovik_binary() when empty
};

/// Runs the built program with the arguments in the directory; standard output is a pipe.
process_result run_tovik(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                         const run_options& options = {});

/// The path of the built program for runs at a fixed time: build/tovik, or where build/tovik is
/// linked statically (and so loads no LD_PRELOAD library) the same code linked dynamically.
std::string tovik_binary();

/// The path of build/tovik, as it is installed.
std::string release_program();

}  // namespace tovik::testing
