// SPDX-License-Identifier: MIT
// The process: the clocks, the processors it may run on, advice on its memory and where it was
// loaded.

#include <sched.h>
#if defined(__arm__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

#include "platform/posix_internal.h"
#include "platform/posix_system.h"
#include "platform/process_facts.h"

namespace tovik::platform {

namespace posix_detail {

std::int64_t milliseconds_on(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

local_date local_date_at(std::int64_t seconds) {
    time_t at = static_cast<time_t>(seconds);
    struct tm local {};
    ::localtime_r(&at, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace posix_detail

local_date posix_system::today() { return posix_detail::local_date_at(::time(nullptr)); }

std::int64_t posix_system::monotonic_milliseconds() {
    // The coarse clock is read at every screen line; its few milliseconds of resolution are
    // plenty for bounding how long a gathered line waits.
    return posix_detail::milliseconds_on(CLOCK_MONOTONIC_COARSE);
}

unsigned posix_system::usable_processors() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (::sched_getaffinity(0, sizeof usable, &usable) != 0) return 1;
    return static_cast<unsigned>(std::max(CPU_COUNT(&usable), 1));
}

void advise_large_pages(std::span<std::byte> memory) {
    // Only advice: memory without large pages works the same.
    ::madvise(memory.data(), memory.size(), MADV_HUGEPAGE);
}

std::uint16_t load_segment() {
    // Where the loader put the program's code, as a DOS segment says where a program was loaded:
    // the page of a function of the program, kept to 16 bits, so it changes with the load address only.
    auto address = reinterpret_cast<std::uintptr_t>(&failure_of_errno);
    return static_cast<std::uint16_t>((address >> 12) & 0xFFFFu);
}

bool processor_has_neon() {
#if defined(__aarch64__)
    return true;
#elif defined(__arm__)
    // The processor's features as the system tells every program at its start: no system call.
    return (::getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#else
    return false;
#endif
}

}  // namespace tovik::platform
