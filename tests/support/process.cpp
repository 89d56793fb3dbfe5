#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace tovik::testing {

std::string tovik_binary() { return TOVIK_BINARY; }

std::string release_program() { return TOVIK_RELEASE_PROGRAM; }

temporary_directory::temporary_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovik-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temporary_directory::~temporary_directory() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void temporary_directory::write(const std::string& name, const std::string& bytes) const {
    std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string temporary_directory::read(const std::string& name) const {
    std::ifstream file(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool temporary_directory::exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

namespace {

// Changes to the directory, one component at a time when its path is longer than the system takes
// in one call.
bool change_directory(const std::string& path) {
    if (::chdir(path.c_str()) == 0) return true;
    if (errno != ENAMETOOLONG || (path.front() == '/' && ::chdir("/") != 0)) return false;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start && ::chdir(path.substr(start, end - start).c_str()) != 0) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

process_result run_tovik(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
                         const run_options& options) {
    int output_pipe[2];
    int input_pipe[2];
    if (::pipe(output_pipe) != 0 || ::pipe(input_pipe) != 0) throw std::runtime_error("pipe failed");
    std::string binary = options.program.empty() ? tovik_binary() : options.program;
    // Standard error goes to a scratch file, read back once the program has ended.
    std::string error_path = (std::filesystem::temp_directory_path() / "tovik-stderr-XXXXXX").string();
    int error_file = ::mkstemp(error_path.data());
    if (error_file < 0) throw std::runtime_error("mkstemp failed");
    // Looked up before the fork: the child only makes system calls.
    std::optional<std::pair<uid_t, gid_t>> drop_to;
    if (options.unprivileged && ::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) throw std::runtime_error("no user nobody to run as");
        drop_to = std::make_pair(nobody->pw_uid, nobody->pw_gid);
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input_pipe[0], 0);
        ::dup2(output_pipe[1], 1);
        ::dup2(error_file, 2);
        ::close(error_file);
        ::close(input_pipe[0]);
        ::close(input_pipe[1]);
        ::close(output_pipe[0]);
        ::close(output_pipe[1]);
        // No controlling terminal: a run here never touches the terminal of whoever runs the tests.
        ::setsid();
        if (options.file_size_limit) {
            rlimit limit{static_cast<rlim_t>(*options.file_size_limit), static_cast<rlim_t>(*options.file_size_limit)};
            ::signal(SIGXFSZ, SIG_IGN);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        if (options.spare_descriptors) {
            // Descriptors 3 and up taken by the null device, but for the last few below the limit.
            constexpr int descriptor_limit = 64;
            rlimit limit{descriptor_limit, descriptor_limit};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
            int fillers[descriptor_limit];
            int filled = 0;
            for (int descriptor; filled < descriptor_limit && (descriptor = ::open("/dev/null", O_RDONLY)) >= 0;)
                fillers[filled++] = descriptor;
            for (int spare = 0; spare < *options.spare_descriptors && filled > 0; ++spare) ::close(fillers[--filled]);
        }
        if (drop_to && (::setgroups(0, nullptr) != 0 || ::setgid(drop_to->second) != 0 || ::setuid(drop_to->first) != 0))
            ::_exit(126);
        if (!change_directory(directory.string())) ::_exit(127);
        std::vector<std::string> environment;
        // A variable given by the test replaces one of the same name from the environment.
        auto name_of = [](const std::string& variable) { return variable.substr(0, variable.find('=')); };
        for (char** variable = environ; *variable != nullptr; ++variable) {
            std::string inherited = *variable;
            bool replaced = false;
            for (const std::string& added : options.environment) replaced = replaced || name_of(added) == name_of(inherited);
            if (!replaced) environment.push_back(inherited);
        }
        for (const std::string& added : options.environment) environment.push_back(added);
        std::vector<char*> env_pointers;
        for (std::string& variable : environment) env_pointers.push_back(variable.data());
        env_pointers.push_back(nullptr);
        std::vector<std::string> argument_copies{binary};
        argument_copies.insert(argument_copies.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : argument_copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execve(binary.c_str(), argv.data(), env_pointers.data());
        ::_exit(127);
    }
    ::close(output_pipe[1]);
    ::close(input_pipe[0]);
    std::atomic<bool> ended{false};
    std::thread companion;
    if (options.alongside) companion = std::thread([&] { options.alongside(child, ended); });
    if (!options.input.empty()) {
        [[maybe_unused]] ssize_t written = ::write(input_pipe[1], options.input.data(), options.input.size());
    }
    ::close(input_pipe[1]);
    process_result result;

    using clock = std::chrono::steady_clock;
    clock::time_point deadline = clock::now() + std::chrono::seconds(options.kill_after_seconds);
    auto milliseconds_left = [&]() -> int {
        if (options.kill_after_seconds == 0) return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    };
    auto kill_child = [&] {
        ::kill(child, SIGKILL);
        result.killed = true;
    };

    char buffer[65536];
    std::size_t wanted = options.output_read_limit.value_or(SIZE_MAX);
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
    int status = 0;
    while (::waitpid(child, &status, options.kill_after_seconds == 0 || result.killed ? 0 : WNOHANG) == 0) {
        if (milliseconds_left() == 0) kill_child();
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ended = true;
    if (companion.joinable()) companion.join();
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    {
        std::ifstream written(error_path, std::ios::binary);
        result.error_output.assign(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>());
    }
    ::close(error_file);
    ::unlink(error_path.c_str());
    // What the program said there (a sanitizer's report among it) still reaches the test's log.
    if (!result.error_output.empty()) std::fputs(result.error_output.c_str(), stderr);
    return result;
}

}  // namespace tovik::testing
