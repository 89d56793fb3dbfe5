// SPDX-License-Identifier: MIT
// Files and directories: opens and creations by name, what an open handle is, its close, the
// report file's lock, and the directories (kinds of entries, listings, the working directory,
// free space).

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/posix_internal.h"
#include "platform/posix_system.h"

namespace tovik::platform {

using posix_detail::descriptor_of;
using posix_detail::failure_of_open;
using posix_detail::open_path;
using posix_detail::owned_descriptor;
using posix_detail::stat_path;

namespace {

int flags_of(access mode) {
    switch (mode) {
    case access::read_only: return O_RDONLY;
    case access::read_write: return O_RDWR;
    case access::write_only: return O_WRONLY;
    }
    return O_RDONLY;
}

// An open of a FIFO waits for its writer: a stop interrupts it (none), an interruption by any
// other signal is acted on and the open made again.
template <typename attend>
std::optional<owned_descriptor> open_unless_stopped(const std::string& path, int flags, attend attend_to_suspension) {
    for (;;) {
        if (posix_detail::stop_noted()) return std::nullopt;
        owned_descriptor opened = open_path(path, flags);
        if (opened.is_open() || errno != EINTR) return opened;
        attend_to_suspension();
    }
}

}  // namespace

// ---- Opens --------------------------------------------------------------------------------------

open_result posix_system::open(const std::string& path, access mode) {
    std::optional<owned_descriptor> opened = open_unless_stopped(path, O_CLOEXEC | O_NOCTTY | flags_of(mode), [this] {
        if (on_run_thread()) attend_to_suspension();
    });
    if (!opened) return {{}, failure::interrupted};
    owned_descriptor descriptor = std::move(*opened);
    if (!descriptor.is_open()) return {{}, failure_of_open(errno, path), errno};
    if (mode == access::read_only) {
        // Reading a directory is refused as the DOS open refuses it.
        struct stat status {};
        if (::fstat(descriptor.get(), &status) == 0 && S_ISDIR(status.st_mode))
            return {{}, failure_of_errno(EISDIR), EISDIR};
        ::posix_fadvise(descriptor.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return {file_handle(*this, handle{descriptor.release()}), failure::none};
}

open_result posix_system::create(const std::string& path) {
    constexpr int create_flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY;
    owned_descriptor descriptor = open_path(path, create_flags | O_EXCL, 0666);
    if (!descriptor.is_open() && errno == EEXIST) {
        // A symbolic link to nothing: its target is made, as an append redirection makes it.
        struct stat link {};
        struct stat target {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && stat_path(path, target) != 0 &&
            errno == ENOENT) {
            descriptor = open_path(path, create_flags, 0666);
            // The target's directory is missing.
            if (!descriptor.is_open() && errno == ENOENT) return {{}, failure::path_not_found};
        } else {
            errno = EEXIST;
        }
    }
    if (!descriptor.is_open()) return {{}, failure_of_open(errno, path), errno};
    return {file_handle(*this, handle{descriptor.release()}), failure::none};
}

open_result posix_system::duplicate(handle h) {
    owned_descriptor copy(::fcntl(descriptor_of(h), F_DUPFD_CLOEXEC, 0));
    if (!copy.is_open()) return {{}, failure_of_errno(errno), errno};
    return {file_handle(*this, handle{copy.release()}), failure::none};
}

// The one close of a handle a service opened (its file_handle's), with the modes set on it put back.
call_result posix_system::close(handle h) {
    saved_.terminals.undo(h.descriptor, mode_use::raw);
    saved_.terminals.undo(h.descriptor, mode_use::serial);
    saved_.kinds.forget(h.descriptor);
    // Never retried: after EINTR the descriptor is already gone on Linux.
    if (::close(descriptor_of(h)) != 0 && errno != EINTR) return {failure_of_errno(errno), errno};
    return {};
}

// ---- What an open handle is ---------------------------------------------------------------------

device_information posix_system::describe(handle h) {
    struct stat status {};
    if (::fstat(descriptor_of(h), &status) != 0)
        return {device_kind::disk_file, false, read_latency::may_wait, failure_of_errno(errno), errno};
    read_latency latency = S_ISREG(status.st_mode) ? read_latency::immediate : read_latency::may_wait;
    if (!S_ISCHR(status.st_mode)) return {device_kind::disk_file, false, latency, failure::none};
    return {device_kind::character_device, ::isatty(descriptor_of(h)) == 1, latency, failure::none};
}

identity_result posix_system::identify(handle h) {
    struct stat status {};
    if (::fstat(descriptor_of(h), &status) != 0) return {{}, failure_of_errno(errno), errno};
    return {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)}, failure::none};
}

size_result posix_system::file_size(handle h) {
    struct stat status {};
    if (::fstat(descriptor_of(h), &status) != 0) return {0, failure_of_errno(errno), errno};
    return {static_cast<std::uint64_t>(status.st_size), failure::none};
}

stamp_result posix_system::stamp_of(handle h) {
    struct stat status {};
    if (::fstat(descriptor_of(h), &status) != 0) return {{}, failure_of_errno(errno), errno};
    auto nanoseconds = [](const timespec& time) { return std::int64_t{time.tv_sec} * 1000000000 + time.tv_nsec; };
    return {{static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)},
            failure::none};
}

// ---- The lock -----------------------------------------------------------------------------------

call_result posix_system::lock(handle h, const std::string& path) {
    for (;;) {
        if (::flock(descriptor_of(h), LOCK_EX | LOCK_NB) == 0) break;
        switch (errno) {
        case EINTR: continue;
        case EWOULDBLOCK: return {failure_of_errno(EWOULDBLOCK), EWOULDBLOCK};
        // A file system that keeps no locks leaves the file to whoever writes it, as before.
        case ENOLCK:
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP: return {};
        default: return {failure_of_errno(errno), errno};
        }
    }
    // The lock holds the file that was opened; the name must still lead to it, or the run would
    // write to a file that is no longer the report.
    struct stat held {};
    struct stat named {};
    if (::fstat(descriptor_of(h), &held) != 0) return {failure_of_errno(errno), errno};
    // No errno stands behind a name that leads elsewhere now.
    if (stat_path(path, named) != 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return {failure::file_not_found, 0};
    return {};
}

// ---- Directories --------------------------------------------------------------------------------

entry_type posix_system::classify(const std::string& path) {
    struct stat status {};
    if (stat_path(path, status) != 0) return entry_type::missing;
    return S_ISDIR(status.st_mode) ? entry_type::directory : entry_type::other;
}

directory_listing posix_system::list_directory(const std::string& path) {
    directory_listing listing;
    owned_descriptor descriptor = open_path(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // From a successful fdopendir, the stream owns the descriptor and closes it on every way out,
    // a failing allocation of a name included.
    std::unique_ptr<DIR, int (*)(DIR*)> directory(descriptor.is_open() ? ::fdopendir(descriptor.get()) : nullptr,
                                                  &::closedir);
    if (directory == nullptr) {
        listing.reason = errno;
        listing.error = failure_of_errno(listing.reason);
        return listing;
    }
    descriptor.release();
    while (dirent* entry = ::readdir(directory.get())) {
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
        if (errno != ERANGE) return {{}, failure_of_errno(errno), errno};
        buffer.resize(buffer.size() * 2);
    }
}

call_result posix_system::query_free_space(const std::string& path) {
    struct statvfs space {};
    if (::statvfs(path.c_str(), &space) != 0) return {failure_of_errno(errno), errno};
    return {};
}

}  // namespace tovik::platform
