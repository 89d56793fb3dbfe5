// SPDX-License-Identifier: MIT
#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

// Runs the program in a child process and gives tests its output, standard error and way of
// ending. start_tovik builds the arguments and environment, forks, and sets up descriptors, limits
// and user in the child before execve. run_tovik uses it for a complete run under one deadline,
// with threads that feed the input while the output is read; running_tovik uses it for a program
// that the test watches and signals while it runs. Both reap the child, remove what libfaketime
// left and translate the wait status.
extern char** environ;

namespace tovik::testing {

std::string tovik_binary() { return TOVIK_BINARY; }

std::string release_program() { return TOVIK_RELEASE_PROGRAM; }

std::string program_emulator() { return TOVIK_EMULATOR; }

// With an emulator set, that is what execve starts, and the program becomes its first argument.
// execve does not search PATH, so the first element has to be a path.
std::vector<std::string> program_command(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
    if (!program_emulator().empty()) command.push_back(program_emulator());
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

temporary_directory::temporary_directory() {
    // mkdtemp writes the chosen name over the X's, so it needs a buffer of its own, and path_ is
    // taken only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tovik-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temporary_directory::~temporary_directory() {
    std::error_code ignored;
    // A test may have taken permissions from the directory, and without them its entries could not
    // be removed. Errors are dropped because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void temporary_directory::write(const std::string& name, const std::string& bytes) const {
    std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string temporary_directory::read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string; exists tells a missing file from an
    // empty one.
    std::ifstream file(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool temporary_directory::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

namespace {

using clock_type = std::chrono::steady_clock;

// Changes to the directory, one component at a time when its path is longer than the system takes
// in one call.
bool change_directory(const std::string& path) {
    if (::chdir(path.c_str()) == 0) return true;
    // A long absolute path is walked from the root, a relative one from the current directory.
    // Other errors than the length are final.
    if (errno != ENAMETOOLONG || (path.front() == '/' && ::chdir("/") != 0)) return false;
    for (std::size_t start = 0; start < path.size();) {
        // For "/a/b" the ends are 0, 2 and 4: the empty part before the first slash is skipped,
        // then "a" and "b" are entered in turn. The min turns a search that finds no further slash
        // into the end of the path.
        std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start && ::chdir(path.substr(start, end - start).c_str()) != 0) return false;
        start = end + 1;
    }
    return true;
}

// Forks and runs the program as the options say, standard input and output the descriptors given
// (-1: closed), standard error the one given (-1: as the tests have it). The child only makes
// system calls once the set-up below is built.
pid_t start_tovik(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                  const run_options& options, int input, int output, const std::vector<int>& to_close, int error = -1) {
    std::string binary = options.program.empty() ? tovik_binary() : options.program;
    // Looked up before the fork: the child only makes system calls.
    std::optional<std::pair<uid_t, gid_t>> drop_to;
    // Changing the user takes root's rights; tests that run as another user start the program as
    // themselves.
    if (options.unprivileged && ::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) throw std::runtime_error("no user nobody to run as");
        drop_to = std::make_pair(nobody->pw_uid, nobody->pw_gid);
    }
    std::vector<std::string> environment;
    // A variable given by the test replaces one of the same name from the environment.
    auto name_of = [](const std::string& variable) { return variable.substr(0, variable.find('=')); };
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string inherited = *variable;
        bool replaced = false;
        for (const std::string& added : options.environment)
            replaced = replaced || name_of(added) == name_of(inherited);
        if (!replaced) environment.push_back(inherited);
    }
    for (const std::string& added : options.environment) environment.push_back(added);
    std::vector<char*> env_pointers;
    // The pointers lead into the strings' own buffers, so they are taken once the vector has
    // stopped growing; a later push_back could move the strings.
    for (std::string& variable : environment) env_pointers.push_back(variable.data());
    env_pointers.push_back(nullptr);
    std::vector<std::string> argument_copies = program_command(binary, arguments);
    std::vector<char*> argv;
    for (std::string& argument : argument_copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string output_file = options.output_file.empty() ? std::string() : (directory / options.output_file).string();

    pid_t child = ::fork();
    // From here on only the child runs, and it leaves by execve or _exit, so the test program's
    // destructors and unflushed streams are not run a second time. A set-up step that fails shows
    // as a status: 124 for an output or error file, 126 for a limit or the user, 127 for the
    // directory or execve.
    if (child != 0) return child;
    if (!change_directory(directory.string())) ::_exit(127);
    if (!output_file.empty()) {
        output = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0) ::_exit(124);
    }
    // A descriptor given by the test wins over an output file.
    if (options.output_descriptor >= 0) output = options.output_descriptor;
    // Every descriptor but the standard ones is closed before the spare ones are counted.
    const int original_input = input;
    const int original_output = output;
    // Moved out of the way first, so that neither dup2 closes the other's descriptor.
    if (input >= 0) input = ::fcntl(input, F_DUPFD, 10);
    if (output >= 0) output = ::fcntl(output, F_DUPFD, 10);
    if (input >= 0)
        ::dup2(input, 0);
    else
        ::close(0);
    if (output >= 0)
        ::dup2(output, 1);
    else
        ::close(1);
    if (options.errors_discarded) {
        int null_device = ::open("/dev/null", O_WRONLY);
        ::dup2(null_device, 2);
        ::close(null_device);
    } else if (error >= 0) {
        ::dup2(error, 2);
    }
    // Comes after the choices above and so overrides them. There is no O_CREAT: the target has to
    // exist already.
    if (!options.error_file.empty()) {
        int error_target = ::open(options.error_file.c_str(), O_WRONLY);
        if (error_target < 0) ::_exit(124);
        ::dup2(error_target, 2);
        ::close(error_target);
    }
    if (options.error_closed) ::close(2);
    if (options.standard_handles_closed) {
        ::close(0);
        ::close(1);
        ::close(2);
    }
    // F_DUPFD makes copies without close-on-exec, so they would stay open in the program if not
    // closed here. Numbers 0 to 2 are left alone, being the program's standard handles by now.
    for (int descriptor : {input, output, original_input, original_output, error})
        if (descriptor > 2) ::close(descriptor);
    // If these were left to close-on-exec, their numbers would come free at execve and the program
    // would have more spare descriptors than asked for.
    for (int descriptor : to_close) ::close(descriptor);
    // No controlling terminal: a run here never touches the terminal of whoever runs the tests.
    ::setsid();
    // The signals as a shell leaves them for a program it starts.
    for (int signal_number : {SIGXFSZ, SIGTERM, SIGHUP, SIGPIPE}) ::signal(signal_number, SIG_DFL);
    if (options.file_size_limit) {
        rlimit limit{static_cast<rlim_t>(*options.file_size_limit), static_cast<rlim_t>(*options.file_size_limit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.spare_descriptors) {
        // Descriptors 3 and up taken by the null device, but for the last few below the limit.
        constexpr int descriptor_limit = 64;
        rlimit limit{descriptor_limit, descriptor_limit};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        int fillers[descriptor_limit];
        int filled = 0;
        // Opening goes on until the limit refuses it. The fillers lack close-on-exec, so they
        // still occupy their numbers in the program. With nothing else open, 3 to 63 are filled,
        // and 2 spare descriptors means that 63 and 62 are closed again.
        for (int descriptor; filled < descriptor_limit && (descriptor = ::open("/dev/null", O_RDONLY)) >= 0;)
            fillers[filled++] = descriptor;
        for (int spare = 0; spare < *options.spare_descriptors && filled > 0; ++spare) ::close(fillers[--filled]);
    }
    // The order matters: once setuid has given up root, the groups could no longer be changed.
    if (drop_to && (::setgroups(0, nullptr) != 0 || ::setgid(drop_to->second) != 0 || ::setuid(drop_to->first) != 0))
        ::_exit(126);
    if (options.address_space_limit) {
        rlimit limit{static_cast<rlim_t>(*options.address_space_limit),
                     static_cast<rlim_t>(*options.address_space_limit)};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
    }
    if (options.stack_limit) {
        rlimit limit{static_cast<rlim_t>(*options.stack_limit), static_cast<rlim_t>(*options.stack_limit)};
        if (::setrlimit(RLIMIT_STACK, &limit) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), env_pointers.data());
    ::_exit(127);
}

// The end of a waited-for program: its exit status, or the signal that ended it.
void take_status(int status, process_result& result) {
    // An exit with 3 gives status 3 and signal 0; an end by SIGKILL gives status -1 and signal 9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

process_result run_tovik(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                         const run_options& options) {
    int output_pipe[2];
    int input_pipe[2];
    if (::pipe2(output_pipe, O_CLOEXEC) != 0 || ::pipe2(input_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    bool reads_output =
        options.output_file.empty() && options.output_descriptor < 0 && !options.standard_handles_closed;
    // Standard error goes to a scratch file, read back once the program has ended.
    std::string error_path = (std::filesystem::temp_directory_path() / "tovik-stderr-XXXXXX").string();
    // A file takes output without a reader, so the program is not held up on standard error while
    // the loop below attends to standard output.
    int error_file = ::mkostemp(error_path.data(), O_CLOEXEC);
    if (error_file < 0) throw std::runtime_error("mkstemp failed");
    // The parent closes its copies of the child's ends right after. With the output's writing end
    // still open here, the reading below would never meet the end of file; with the input's
    // reading end open, the input writer could block for good after the program has ended.
    pid_t child = start_tovik(directory, arguments, options, input_pipe[0], output_pipe[1],
                              {input_pipe[1], output_pipe[0]}, error_file);
    ::close(output_pipe[1]);
    ::close(input_pipe[0]);
    if (!reads_output) ::close(output_pipe[0]);
    std::atomic<bool> ended{false};
    std::thread companion;
    if (options.alongside) companion = std::thread([&] { options.alongside(child, ended); });
    // Standard input is written while the output is read, so that a run that writes much before
    // it has read all of a large input goes on; a program that ends before it has read all of it
    // leaves the rest unwritten (a refused write, not the test's end by SIGPIPE).
    ::signal(SIGPIPE, SIG_IGN);
    // The thread owns this descriptor. Closing it is what gives the program the end of its input,
    // also when the input is empty.
    std::thread input_writer([&options, descriptor = input_pipe[1]] {
        write_all(descriptor, options.input);
        ::close(descriptor);
    });
    process_result result;

    const int limit_seconds = options.kill_after_seconds > 0 ? options.kill_after_seconds : run_limit_seconds;
    clock_type::time_point deadline = clock_type::now() + std::chrono::seconds(limit_seconds);
    auto milliseconds_left = [&]() -> int {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
        // Held at 0, because poll takes a negative time as no limit at all.
        return left > 0 ? static_cast<int>(left) : 0;
    };
    auto kill_child = [&] {
        ::kill(child, SIGKILL);
        result.killed = true;
    };

    if (reads_output) {
        char buffer[65536];
        std::size_t wanted = options.output_read_limit.value_or(SIZE_MAX);
        // When the wanted amount has come, the loop ends and the pipe is closed, so a program that
        // writes on meets a broken pipe.
        while (result.output.size() < wanted) {
            pollfd readable{output_pipe[0], POLLIN, 0};
            if (::poll(&readable, 1, milliseconds_left()) == 0) {
                kill_child();
                break;
            }
            ssize_t count = ::read(output_pipe[0], buffer, std::min(sizeof buffer, wanted - result.output.size()));
            if (count <= 0) break;
            result.output.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(output_pipe[0]);
    }
    int status = 0;
    // The program may close its output and run on, so the deadline counts here too. Until a kill
    // the wait only polls; after one it blocks until the child is reaped.
    while (::waitpid(child, &status, result.killed ? 0 : WNOHANG) == 0) {
        if (milliseconds_left() == 0)
            kill_child();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Set before the companion is joined, so that one still waiting in open_fifo_for_writing gives
    // up. The input writer comes to its end as well: with no reader left, its write is refused.
    ended = true;
    input_writer.join();
    if (result.killed) ADD_FAILURE() << "the program had not ended after " << limit_seconds << " s and was killed";
    remove_time_leftovers(child);
    if (companion.joinable()) companion.join();
    take_status(status, result);
    {
        // Opened anew by path, this stream starts at the first byte, whereas error_file shares its
        // position with the child, which has moved it.
        std::ifstream written(error_path, std::ios::binary);
        result.error_output.assign(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>());
    }
    ::close(error_file);
    ::unlink(error_path.c_str());
    // What the program said there (a sanitizer's report among it) still reaches the test's log.
    if (!result.error_output.empty()) std::fputs(result.error_output.c_str(), stderr);
    return result;
}

running_tovik::running_tovik(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment) {
    int output_pipe[2];
    if (::pipe2(output_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Reading standard input gives the end of file at once. No error descriptor is passed on, so
    // standard error stays that of the tests and error_output stays empty.
    int null_device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    run_options options;
    options.environment = environment;
    process_ = start_tovik(directory, arguments, options, null_device, output_pipe[1], {output_pipe[0]});
    ::close(null_device);
    ::close(output_pipe[1]);
    output_pipe_ = output_pipe[0];
}

running_tovik::~running_tovik() {
    // A test that leaves early, by a failed assertion for instance, must not leave a running
    // program or a zombie behind.
    if (!waited_) {
        ::kill(process_, SIGKILL);
        ::waitpid(process_, nullptr, 0);
        remove_time_leftovers(process_);
    }
    if (output_pipe_ >= 0) ::close(output_pipe_);
}

bool running_tovik::read_some(int milliseconds) {
    // false stands for nothing yet, a failed poll or the end of the output; output_ended_ tells
    // the end from the others.
    if (output_ended_) return false;
    pollfd readable{output_pipe_, POLLIN, 0};
    if (::poll(&readable, 1, milliseconds) <= 0) return false;
    char buffer[65536];
    ssize_t count = ::read(output_pipe_, buffer, sizeof buffer);
    if (count <= 0) {
        output_ended_ = true;
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(count));
    return true;
}

bool running_tovik::wait_for_output(const std::string& text) {
    auto limit = clock_type::now() + std::chrono::milliseconds(running_limit_milliseconds);
    // The search covers all output since the start, so text that came before this call counts, and
    // so does text split over two reads.
    while (output_.find(text) == std::string::npos) {
        if (output_ended_ || clock_type::now() >= limit) return false;
        read_some(10);
    }
    return true;
}

void running_tovik::send(int signal_number) const { ::kill(process_, signal_number); }

process_result running_tovik::wait() {
    process_result result;
    // One limit covers both loops. The output is drained first, because a program blocked on a
    // full pipe could not end.
    auto limit = clock_type::now() + std::chrono::milliseconds(running_limit_milliseconds);
    while (!output_ended_ && clock_type::now() < limit) read_some(10);
    int status = 0;
    while (::waitpid(process_, &status, WNOHANG) == 0) {
        if (clock_type::now() >= limit) {
            ::kill(process_, SIGKILL);
            ::waitpid(process_, &status, 0);
            result.killed = true;
            ADD_FAILURE() << "the program had not ended after " << running_limit_milliseconds / 1000
                          << " s and was killed";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Keeps the destructor from signalling a process number that is already reaped and may belong
    // to another process.
    waited_ = true;
    remove_time_leftovers(process_);
    take_status(status, result);
    result.output = output_;
    return result;
}

int open_fifo_for_writing(const std::filesystem::path& fifo, const std::atomic<bool>* ended) {
    auto limit = clock_type::now() + std::chrono::milliseconds(running_limit_milliseconds);
    while (clock_type::now() < limit && (ended == nullptr || !*ended)) {
        // Without a reader, a non-blocking open for writing fails at once, where a blocking one
        // would hang if the program ended without opening the FIFO; hence the retries. The flag is
        // cleared after success, since write_all would otherwise give up as soon as the FIFO is
        // full.
        int descriptor = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0) {
            ::fcntl(descriptor, F_SETFL, 0);
            return descriptor;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

void write_all(int descriptor, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        // The rest is dropped without a report. The caller must have SIGPIPE ignored, as run_tovik
        // has, or a reader that has gone ends the whole test process.
        if (count <= 0) return;
        done += static_cast<std::size_t>(count);
    }
}

// The process number is part of both names. The error_code overloads make a missing object no
// failure, so this can be called after a run without libfaketime too.
void remove_time_leftovers(int process) {
    std::error_code ignored;
    std::filesystem::remove("/dev/shm/sem.faketime_sem_" + std::to_string(process), ignored);
    std::filesystem::remove("/dev/shm/faketime_shm_" + std::to_string(process), ignored);
}

bool is_stopped(int process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command's name in parentheses, which may itself hold blanks.
    std::size_t name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'T';
}

processors_kept::processors_kept(bool two) {
    ::sched_getaffinity(0, sizeof before_, &before_);
    // before_ is filled by now, so the destructor can restore it on this path too.
    if (!two || CPU_COUNT(&before_) <= 2) return;
    cpu_set_t pair;
    CPU_ZERO(&pair);
    // Picks the two lowest-numbered processors among those allowed before. The setting holds for
    // the calling thread and is inherited by the programs and threads it starts afterwards.
    for (int number = 0, kept = 0; number < CPU_SETSIZE && kept < 2; ++number) {
        if (!CPU_ISSET(number, &before_)) continue;
        CPU_SET(number, &pair);
        ++kept;
    }
    ::sched_setaffinity(0, sizeof pair, &pair);
}

// Has to run on the thread that made the object, as 0 means the calling thread.
processors_kept::~processors_kept() { ::sched_setaffinity(0, sizeof before_, &before_); }

}  // namespace tovik::testing
