// SPDX-License-Identifier: MIT
#pragma once
// What the parts of posix_system share, for the platform's own files only: the owner of a
// descriptor, paths of any length, the reasons of failures, the clocks and the notes the signal
// handlers take.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/system_services.h"

namespace tovik::platform::posix_detail {

// Offsets and sizes of files beyond 4 GiB on every target, 32-bit ones too (the build asks for
// _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) == 8, "off_t must have 64 bits");
// Times of 64 bits on every target (the build asks for _TIME_BITS=64), so that a 32-bit target
// reads the clock, and dates files, past 19 January 2038.
static_assert(sizeof(time_t) == 8, "time_t must have 64 bits");

inline int descriptor_of(handle h) { return h.descriptor; }

// A descriptor the platform opened for its own use, closed on every way out unless released. The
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
    bool is_open() const { return descriptor_ >= 0; }
    int release() { return std::exchange(descriptor_, -1); }

private:
    void close_now();

    int descriptor_;
};

// ---- Paths of any length (posix_paths.cpp) ---------------------------------------------------------

// open(2) of a path of any length; not open when it failed, errno saying why.
owned_descriptor open_path(const std::string& path, int flags, mode_t mode = 0);
// stat(2) of a path of any length.
int stat_path(const std::string& path, struct stat& status);
// The failure of an open of the path that failed with the errno value: a missing file or a
// missing directory on its way.
failure failure_of_open(int error_number, const std::string& path);

// ---- Reasons (posix_errors.cpp) ------------------------------------------------------------------

// A transfer the system refused, with its reason.
transfer_result failed_transfer(int error_number);

// ---- Clocks (posix_process.cpp) ------------------------------------------------------------------

std::int64_t milliseconds_on(clockid_t clock);
/// The local date at a time in seconds since 1970 (UTC), in the time zone the process has.
local_date local_date_at(std::int64_t seconds);
inline std::int64_t steady_milliseconds() { return milliseconds_on(CLOCK_MONOTONIC); }
inline timespec timespec_of(int milliseconds) {
    return {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
}

// ---- Signal notes (posix_signals.cpp) ------------------------------------------------------------

// What the signal handlers note, for the run to act on at its next step or when a wait is
// interrupted. Lock-free atomics are safe to set in a handler and are seen by every thread.
extern std::atomic<int> stop_signal;         // the signal that asked the run to stop; 0 before
extern std::atomic<int> suspend_noted;       // a SIGTSTP, SIGTTOU or SIGTTIN not acted on yet; 0 when none
extern std::atomic<bool> resume_noted;       // a SIGCONT not acted on yet
extern std::atomic<bool> resize_noted;       // a SIGWINCH not acted on yet
extern std::atomic<unsigned> continuations;  // how many SIGCONT have come
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<unsigned>::is_always_lock_free);

inline bool stop_noted() { return stop_signal.load() != 0; }

}  // namespace tovik::platform::posix_detail
