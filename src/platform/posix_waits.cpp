// SPDX-License-Identifier: MIT
// The waits: for a descriptor to be ready, a stop of the run cutting them short, and the pauses.

// The C library's checked form of ppoll (_FORTIFY_SOURCE) calls its form of 32-bit times even
// where time_t has 64 bits (a 32-bit target built with _TIME_BITS=64, glibc before 2.37), which
// would read a timeout's nanoseconds from the high half of its seconds. The waits hand ppoll no
// buffer that the checked form could guard, so this file takes the plain calls.
#undef _FORTIFY_SOURCE

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/posix_internal.h"
#include "platform/posix_system.h"

namespace tovik::platform {

using posix_detail::resize_noted;
using posix_detail::resume_noted;
using posix_detail::steady_milliseconds;
using posix_detail::stop_noted;
using posix_detail::suspend_noted;

// Waits until the descriptor is ready or the run is asked to stop. The noted signals are blocked
// from the look at the notes until the wait itself unblocks them (ppoll), so none can come in
// between unseen. A stop, a continuation or a resize is acted on here where the wait says so, on
// the run's thread, unless the listener is being told of one already.
posix_system::wait_outcome posix_system::wait_for(int descriptor, short events, int timeout_milliseconds,
                                                  suspend_handling suspends) {
    const posix_saved_state& state = saved_;
    const bool attend = suspends == suspend_handling::here && on_run_thread() && !state.in_listener;
    std::int64_t deadline = timeout_milliseconds >= 0 ? steady_milliseconds() + timeout_milliseconds : 0;
    for (;;) {
        if (attend) attend_to_suspension();
        sigset_t outside{};
        if (state.signals_taken) ::pthread_sigmask(SIG_BLOCK, &state.noted_mask, &outside);
        bool noted =
            stop_noted() || (attend && (suspend_noted.load() != 0 || resume_noted.load() || resize_noted.load()));
        int ready = 0;
        int error = 0;
        if (!noted) {
            pollfd wanted{descriptor, events, 0};
            timespec left{};
            if (timeout_milliseconds >= 0)
                left = posix_detail::timespec_of(
                    static_cast<int>(std::max<std::int64_t>(0, deadline - steady_milliseconds())));
            ready = ::ppoll(&wanted, 1, timeout_milliseconds >= 0 ? &left : nullptr,
                            state.signals_taken ? &outside : nullptr);
            error = errno;
        }
        if (state.signals_taken) ::pthread_sigmask(SIG_SETMASK, &outside, nullptr);
        if (stop_noted()) return wait_outcome::interrupted;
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

void posix_system::pause_milliseconds(int milliseconds) {
    timespec pause = posix_detail::timespec_of(milliseconds);
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        if (stop_noted()) return;
        if (on_run_thread()) attend_to_suspension();
    }
}

}  // namespace tovik::platform
