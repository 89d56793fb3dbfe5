// SPDX-License-Identifier: MIT
// The transfers of an open handle: reads, writes and seeks, each waited for where it may wait,
// a stop of the run cutting the wait short.

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>

#include "platform/posix_internal.h"
#include "platform/posix_system.h"

namespace tovik::platform {

using posix_detail::descriptor_of;
using posix_detail::failed_transfer;
using posix_detail::stop_noted;

namespace {

// After a stop, output that cannot be taken within this time, counted from the first write after
// the stop and shared by all later ones, is given up, so that a stuck reader cannot keep the run
// from ending.
constexpr std::int64_t stop_write_milliseconds = 2000;
// The most bytes a write hands over at once after a stop: little enough for an output that is
// ready to take whole.
constexpr std::size_t stop_write_part = 512;
// A pipe that has room takes this many bytes whole, without waiting (PIPE_BUF).
constexpr std::size_t pipe_write_part = PIPE_BUF;

}  // namespace

// ---- The kinds of descriptors -------------------------------------------------------------------

descriptor_kind descriptor_kinds::known(int descriptor) const {
    if (descriptor < 0 || static_cast<std::size_t>(descriptor) >= kinds_.size()) return descriptor_kind::unknown;
    return kinds_[static_cast<std::size_t>(descriptor)].load(std::memory_order_relaxed);
}

void descriptor_kinds::note(int descriptor, descriptor_kind kind) {
    if (descriptor < 0 || static_cast<std::size_t>(descriptor) >= kinds_.size()) return;
    kinds_[static_cast<std::size_t>(descriptor)].store(kind, std::memory_order_relaxed);
}

descriptor_kind posix_system::kind_of(int descriptor) {
    if (descriptor_kind known = saved_.kinds.known(descriptor); known != descriptor_kind::unknown) return known;
    struct stat status {};
    bool found = ::fstat(descriptor, &status) == 0;
    descriptor_kind kind = found && S_ISREG(status.st_mode)    ? descriptor_kind::regular
                           : found && S_ISFIFO(status.st_mode) ? descriptor_kind::pipe
                                                               : descriptor_kind::other;
    saved_.kinds.note(descriptor, kind);
    return kind;
}

// ---- Reads --------------------------------------------------------------------------------------

transfer_result posix_system::read(handle h, std::span<std::byte> into) {
    int descriptor = descriptor_of(h);
    // A regular file has its bytes at once; anything else is waited for, a stop interrupting it.
    bool waits = !is_regular(descriptor);
    // A serial line is at its end when no byte comes within a second.
    int timeout = waits && saved_.terminals.find(descriptor, mode_use::serial) != nullptr ? 1000 : -1;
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

// ---- Writes -------------------------------------------------------------------------------------

std::optional<std::span<const std::byte>> posix_system::part_to_write(int descriptor, descriptor_kind kind,
                                                                      std::span<const std::byte> from) {
    if (kind == descriptor_kind::regular) return from;
    if (stop_noted()) {
        if (saved_.stop_write_deadline == 0)
            saved_.stop_write_deadline = posix_detail::steady_milliseconds() + stop_write_milliseconds;
        if (!ready_before(descriptor, saved_.stop_write_deadline)) return std::nullopt;
        return from.first(std::min(from.size(), stop_write_part));
    }
    if (saved_.stopping_soon) {
        if (!ready_before(descriptor, saved_.suspend_write_deadline)) return std::nullopt;
        return from.first(std::min(from.size(), stop_write_part));
    }
    if (kind == descriptor_kind::pipe) {
        // A pipe without room is waited for here, where a stop can be acted on, and not in the
        // write; once it has room, it takes a part that size whole.
        if (wait_for(descriptor, POLLOUT, -1, suspend_handling::here) == wait_outcome::interrupted) return std::nullopt;
        return from.first(std::min(from.size(), pipe_write_part));
    }
    // A terminal's write that a stop cut short is taken up again here, once the stop is over.
    if (on_run_thread()) attend_to_suspension();
    return from;
}

transfer_result posix_system::write(handle h, std::span<const std::byte> from) {
    int descriptor = descriptor_of(h);
    descriptor_kind kind = kind_of(descriptor);
    for (;;) {
        std::optional<std::span<const std::byte>> part = part_to_write(descriptor, kind, from);
        if (!part) return {0, failure::interrupted};
        ssize_t count = ::write(descriptor, part->data(), part->size());
        if (count >= 0) return {static_cast<std::size_t>(count), failure::none};
        int error = errno;
        if (error == EAGAIN) {
            // A non-blocking pipe or terminal that is full: every byte waits for its room.
            if (stop_noted() || saved_.stopping_soon) continue;
            if (wait_for(descriptor, POLLOUT, -1, suspend_handling::here) == wait_outcome::interrupted)
                return {0, failure::interrupted};
            continue;
        }
        if (error != EINTR) return failed_transfer(error);
        if (stop_noted() || saved_.stopping_soon) return {0, failure::interrupted};
    }
}

seek_result posix_system::seek(handle h, std::int64_t offset, seek_origin origin) {
    off_t position =
        ::lseek(descriptor_of(h), static_cast<off_t>(offset), origin == seek_origin::start ? SEEK_SET : SEEK_END);
    if (position < 0) return {0, failure_of_errno(errno), errno};
    return {static_cast<std::int64_t>(position), failure::none};
}

}  // namespace tovik::platform
