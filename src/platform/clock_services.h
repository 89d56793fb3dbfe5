// SPDX-License-Identifier: MIT
#pragma once
// The clock: the calendar date and a steady clock.

#include <cstdint>

namespace tovik::platform {

struct local_date {
    int year = 1980;
    int month = 1;
    int day = 1;
};

class clock_services {
public:
    /// Today's local calendar date, fetched anew at every call.
    virtual local_date today() = 0;
    /// A steady clock in milliseconds, for bounding how long output waits.
    virtual std::int64_t monotonic_milliseconds() = 0;

protected:
    ~clock_services() = default;
};

}  // namespace tovik::platform
