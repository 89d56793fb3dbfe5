// SPDX-License-Identifier: MIT
// The fixed clock of the end-to-end runs on a 32-bit target. The program asks the C library for
// the time through its calls of 64-bit time (__time64, __clock_gettime64), which the fixed-time
// library of the system does not replace: it replaces only the calls of 32-bit time. Preloaded
// before that library, these calls take the time from its 32-bit ones, so that a run sees the
// fixed time whichever calls it makes. Built with 32-bit time, this library is for tests only:
// the fixed times of the tests lie long before 2038.

// The calls of 32-bit time, which the build of everything else replaces by those of 64 bits.
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS

#include <time.h>

#include <cstdint>

namespace {

// The C library's time of 64 bits in seconds and nanoseconds on a 32-bit target.
struct timespec_of_64_bits {
    std::int64_t seconds;
    std::int32_t nanoseconds;
    std::int32_t padding;
};

}  // namespace

extern "C" {

// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's own name, replaced here
std::int64_t __time64(std::int64_t* result) {
    std::int64_t now = ::time(nullptr);
    if (result != nullptr) *result = now;
    return now;
}

// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's own name, replaced here
int __clock_gettime64(clockid_t clock, timespec_of_64_bits* into) {
    static_assert(sizeof(time_t) == 4, "the calls of 32-bit time");
    timespec now{};
    int status = ::clock_gettime(clock, &now);
    if (status == 0) *into = {now.tv_sec, static_cast<std::int32_t>(now.tv_nsec), 0};
    return status;
}
}
