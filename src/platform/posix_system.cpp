#include "platform/posix_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <utility>

namespace tovik::platform {
namespace {

int descriptor_of(handle h) { return h.descriptor; }

// A descriptor this file opened for its own use, closed on every way out unless released.
class owned_descriptor {
public:
    explicit owned_descriptor(int descriptor) : descriptor_(descriptor) {}
    owned_descriptor(const owned_descriptor&) = delete;
    owned_descriptor& operator=(const owned_descriptor&) = delete;
    ~owned_descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int get() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

// Closes a descriptor of this file's own use without changing errno, which says why a call failed.
void close_keeping_errno(int descriptor) {
    int kept = errno;
    ::close(descriptor);
    errno = kept;
}

// The directory that holds a path's last component, reached one directory at a time from the root
// (or from the working directory), so that no call is given more than one name: for a path longer
// than the system takes whole (ENAMETOOLONG), in a working directory however deep. A path that
// ends in a slash names the directory itself. The descriptor is -1 when a directory on the way
// failed, errno saying why.
struct parent_directory {
    int descriptor = -1;
    std::string last;
};

parent_directory open_parent(const std::string& path) {
    constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    std::string::size_type slash = path.find_last_of('/');
    parent_directory parent;
    parent.last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (parent.last.empty()) parent.last = ".";
    int directory = ::open(!path.empty() && path.front() == '/' ? "/" : ".", directory_flags);
    for (std::string::size_type start = 0; directory >= 0 && slash != std::string::npos && start < slash;) {
        std::string::size_type end = path.find('/', start);
        if (end > start) {
            int next = ::openat(directory, path.substr(start, end - start).c_str(), directory_flags);
            close_keeping_errno(directory);
            directory = next;
        }
        start = end + 1;
    }
    parent.descriptor = directory;
    return parent;
}

// open(2) of a path of any length.
int open_path(const std::string& path, int flags, mode_t mode = 0) {
    int descriptor = ::open(path.c_str(), flags, mode);
    if (descriptor >= 0 || errno != ENAMETOOLONG) return descriptor;
    parent_directory parent = open_parent(path);
    if (parent.descriptor < 0) return -1;
    descriptor = ::openat(parent.descriptor, parent.last.c_str(), flags, mode);
    close_keeping_errno(parent.descriptor);
    return descriptor;
}

// stat(2) of a path of any length.
int stat_path(const std::string& path, struct stat& status) {
    if (::stat(path.c_str(), &status) == 0) return 0;
    if (errno != ENAMETOOLONG) return -1;
    parent_directory parent = open_parent(path);
    if (parent.descriptor < 0) return -1;
    int result = ::fstatat(parent.descriptor, parent.last.c_str(), &status, 0);
    close_keeping_errno(parent.descriptor);
    return result;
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
    if (error_number == ENOENT) return classify_missing(path);
    return failure_of_errno(error_number);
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

}  // namespace

failure failure_of_errno(int error_number) {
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
    default: return failure::refused;
    }
}

struct posix_system::saved_state {
    bool break_keys_ignored = false;
    struct sigaction interrupt {};
    struct sigaction quit {};
    struct sigaction broken_pipe {};
    std::map<int, termios> terminal_modes;  // modes found before set_raw_mode, by descriptor
    bool terminal_silenced = false;
    int silenced_descriptor = -1;
    termios silenced_mode {};  // the mode silence_terminal found
};

posix_system::posix_system(std::array<std::string, 2> serial_ports)
    : serial_ports_(std::move(serial_ports)), saved_(std::make_unique<saved_state>()) {}

posix_system::~posix_system() {
    if (saved_->terminal_silenced) restore_terminal(handle{saved_->silenced_descriptor});
    restore_break_keys();
}

open_result posix_system::open(const std::string& path, access mode) {
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (mode) {
    case access::read_only: flags |= O_RDONLY; break;
    case access::read_write: flags |= O_RDWR; break;
    case access::write_only: flags |= O_WRONLY; break;
    }
    owned_descriptor descriptor(open_path(path, flags));
    if (descriptor.get() < 0) return {{}, failure_of_open(errno, path)};
    if (mode == access::read_only) {
        // Reading a directory is refused as the DOS open refuses it.
        struct stat status {};
        if (::fstat(descriptor.get(), &status) == 0 && S_ISDIR(status.st_mode)) return {{}, failure::access_denied};
        ::posix_fadvise(descriptor.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return {file_handle(*this, handle{descriptor.release()}), failure::none};
}

open_result posix_system::create(const std::string& path) {
    int descriptor = open_path(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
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
    owned_descriptor port_descriptor(::open(serial_ports_[static_cast<std::size_t>(port - 1)].c_str(),
                                            O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    int descriptor = port_descriptor.get();
    if (descriptor < 0) return {{}, failure::no_such_unit};
    termios found {};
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
    if (::tcsetattr(descriptor, TCSANOW, &mode) != 0 || flags < 0 ||
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::tcsetattr(descriptor, TCSANOW, &found);
        return {{}, failure::no_such_unit};
    }
    saved_->terminal_modes[descriptor] = found;
    return {file_handle(*this, handle{port_descriptor.release()}), failure::none};
}

transfer_result posix_system::read(handle h, std::span<std::byte> into) {
    for (;;) {
        ssize_t count = ::read(descriptor_of(h), into.data(), into.size());
        if (count >= 0) return {static_cast<std::size_t>(count), failure::none};
        if (errno != EINTR) return {0, failure_of_errno(errno)};
    }
}

transfer_result posix_system::write(handle h, std::span<const std::byte> from) {
    for (;;) {
        ssize_t count = ::write(descriptor_of(h), from.data(), from.size());
        if (count >= 0) return {static_cast<std::size_t>(count), failure::none};
        if (errno != EINTR) return {0, failure_of_errno(errno)};
    }
}

seek_result posix_system::seek(handle h, std::int64_t offset, seek_origin origin) {
    off_t position = ::lseek(descriptor_of(h), static_cast<off_t>(offset), origin == seek_origin::start ? SEEK_SET : SEEK_END);
    if (position < 0) return {0, failure_of_errno(errno)};
    return {static_cast<std::int64_t>(position), failure::none};
}

failure posix_system::close(handle h) {
    auto saved_mode = saved_->terminal_modes.find(h.descriptor);
    if (saved_mode != saved_->terminal_modes.end()) {
        ::tcsetattr(h.descriptor, TCSANOW, &saved_mode->second);
        saved_->terminal_modes.erase(saved_mode);
    }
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
    termios mode {};
    if (::tcgetattr(descriptor_of(h), &mode) != 0) return failure_of_errno(errno);
    saved_->terminal_modes.emplace(h.descriptor, mode);
    ::cfmakeraw(&mode);
    if (::tcsetattr(descriptor_of(h), TCSANOW, &mode) != 0) return failure_of_errno(errno);
    return failure::none;
}

identity_result posix_system::identify(handle h) {
    struct stat status {};
    if (::fstat(descriptor_of(h), &status) != 0) return {{}, failure_of_errno(errno)};
    return {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)}, failure::none};
}

entry_type posix_system::classify(const std::string& path) {
    struct stat status {};
    if (stat_path(path, status) != 0) return entry_type::missing;
    return S_ISDIR(status.st_mode) ? entry_type::directory : entry_type::other;
}

directory_listing posix_system::list_directory(const std::string& path) {
    directory_listing listing;
    int descriptor = open_path(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* directory = descriptor < 0 ? nullptr : ::fdopendir(descriptor);
    if (directory == nullptr) {
        listing.error = failure_of_errno(errno);
        if (descriptor >= 0) ::close(descriptor);
        return listing;
    }
    while (dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        listing.names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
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
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void posix_system::pause_milliseconds(int milliseconds) {
    timespec pause {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

terminal_size posix_system::size_of(handle h) {
    winsize size {};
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

int posix_system::read_key(handle h) {
    // How long the rest of a key's bytes may take to follow its first.
    constexpr int rest_of_key_milliseconds = 50;
    termios found {};
    bool terminal = ::tcgetattr(descriptor_of(h), &found) == 0;
    if (terminal) {
        termios mode = found;
        mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
        // Ctrl-S and Ctrl-Q are keys as well, and a return is taken as it is.
        mode.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | ICRNL | INLCR | IGNCR));
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        ::tcsetattr(descriptor_of(h), TCSANOW, &mode);
    }
    unsigned char key = 0;
    ssize_t count = 0;
    do {
        count = ::read(descriptor_of(h), &key, 1);
    } while (count < 0 && errno == EINTR);
    if (terminal) {
        // The rest of an arrow or function key is read away while echo is still off, so that
        // none of it shows or is left for the next program.
        if (count == 1) {
            pause_milliseconds(rest_of_key_milliseconds);
            ::tcflush(descriptor_of(h), TCIFLUSH);
        }
        ::tcsetattr(descriptor_of(h), TCSANOW, &found);
    }
    return count == 1 ? key : -1;
}

void posix_system::silence_terminal(handle h) {
    if (saved_->terminal_silenced) return;
    termios mode {};
    if (::tcgetattr(descriptor_of(h), &mode) != 0) return;
    saved_->silenced_mode = mode;
    saved_->silenced_descriptor = h.descriptor;
    saved_->terminal_silenced = true;
    // Keys typed during the run wait unseen, and a break key, which the run ignores, leaves the
    // output already sent in place.
    mode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    mode.c_lflag |= NOFLSH;
    ::tcsetattr(descriptor_of(h), TCSANOW, &mode);
}

void posix_system::restore_terminal(handle h) {
    if (!saved_->terminal_silenced || saved_->silenced_descriptor != h.descriptor) return;
    ::tcsetattr(descriptor_of(h), TCSANOW, &saved_->silenced_mode);
    saved_->terminal_silenced = false;
}

void posix_system::ignore_break_keys() {
    if (saved_->break_keys_ignored) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &saved_->interrupt);
    ::sigaction(SIGQUIT, &ignore, &saved_->quit);
    ::sigaction(SIGPIPE, &ignore, &saved_->broken_pipe);
    saved_->break_keys_ignored = true;
}

void posix_system::restore_break_keys() {
    if (!saved_->break_keys_ignored) return;
    ::sigaction(SIGINT, &saved_->interrupt, nullptr);
    ::sigaction(SIGQUIT, &saved_->quit, nullptr);
    ::sigaction(SIGPIPE, &saved_->broken_pipe, nullptr);
    saved_->break_keys_ignored = false;
}

std::uint16_t posix_system::load_segment() {
    // Where the loader put the program's code, as a DOS segment says where a program was loaded:
    // the page of this function, kept to 16 bits, so it changes with the load address only.
    auto address = reinterpret_cast<std::uintptr_t>(&failure_of_errno);
    return static_cast<std::uint16_t>((address >> 12) & 0xFFFFu);
}

}  // namespace tovik::platform
