// SPDX-License-Identifier: MIT
#include "platform/posix_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace tovik::platform {
namespace {

// Offsets and sizes of files beyond 4 GiB on every target, 32-bit ones too (the build asks for
// _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) == 8, "off_t must have 64 bits");

int descriptor_of(handle h) { return h.descriptor; }

// A descriptor this file opened for its own use, closed on every way out unless released. The
// close leaves errno as it was: it says why a call failed.
class owned_descriptor {
public:
    explicit owned_descriptor(int descriptor = -1) : descriptor_(descriptor) {}
    owned_descriptor(owned_descriptor&& other) noexcept : descriptor_(other.release()) {}
    owned_descriptor& operator=(owned_descriptor&& other) noexcept {
        if (this != &other) {
            close_now();
            descriptor_ = other.release();
        }
        return *this;
    }
    owned_descriptor(const owned_descriptor&) = delete;
    owned_descriptor& operator=(const owned_descriptor&) = delete;
    ~owned_descriptor() { close_now(); }
    int get() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }

private:
    void close_now() {
        if (descriptor_ < 0) return;
        int kept = errno;
        ::close(descriptor_);
        errno = kept;
    }

    int descriptor_;
};

// The directory that holds a path's last component, reached one directory at a time from the root
// (or from the working directory), so that no call is given more than one name: for a path longer
// than the system takes whole (ENAMETOOLONG), in a working directory however deep. A path that
// ends in a slash names the directory itself. The directory is not open when one on the way
// failed, errno saying why.
struct parent_directory {
    owned_descriptor directory;
    std::string last;
};

parent_directory open_parent(const std::string& path) {
    constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    std::string::size_type slash = path.find_last_of('/');
    parent_directory parent;
    parent.last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (parent.last.empty()) parent.last = ".";
    parent.directory = owned_descriptor(::open(!path.empty() && path.front() == '/' ? "/" : ".", directory_flags));
    for (std::string::size_type start = 0;
         parent.directory.get() >= 0 && slash != std::string::npos && start < slash;) {
        std::string::size_type end = path.find('/', start);
        if (end > start)
            parent.directory = owned_descriptor(
                ::openat(parent.directory.get(), path.substr(start, end - start).c_str(), directory_flags));
        start = end + 1;
    }
    return parent;
}

// open(2) of a path of any length.
int open_path(const std::string& path, int flags, mode_t mode = 0) {
    int descriptor = ::open(path.c_str(), flags, mode);
    if (descriptor >= 0 || errno != ENAMETOOLONG) return descriptor;
    parent_directory parent = open_parent(path);
    if (parent.directory.get() < 0) return -1;
    return ::openat(parent.directory.get(), parent.last.c_str(), flags, mode);
}

// stat(2) of a path of any length.
int stat_path(const std::string& path, struct stat& status) {
    if (::stat(path.c_str(), &status) == 0) return 0;
    if (errno != ENAMETOOLONG) return -1;
    parent_directory parent = open_parent(path);
    if (parent.directory.get() < 0) return -1;
    return ::fstatat(parent.directory.get(), parent.last.c_str(), &status, 0);
}

// ENOENT says only that something along the path is missing; whether that is the file or one of
// its directories decides between "file not found" and "path not found".
failure classify_missing(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (directory.empty()) directory = "/";
    struct stat status {};
    if (stat_path(directory, status) == 0 && S_ISDIR(status.st_mode)) return failure::file_not_found;
    return failure::path_not_found;
}

failure failure_of_open(int error_number, const std::string& path) {
    failure reported = failure_of_errno(error_number);
    return error_number == ENOENT ? classify_missing(path) : reported;
}

speed_t speed_of(int baud) {
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

tcflag_t character_size_of(int data_bits) {
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return 0;
    }
}

constexpr tcflag_t invalid_parity = ~tcflag_t{0};

// N none, E even, O odd, M mark (always 1), S space (always 0).
tcflag_t parity_of(char parity) {
    switch (parity) {
    case 'N': return 0;
    case 'E': return PARENB;
    case 'O': return PARENB | PARODD;
    case 'M': return PARENB | PARODD | CMSPAR;
    case 'S': return PARENB | CMSPAR;
    default: return invalid_parity;
    }
}

// What the signal handlers note, for the run to act on at its next step or when a wait is
// interrupted. Lock-free atomics are safe to set in a handler and are seen by every thread.
std::atomic<int> stop_signal{0};         // the signal that asked the run to stop; 0 before
std::atomic<int> suspend_noted{0};       // a SIGTSTP, SIGTTOU or SIGTTIN not acted on yet; 0 when none
std::atomic<bool> resume_noted{false};   // a SIGCONT not acted on yet
std::atomic<bool> resize_noted{false};   // a SIGWINCH not acted on yet
std::atomic<unsigned> continuations{0};  // how many SIGCONT have come
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<unsigned>::is_always_lock_free);

extern "C" void note_signal(int number) {
    switch (number) {
    case SIGTSTP:
    case SIGTTOU:
    case SIGTTIN: suspend_noted.store(number); break;
    case SIGCONT:
        // As the system discards a stop signal still pending at a continuation, a stop noted and
        // not acted on yet is dropped.
        suspend_noted.store(0);
        continuations.fetch_add(1);
        resume_noted.store(true);
        break;
    case SIGWINCH: resize_noted.store(true); break;
    default: {
        int none = 0;
        stop_signal.compare_exchange_strong(none, number);
        break;
    }
    }
}

// The signals the run takes over: ignored for the whole run; those that stop and continue the
// process or tell of a resize; and every other one that can be caught and whose default ends the
// process, which stops the run (the real-time signals are added to these). The signals of a
// fault in the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) keep
// their default: a handler that only took note would return to the fault.
constexpr int ignored_signals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};
constexpr int suspension_signals[] = {SIGTSTP, SIGTTOU, SIGTTIN, SIGCONT, SIGWINCH};
constexpr int ending_signals[] = {SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                                  SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};
// Room for every signal the run takes over, the real-time ones included.
constexpr std::size_t taken_signal_room = 96;

// After a stop, output that cannot be taken within this time, counted from the first write after
// the stop and shared by all later ones, is given up, so that a stuck reader cannot keep the run
// from ending.
constexpr std::int64_t stop_write_milliseconds = 2000;
// While the process is about to stop, output that cannot be taken within this time is left for
// after the continuation: a reader that is stopped too (a pager) does not keep the process from
// stopping.
constexpr std::int64_t suspend_write_milliseconds = 250;
// The most bytes a write hands over at once after a stop: little enough for an output that is
// ready to take whole.
constexpr std::size_t stop_write_part = 512;
// A pipe that has room takes this many bytes whole, without waiting (PIPE_BUF).
constexpr std::size_t pipe_write_part = PIPE_BUF;

std::int64_t milliseconds_on(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t steady_milliseconds() { return milliseconds_on(CLOCK_MONOTONIC); }

timespec timespec_of(int milliseconds) {
    return {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
}

// The errno behind the latest failure a service gave on this thread, for the diagnostic line.
thread_local int latest_reason = 0;

// A transfer the system refused, with its reason.
transfer_result failed_transfer(int error_number) { return {0, failure_of_errno(error_number), error_number}; }

// A failure that no errno stands behind.
failure without_reason(failure reported) {
    latest_reason = 0;
    return reported;
}

}  // namespace

failure failure_of_errno(int error_number) {
    if (error_number != 0) latest_reason = error_number;
    switch (error_number) {
    case 0: return failure::none;
    case ENOENT: return failure::file_not_found;
    case ENOTDIR: return failure::path_not_found;
    case EMFILE:
    case ENFILE: return failure::too_many_files;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN: return failure::sharing_violation;
    case EACCES:
    case EPERM:
    case EISDIR: return failure::access_denied;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return failure::disk_full;
    case EROFS: return failure::write_protected;
    case ENXIO:
    case ENODEV: return failure::no_such_unit;
    case ENOMEDIUM: return failure::not_ready;
    case EMEDIUMTYPE: return failure::media_type;
    case ETIMEDOUT: return failure::timeout;
    case EIO: return failure::device_error;
    case EPIPE: return failure::broken_pipe;
    default: return failure::refused;
    }
}

// A terminal mode the services set, with the mode it replaced: put back at its end, and around a
// stop of the process.
enum class mode_use { raw, serial, silenced, key };
struct terminal_change {
    int descriptor = -1;
    mode_use use = mode_use::raw;
    termios found{};
    termios set{};
};

struct posix_system::saved_state {
    bool signals_taken = false;
    suspend_listener* listener = nullptr;
    bool in_listener = false;    // the listener is being told of a stop, a continuation or a resize
    bool stopping_soon = false;  // the listener gives the screen back before the process stops
    pthread_t run_thread{};
    sigset_t run_mask{};    // the signal mask outside waits, as take_signals found it
    sigset_t noted_mask{};  // the signals the handlers note
    struct taken_signal {
        int number = 0;
        struct sigaction found {};
    };
    std::array<taken_signal, taken_signal_room> dispositions{};
    std::size_t disposition_count = 0;
    // Terminal modes in the order they were set; a handful at most.
    std::array<terminal_change, 8> changes{};
    std::size_t change_count = 0;
    // Whether each low descriptor is a regular file (1), a pipe (3), something else (2) or not
    // known yet (0).
    std::array<std::atomic<signed char>, 1024> descriptor_kinds{};
    std::int64_t stop_write_deadline = 0;     // 0 until the first write after a stop to anything but a regular file
    std::int64_t suspend_write_deadline = 0;  // while stopping_soon: when writes give up

    bool add_change(const terminal_change& change) {
        if (change_count == changes.size()) return false;
        changes[change_count++] = change;
        return true;
    }
    terminal_change* find_change(int descriptor, mode_use use) {
        for (std::size_t index = 0; index < change_count; ++index)
            if (changes[index].descriptor == descriptor && changes[index].use == use) return &changes[index];
        return nullptr;
    }
    // Puts the found mode back and forgets the change; false when there was none.
    bool undo_change(int descriptor, mode_use use) {
        terminal_change* change = find_change(descriptor, use);
        if (change == nullptr) return false;
        ::tcsetattr(descriptor, TCSANOW, &change->found);
        std::move(change + 1, changes.begin() + static_cast<std::ptrdiff_t>(change_count), change);
        --change_count;
        return true;
    }
    // The user's terminal as it was found, newest change first; a serial line keeps its settings.
    void put_back_terminals() {
        for (std::size_t index = change_count; index-- > 0;)
            if (changes[index].use != mode_use::serial)
                ::tcsetattr(changes[index].descriptor, TCSANOW, &changes[index].found);
    }
    void apply_terminals() {
        for (std::size_t index = 0; index < change_count; ++index)
            if (changes[index].use != mode_use::serial)
                ::tcsetattr(changes[index].descriptor, TCSANOW, &changes[index].set);
    }
};

posix_system::saved_state& posix_system::saved() {
    return *std::launder(reinterpret_cast<saved_state*>(saved_storage_));
}

posix_system::posix_system(std::array<std::string, 2> serial_ports) : serial_ports_(std::move(serial_ports)) {
    static_assert(sizeof(saved_state) <= saved_state_room && alignof(saved_state) <= alignof(std::max_align_t),
                  "the saved state fits the room set aside for it");
    std::construct_at(reinterpret_cast<saved_state*>(saved_storage_));
    // A closed standard handle is the null device, so the first file of the run cannot take its
    // number and receive what is meant for standard output. Taken in turn, each takes the lowest
    // free number, its own.
    for (int standard = 0; standard <= 2; ++standard) {
        if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
        if (opened >= 0 && opened != standard) {
            ::dup2(opened, standard);
            ::close(opened);
        }
    }
    // Loaded now, while descriptors are free; localtime_r only uses it from then on.
    ::tzset();
}

posix_system::~posix_system() {
    saved_state& state = saved();
    while (state.change_count > 0)
        state.undo_change(state.changes[state.change_count - 1].descriptor, state.changes[state.change_count - 1].use);
    restore_signals();
    std::destroy_at(&state);
}

posix_system::descriptor_kind posix_system::kind_of(int descriptor) {
    auto& kinds = saved().descriptor_kinds;
    bool known = descriptor >= 0 && static_cast<std::size_t>(descriptor) < kinds.size();
    if (known) {
        signed char kind = kinds[static_cast<std::size_t>(descriptor)].load(std::memory_order_relaxed);
        if (kind != 0)
            return kind == 1 ? descriptor_kind::regular : kind == 3 ? descriptor_kind::pipe : descriptor_kind::other;
    }
    struct stat status {};
    bool found = ::fstat(descriptor, &status) == 0;
    descriptor_kind kind = found && S_ISREG(status.st_mode)    ? descriptor_kind::regular
                           : found && S_ISFIFO(status.st_mode) ? descriptor_kind::pipe
                                                               : descriptor_kind::other;
    if (known)
        kinds[static_cast<std::size_t>(descriptor)].store(static_cast<signed char>(kind == descriptor_kind::regular ? 1
                                                                                   : kind == descriptor_kind::pipe  ? 3
                                                                                                                   : 2),
                                                          std::memory_order_relaxed);
    return kind;
}

bool posix_system::on_run_thread() {
    const saved_state& state = saved();
    return state.signals_taken && ::pthread_equal(::pthread_self(), state.run_thread) != 0;
}

// Waits until the descriptor is ready or the run is asked to stop. The noted signals are blocked
// from the look at the notes until the wait itself unblocks them (ppoll), so none can come in
// between unseen. A stop, a continuation or a resize is acted on here where the wait says so, on
// the run's thread, unless the listener is being told of one already.
posix_system::wait_outcome posix_system::wait_for(int descriptor, short events, int timeout_milliseconds,
                                                  suspend_handling suspends) {
    saved_state& state = saved();
    const bool attend = suspends == suspend_handling::here && on_run_thread() && !state.in_listener;
    std::int64_t deadline = timeout_milliseconds >= 0 ? steady_milliseconds() + timeout_milliseconds : 0;
    for (;;) {
        if (attend) attend_to_suspension();
        sigset_t outside{};
        if (state.signals_taken) ::pthread_sigmask(SIG_BLOCK, &state.noted_mask, &outside);
        bool noted = stop_signal.load() != 0 ||
                     (attend && (suspend_noted.load() != 0 || resume_noted.load() || resize_noted.load()));
        int ready = 0;
        int error = 0;
        if (!noted) {
            pollfd wanted{descriptor, events, 0};
            timespec left{};
            if (timeout_milliseconds >= 0)
                left = timespec_of(static_cast<int>(std::max<std::int64_t>(0, deadline - steady_milliseconds())));
            ready = ::ppoll(&wanted, 1, timeout_milliseconds >= 0 ? &left : nullptr,
                            state.signals_taken ? &outside : nullptr);
            error = errno;
        }
        if (state.signals_taken) ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
        if (stop_signal.load() != 0) return wait_outcome::interrupted;
        if (noted) continue;
        if (ready > 0) return wait_outcome::ready;
        if (ready == 0) return wait_outcome::timed_out;
        // Anything but a signal is for the call that follows to find out.
        if (error != EINTR) return wait_outcome::ready;
    }
}

bool posix_system::ready_before(int descriptor, std::int64_t deadline) {
    for (;;) {
        std::int64_t left = deadline - steady_milliseconds();
        pollfd wanted{descriptor, POLLOUT, 0};
        int ready = ::poll(&wanted, 1, static_cast<int>(std::max<std::int64_t>(0, left)));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

void posix_system::attend_to_suspension() {
    saved_state& state = saved();
    // The listener, while it hears of one of them, hears of nothing else.
    if (state.in_listener) return;
    // Looked at before they are taken: the run attends at every step, and a plain load is cheap.
    if (suspend_noted.load(std::memory_order_relaxed) != 0) {
        // Counted before the note is taken, so that a continuation after it cancels the stop.
        unsigned seen = continuations.load();
        if (int number = suspend_noted.exchange(0); number != 0) suspend(number, seen);
    }
    if (resume_noted.load(std::memory_order_relaxed) && resume_noted.exchange(false)) resume();
    if (resize_noted.load(std::memory_order_relaxed) && resize_noted.exchange(false)) resized();
}

namespace {

// While the listener hears of a stop, a continuation or a resize: it hears of nothing else, and
// the signal mask is put back however it returns, a failing allocation of its included.
class listener_call {
public:
    listener_call(bool& in_listener, bool& stopping_soon) : in_listener_(in_listener), stopping_soon_(stopping_soon) {
        in_listener_ = true;
        ::pthread_sigmask(SIG_SETMASK, nullptr, &before_);
    }
    listener_call(const listener_call&) = delete;
    listener_call& operator=(const listener_call&) = delete;
    ~listener_call() {
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        stopping_soon_ = false;
        in_listener_ = false;
    }

private:
    bool& in_listener_;
    bool& stopping_soon_;
    sigset_t before_{};
};

}  // namespace

// Stops the process as the default action of the stop signal would, with the terminal as the run
// found it; once the process goes on, the terminal is taken again. A continuation that comes
// before the stop is taken cancels it, as the system cancels a pending stop signal.
void posix_system::suspend(int number, unsigned continuations_seen) {
    saved_state& state = saved();
    listener_call call(state.in_listener, state.stopping_soon);
    // The terminal is given back and taken again even from the background: SIGTTOU, blocked,
    // lets those writes and mode changes through instead of stopping the process at them.
    sigset_t terminal_output{};
    sigemptyset(&terminal_output);
    sigaddset(&terminal_output, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &terminal_output, nullptr);
    state.stopping_soon = true;
    state.suspend_write_deadline = steady_milliseconds() + suspend_write_milliseconds;
    if (state.listener != nullptr) state.listener->before_suspend();
    state.stopping_soon = false;
    state.put_back_terminals();

    // A continuation from here on waits, blocked, until the stop is over or cancelled.
    sigset_t continuation{};
    sigemptyset(&continuation);
    sigaddset(&continuation, SIGCONT);
    ::pthread_sigmask(SIG_BLOCK, &continuation, nullptr);
    sigset_t pending{};
    ::sigpending(&pending);
    if (continuations.load() == continuations_seen && sigismember(&pending, SIGCONT) == 0) {
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        struct sigaction handled {};
        ::sigaction(number, &default_action, &handled);
        sigset_t stop_only{};
        sigemptyset(&stop_only);
        sigaddset(&stop_only, number);
        ::pthread_sigmask(SIG_UNBLOCK, &stop_only, nullptr);
        ::raise(number);
        ::pthread_sigmask(SIG_BLOCK, &stop_only, nullptr);
        ::sigaction(number, &handled, nullptr);
    }
    // The continuation that ended or cancelled this stop is answered here.
    ::pthread_sigmask(SIG_UNBLOCK, &continuation, nullptr);
    resume_noted.store(false);
    state.apply_terminals();
    if (state.listener != nullptr) state.listener->after_resume();
}

// A continuation after a stop the run did not make itself (SIGSTOP): the screen may have been
// drawn over meanwhile.
void posix_system::resume() {
    saved_state& state = saved();
    listener_call call(state.in_listener, state.stopping_soon);
    state.apply_terminals();
    if (state.listener != nullptr) state.listener->after_resume();
}

void posix_system::resized() {
    saved_state& state = saved();
    listener_call call(state.in_listener, state.stopping_soon);
    if (state.listener != nullptr) state.listener->after_resize();
}

open_result posix_system::open(const std::string& path, access mode) {
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (mode) {
    case access::read_only: flags |= O_RDONLY; break;
    case access::read_write: flags |= O_RDWR; break;
    case access::write_only: flags |= O_WRONLY; break;
    }
    // An open of a FIFO waits for its writer: a stop interrupts it, a Ctrl-Z is acted on.
    int opened = -1;
    for (;;) {
        if (stop_signal.load() != 0) return {{}, failure::interrupted};
        opened = open_path(path, flags);
        if (opened >= 0 || errno != EINTR) break;
        if (on_run_thread()) attend_to_suspension();
    }
    owned_descriptor descriptor(opened);
    if (descriptor.get() < 0) return {{}, failure_of_open(errno, path)};
    if (mode == access::read_only) {
        // Reading a directory is refused as the DOS open refuses it.
        struct stat status {};
        if (::fstat(descriptor.get(), &status) == 0 && S_ISDIR(status.st_mode)) return {{}, failure_of_errno(EISDIR)};
        ::posix_fadvise(descriptor.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return {file_handle(*this, handle{descriptor.release()}), failure::none};
}

open_result posix_system::create(const std::string& path) {
    int descriptor = open_path(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0 && errno == EEXIST) {
        // A symbolic link to nothing: its target is made, as an append redirection makes it.
        struct stat link {};
        struct stat target {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && stat_path(path, target) != 0 &&
            errno == ENOENT) {
            descriptor = open_path(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
            // The target's directory is missing.
            if (descriptor < 0 && errno == ENOENT) return {{}, failure::path_not_found};
        } else {
            errno = EEXIST;
        }
    }
    if (descriptor < 0) return {{}, failure_of_open(errno, path)};
    return {file_handle(*this, handle{descriptor}), failure::none};
}

open_result posix_system::open_serial(int port, const serial_settings& settings) {
    if (port < 1 || port > 2) return {{}, failure::no_such_unit};
    speed_t speed = speed_of(settings.baud);
    tcflag_t size = character_size_of(settings.data_bits);
    tcflag_t parity = parity_of(settings.parity);
    if (speed == B0 || size == 0 || parity == invalid_parity || (settings.stop_bits != 1 && settings.stop_bits != 2))
        return {{}, failure::no_such_unit};
    // Opened without waiting for the line's carrier; CLOCAL below makes the modem lines
    // irrelevant, and the descriptor blocks again once the mode is set.
    owned_descriptor port_descriptor(
        ::open(serial_ports_[static_cast<std::size_t>(port - 1)].c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    int descriptor = port_descriptor.get();
    if (descriptor < 0) return {{}, failure::no_such_unit};
    termios found{};
    if (::tcgetattr(descriptor, &found) != 0) return {{}, failure::no_such_unit};
    termios mode = found;
    ::cfmakeraw(&mode);
    ::cfsetispeed(&mode, speed);
    ::cfsetospeed(&mode, speed);
    mode.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS));
    mode.c_cflag |= size | parity | CLOCAL | CREAD;
    if (settings.stop_bits == 2) mode.c_cflag |= CSTOPB;
    // A read waits at most one second for its byte; no byte in that time is the port's end.
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 10;
    int flags = ::fcntl(descriptor, F_GETFL);
    if (!saved().add_change({descriptor, mode_use::serial, found, mode}) ||
        ::tcsetattr(descriptor, TCSANOW, &mode) != 0 || flags < 0 ||
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        if (!saved().undo_change(descriptor, mode_use::serial)) ::tcsetattr(descriptor, TCSANOW, &found);
        return {{}, failure::no_such_unit};
    }
    return {file_handle(*this, handle{port_descriptor.release()}), failure::none};
}

transfer_result posix_system::read(handle h, std::span<std::byte> into) {
    int descriptor = descriptor_of(h);
    // A regular file has its bytes at once; anything else is waited for, a stop interrupting it.
    bool waits = !is_regular(descriptor);
    // A serial line is at its end when no byte comes within a second.
    int timeout = waits && saved().find_change(descriptor, mode_use::serial) != nullptr ? 1000 : -1;
    for (;;) {
        if (waits) {
            wait_outcome waited = wait_for(descriptor, POLLIN, timeout, suspend_handling::here);
            if (waited == wait_outcome::interrupted) return {0, failure::interrupted};
            if (waited == wait_outcome::timed_out) return {0, failure::none};
        }
        ssize_t count = ::read(descriptor, into.data(), into.size());
        if (count >= 0) return {static_cast<std::size_t>(count), failure::none};
        if (errno == EAGAIN && waits) continue;
        if (errno != EINTR) return failed_transfer(errno);
    }
}

transfer_result posix_system::read_at(handle h, std::uint64_t offset, std::span<std::byte> into) {
    for (;;) {
        ssize_t count = ::pread(descriptor_of(h), into.data(), into.size(), static_cast<off_t>(offset));
        if (count >= 0) return {static_cast<std::size_t>(count), failure::none};
        if (errno != EINTR) return failed_transfer(errno);
    }
}

transfer_result posix_system::write(handle h, std::span<const std::byte> from) {
    saved_state& state = saved();
    int descriptor = descriptor_of(h);
    descriptor_kind kind = kind_of(descriptor);
    for (;;) {
        std::span<const std::byte> part = from;
        if (kind != descriptor_kind::regular) {
            if (stop_signal.load() != 0) {
                if (state.stop_write_deadline == 0)
                    state.stop_write_deadline = steady_milliseconds() + stop_write_milliseconds;
                if (!ready_before(descriptor, state.stop_write_deadline)) return {0, failure::interrupted};
                part = from.first(std::min(from.size(), stop_write_part));
            } else if (state.stopping_soon) {
                if (!ready_before(descriptor, state.suspend_write_deadline)) return {0, failure::interrupted};
                part = from.first(std::min(from.size(), stop_write_part));
            } else if (kind == descriptor_kind::pipe) {
                // A pipe without room is waited for here, where a stop can be acted on, and not in
                // the write; once it has room, it takes a part that size whole.
                if (wait_for(descriptor, POLLOUT, -1, suspend_handling::here) == wait_outcome::interrupted)
                    return {0, failure::interrupted};
                part = from.first(std::min(from.size(), pipe_write_part));
            } else if (on_run_thread()) {
                // A terminal's write that a stop cut short is taken up again here, once the stop is over.
                attend_to_suspension();
            }
        }
        ssize_t count = ::write(descriptor, part.data(), part.size());
        if (count >= 0) return {static_cast<std::size_t>(count), failure::none};
        int error = errno;
        if (error == EAGAIN) {
            // A non-blocking pipe or terminal that is full: every byte waits for its room.
            if (stop_signal.load() != 0 || state.stopping_soon) continue;
            if (wait_for(descriptor, POLLOUT, -1, suspend_handling::here) == wait_outcome::interrupted)
                return {0, failure::interrupted};
            continue;
        }
        if (error != EINTR) return failed_transfer(error);
        if (stop_signal.load() != 0 || state.stopping_soon) return {0, failure::interrupted};
    }
}

seek_result posix_system::seek(handle h, std::int64_t offset, seek_origin origin) {
    off_t position =
        ::lseek(descriptor_of(h), static_cast<off_t>(offset), origin == seek_origin::start ? SEEK_SET : SEEK_END);
    if (position < 0) return {0, failure_of_errno(errno)};
    return {static_cast<std::int64_t>(position), failure::none};
}

failure posix_system::close(handle h) {
    saved_state& state = saved();
    state.undo_change(h.descriptor, mode_use::raw);
    state.undo_change(h.descriptor, mode_use::serial);
    if (h.descriptor >= 0 && static_cast<std::size_t>(h.descriptor) < state.descriptor_kinds.size())
        state.descriptor_kinds[static_cast<std::size_t>(h.descriptor)].store(0, std::memory_order_relaxed);
    // Never retried: after EINTR the descriptor is already gone on Linux.
    if (::close(descriptor_of(h)) != 0 && errno != EINTR) return failure_of_errno(errno);
    return failure::none;
}

device_information posix_system::describe(handle h) {
    struct stat status {};
    if (::fstat(descriptor_of(h), &status) != 0)
        return {device_kind::disk_file, false, read_latency::may_wait, failure_of_errno(errno)};
    read_latency latency = S_ISREG(status.st_mode) ? read_latency::immediate : read_latency::may_wait;
    if (!S_ISCHR(status.st_mode)) return {device_kind::disk_file, false, latency, failure::none};
    return {device_kind::character_device, ::isatty(descriptor_of(h)) == 1, latency, failure::none};
}

failure posix_system::set_raw_mode(handle h) {
    if (::isatty(descriptor_of(h)) != 1) return failure::none;
    termios found{};
    if (::tcgetattr(descriptor_of(h), &found) != 0) return failure_of_errno(errno);
    termios mode = found;
    ::cfmakeraw(&mode);
    if (!saved().add_change({h.descriptor, mode_use::raw, found, mode})) return without_reason(failure::refused);
    if (::tcsetattr(descriptor_of(h), TCSANOW, &mode) != 0) return failure_of_errno(errno);
    return failure::none;
}

identity_result posix_system::identify(handle h) {
    struct stat status {};
    if (::fstat(descriptor_of(h), &status) != 0) return {{}, failure_of_errno(errno)};
    return {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)}, failure::none};
}

open_result posix_system::duplicate(handle h) {
    int descriptor = ::fcntl(descriptor_of(h), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) return {{}, failure_of_errno(errno)};
    return {file_handle(*this, handle{descriptor}), failure::none};
}

size_result posix_system::file_size(handle h) {
    struct stat status {};
    if (::fstat(descriptor_of(h), &status) != 0) return {0, failure_of_errno(errno)};
    return {static_cast<std::uint64_t>(status.st_size), failure::none};
}

stamp_result posix_system::stamp_of(handle h) {
    struct stat status {};
    if (::fstat(descriptor_of(h), &status) != 0) return {{}, failure_of_errno(errno)};
    auto nanoseconds = [](const timespec& time) { return std::int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; };
    return {{static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)},
            failure::none};
}

failure posix_system::lock(handle h, const std::string& path) {
    for (;;) {
        if (::flock(descriptor_of(h), LOCK_EX | LOCK_NB) == 0) break;
        switch (errno) {
        case EINTR: continue;
        case EWOULDBLOCK: return failure_of_errno(EWOULDBLOCK);
        // A file system that keeps no locks leaves the file to whoever writes it, as before.
        case ENOLCK:
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP: return failure::none;
        default: return failure_of_errno(errno);
        }
    }
    // The lock holds the file that was opened; the name must still lead to it, or the run would
    // write to a file that is no longer the report.
    struct stat held {};
    struct stat named {};
    if (::fstat(descriptor_of(h), &held) != 0) return failure_of_errno(errno);
    if (stat_path(path, named) != 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return without_reason(failure::file_not_found);
    return failure::none;
}

entry_type posix_system::classify(const std::string& path) {
    struct stat status {};
    if (stat_path(path, status) != 0) return entry_type::missing;
    return S_ISDIR(status.st_mode) ? entry_type::directory : entry_type::other;
}

directory_listing posix_system::list_directory(const std::string& path) {
    directory_listing listing;
    owned_descriptor descriptor(open_path(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* directory = descriptor.get() < 0 ? nullptr : ::fdopendir(descriptor.get());
    if (directory == nullptr) {
        listing.error = failure_of_errno(errno);
        return listing;
    }
    // From here the listing owns the descriptor, and is closed on every way out, a failing
    // allocation of a name included.
    descriptor.release();
    std::unique_ptr<DIR, int (*)(DIR*)> closer(directory, &::closedir);
    while (dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        listing.names.emplace_back(entry->d_name);
    }
    return listing;
}

text_result posix_system::current_directory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return {buffer, failure::none};
        }
        if (errno != ERANGE) return {{}, failure_of_errno(errno)};
        buffer.resize(buffer.size() * 2);
    }
}

failure posix_system::query_free_space(const std::string& path) {
    struct statvfs space {};
    if (::statvfs(path.c_str(), &space) != 0) return failure_of_errno(errno);
    return failure::none;
}

local_date posix_system::today() {
    time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::int64_t posix_system::monotonic_milliseconds() {
    // The coarse clock is read at every screen line; its few milliseconds of resolution are
    // plenty for bounding how long a gathered line waits.
    return milliseconds_on(CLOCK_MONOTONIC_COARSE);
}

void posix_system::pause_milliseconds(int milliseconds) {
    timespec pause = timespec_of(milliseconds);
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        if (stop_signal.load() != 0) return;
        if (on_run_thread()) attend_to_suspension();
    }
}

terminal_size posix_system::size_of(handle h) {
    winsize size{};
    if (::ioctl(descriptor_of(h), TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_col, size.ws_row};
}

bool posix_system::locale_is_utf8() {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    std::string kept = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
    bool utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, kept.c_str());
    return utf8;
}

open_result posix_system::open_controlling_terminal() {
    int descriptor = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return {{}, failure_of_errno(errno)};
    return {file_handle(*this, handle{descriptor}), failure::none};
}

void posix_system::discard_type_ahead(handle h) { ::tcflush(descriptor_of(h), TCIFLUSH); }

key_result posix_system::read_key(handle h) {
    // How long the rest of a key's bytes may take to follow its first.
    constexpr int rest_of_key_milliseconds = 50;
    int descriptor = descriptor_of(h);
    termios found{};
    bool terminal = ::tcgetattr(descriptor, &found) == 0;
    if (terminal) {
        termios mode = found;
        mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
        // Ctrl-S and Ctrl-Q are keys as well, and a return is taken as it is.
        mode.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | ICRNL | INLCR | IGNCR));
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        // Known as a change, so that a stop sent by another process meanwhile (SIGTSTP, SIGTERM)
        // finds the terminal's own mode put back; a Ctrl-Z typed here is only a key.
        saved().add_change({descriptor, mode_use::key, found, mode});
        ::tcsetattr(descriptor, TCSANOW, &mode);
    }
    unsigned char key = 0;
    ssize_t count = 0;
    failure error = failure::none;
    // A non-blocking terminal says it has nothing yet: the key is waited for all the same.
    for (;;) {
        if (wait_for(descriptor, POLLIN, -1, suspend_handling::here) == wait_outcome::interrupted) {
            error = failure::interrupted;
            break;
        }
        count = ::read(descriptor, &key, 1);
        if (count >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (terminal) {
        // The rest of an arrow or function key is read away while echo is still off, so that
        // none of it shows or is left for the next program.
        if (count == 1) {
            pause_milliseconds(rest_of_key_milliseconds);
            ::tcflush(descriptor, TCIFLUSH);
        }
        if (!saved().undo_change(descriptor, mode_use::key)) ::tcsetattr(descriptor, TCSANOW, &found);
    }
    return {count == 1 ? key : -1, error};
}

void posix_system::silence_terminal(handle h) {
    saved_state& state = saved();
    for (std::size_t index = 0; index < state.change_count; ++index)
        if (state.changes[index].use == mode_use::silenced) return;
    termios found{};
    if (::tcgetattr(descriptor_of(h), &found) != 0) return;
    // Keys typed during the run wait unseen, and a break key, which the run ignores, leaves the
    // output already sent in place.
    termios mode = found;
    mode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    mode.c_lflag |= NOFLSH;
    if (!state.add_change({h.descriptor, mode_use::silenced, found, mode})) return;
    ::tcsetattr(descriptor_of(h), TCSANOW, &mode);
}

void posix_system::restore_terminal(handle h) { saved().undo_change(h.descriptor, mode_use::silenced); }

void posix_system::take_signals(suspend_listener* listener) {
    saved_state& state = saved();
    if (state.signals_taken) return;
    state.listener = listener;
    state.run_thread = ::pthread_self();
    ::pthread_sigmask(SIG_SETMASK, nullptr, &state.run_mask);
    state.disposition_count = 0;

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int number : ignored_signals) {
        saved_state::taken_signal& taken = state.dispositions[state.disposition_count++];
        taken.number = number;
        ::sigaction(number, &ignore, &taken.found);
    }
    // Every signal the handlers note, the real-time ones among them.
    std::array<int, taken_signal_room> noted{};
    std::size_t noted_count = 0;
    for (int number : suspension_signals) noted[noted_count++] = number;
    for (int number : ending_signals) noted[noted_count++] = number;
    for (int number = SIGRTMIN; number <= SIGRTMAX && noted_count + std::size(ignored_signals) < noted.size(); ++number)
        noted[noted_count++] = number;
    sigemptyset(&state.noted_mask);
    for (std::size_t index = 0; index < noted_count; ++index) sigaddset(&state.noted_mask, noted[index]);
    // The handlers only take note. Without SA_RESTART, a call that waits returns at the signal.
    struct sigaction note {};
    note.sa_handler = note_signal;
    note.sa_mask = state.noted_mask;
    note.sa_flags = 0;
    for (std::size_t index = 0; index < noted_count; ++index) {
        saved_state::taken_signal& taken = state.dispositions[state.disposition_count++];
        taken.number = noted[index];
        ::sigaction(taken.number, nullptr, &taken.found);
        // A signal that whoever started the run ignores (nohup) stays ignored.
        if (taken.found.sa_handler == SIG_IGN) continue;
        ::sigaction(taken.number, &note, nullptr);
    }
    state.signals_taken = true;
}

void posix_system::restore_signals() {
    saved_state& state = saved();
    if (!state.signals_taken) return;
    for (std::size_t index = state.disposition_count; index-- > 0;)
        ::sigaction(state.dispositions[index].number, &state.dispositions[index].found, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &state.run_mask, nullptr);
    state.signals_taken = false;
    state.listener = nullptr;
}

bool posix_system::stop_requested() { return stop_signal.load() != 0; }

bool posix_system::attend_to_signals() {
    bool suspension = suspend_noted.load(std::memory_order_relaxed) != 0 ||
                      resume_noted.load(std::memory_order_relaxed) || resize_noted.load(std::memory_order_relaxed);
    if (suspension && on_run_thread()) attend_to_suspension();
    return stop_signal.load(std::memory_order_relaxed) != 0;
}

void posix_system::end_by_stop_signal() {
    int number = stop_signal.load();
    if (number == 0) return;
    saved_state& state = saved();
    state.put_back_terminals();
    restore_signals();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(number, &default_action, nullptr);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(number);
    // Only a signal the system will not deliver gets here: the status a shell gives for it.
    ::_exit(128 + number);
}

void posix_system::end_process(int status) {
    saved().put_back_terminals();
    restore_signals();
    ::_exit(status);
}

void posix_system::block_signals_in_this_thread() {
    sigset_t every_signal;
    ::sigfillset(&every_signal);
    ::pthread_sigmask(SIG_BLOCK, &every_signal, nullptr);
}

unsigned posix_system::usable_processors() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (::sched_getaffinity(0, sizeof usable, &usable) != 0) return 1;
    return static_cast<unsigned>(std::max(CPU_COUNT(&usable), 1));
}

void posix_system::limit_thread_stacks(std::size_t bytes) {
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) != 0) return;
    if (::pthread_attr_setstacksize(&attributes, std::max(bytes, static_cast<std::size_t>(PTHREAD_STACK_MIN))) == 0)
        ::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);
}

void posix_system::advise_large_pages(std::span<std::byte> memory) {
    // Only advice: memory without large pages works the same.
    ::madvise(memory.data(), memory.size(), MADV_HUGEPAGE);
}

std::uint16_t posix_system::load_segment() {
    // Where the loader put the program's code, as a DOS segment says where a program was loaded:
    // the page of a function of the program, kept to 16 bits, so it changes with the load address only.
    auto address = reinterpret_cast<std::uintptr_t>(&failure_of_errno);
    return static_cast<std::uint16_t>((address >> 12) & 0xFFFFu);
}

int posix_system::failure_reason() { return latest_reason; }

std::string_view posix_system::reason_text(int reason) {
    // The description itself, never translated and never formatted into a buffer: the C locale's
    // words without an allocation.
    const char* text = reason > 0 ? ::strerrordesc_np(reason) : nullptr;
    return text != nullptr ? std::string_view(text) : std::string_view("Unknown error");
}

bool posix_system::terminal_takes_sequences() {
    const char* name = std::getenv("TERM");
    return name != nullptr && *name != '\0' && std::strcmp(name, "dumb") != 0;
}

}  // namespace tovik::platform
