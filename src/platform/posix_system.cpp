// SPDX-License-Identifier: MIT
// The object itself: what it makes sure of when it is made, and what it puts back when it goes.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix_internal.h"
#include "platform/posix_system.h"

namespace tovik::platform {

posix_system::posix_system(std::array<std::string, 2> serial_ports) : serial_ports_(std::move(serial_ports)) {
    // A closed standard handle is the null device, so the first file of the run cannot take its
    // number and receive what is meant for standard output. Taken in turn, each takes the lowest
    // free number, its own.
    for (int standard = 0; standard <= 2; ++standard) {
        if (::fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
        posix_detail::owned_descriptor opened(::open("/dev/null", O_RDWR | O_NOCTTY));
        if (opened.is_open() && opened.get() != standard) ::dup2(opened.get(), standard);
        if (opened.get() == standard) opened.release();
    }
    // Loaded now, while descriptors are free; localtime_r only uses it from then on.
    ::tzset();
}

// The terminals as the object found them, newest change first, and the signals as they were.
posix_system::~posix_system() {
    saved_.terminals.undo_all();
    restore_signals();
}

}  // namespace tovik::platform
