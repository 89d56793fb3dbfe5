// SPDX-License-Identifier: MIT
// Paths of any length: a path longer than the system takes whole (ENAMETOOLONG) is walked one
// directory at a time; and which part of a path a failed open missed.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix_internal.h"
#include "platform/posix_system.h"

namespace tovik::platform::posix_detail {

void owned_descriptor::close_now() {
    if (descriptor_ < 0) return;
    int kept = errno;
    ::close(descriptor_);
    errno = kept;
}

namespace {

// The directory that holds a path's last component, reached one directory at a time from the root
// (or from the working directory), so that no call is given more than one name: for a path longer
// than the system takes whole, in a working directory however deep. A path that ends in a slash
// names the directory itself. The directory is not open when one on the way failed, errno saying
// why.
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
    for (std::string::size_type start = 0; parent.directory.is_open() && slash != std::string::npos && start < slash;) {
        std::string::size_type end = path.find('/', start);
        if (end > start)
            parent.directory = owned_descriptor(
                ::openat(parent.directory.get(), path.substr(start, end - start).c_str(), directory_flags));
        start = end + 1;
    }
    return parent;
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

}  // namespace

owned_descriptor open_path(const std::string& path, int flags, mode_t mode) {
    owned_descriptor opened(::open(path.c_str(), flags, mode));
    if (opened.is_open() || errno != ENAMETOOLONG) return opened;
    parent_directory parent = open_parent(path);
    if (!parent.directory.is_open()) return owned_descriptor();
    return owned_descriptor(::openat(parent.directory.get(), parent.last.c_str(), flags, mode));
}

int stat_path(const std::string& path, struct stat& status) {
    if (::stat(path.c_str(), &status) == 0) return 0;
    if (errno != ENAMETOOLONG) return -1;
    parent_directory parent = open_parent(path);
    if (!parent.directory.is_open()) return -1;
    return ::fstatat(parent.directory.get(), parent.last.c_str(), &status, 0);
}

failure failure_of_open(int error_number, const std::string& path) {
    failure reported = failure_of_errno(error_number);
    return error_number == ENOENT ? classify_missing(path) : reported;
}

}  // namespace tovik::platform::posix_detail
