// SPDX-License-Identifier: MIT
// The clock's date on the system: a time in seconds made a local date by the C library, and that
// date as the report's header writes it, on every target (armhf too, whose 32-bit time would
// run out on 19 January 2038).

#include <time.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/posix_internal.h"
#include "valuetext/date_text.h"

namespace tovik::platform {
namespace {

// The process's time zone set for a test and put back after it.
class time_zone {
public:
    explicit time_zone(const char* zone) {
        if (const char* before = std::getenv("TZ")) before_ = before;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~time_zone() {
        if (before_) {
            ::setenv("TZ", before_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    time_zone(const time_zone&) = delete;
    time_zone& operator=(const time_zone&) = delete;

private:
    std::optional<std::string> before_;
};

TEST(PosixClock, DatesBeforeAndPast2038) {
    struct row {
        const char* zone;
        std::int64_t seconds;
        const char* date;
    };
    const row rows[] = {
        {"UTC0", 0, "01-01-1970"},
        {"UTC0", 698'112'000, "02-15-1992"},
        {"UTC0", 2'147'483'647, "01-19-2038"},  // the last second of 32-bit time
        {"UTC0", 2'147'483'648, "01-19-2038"},
        {"UTC0", 4'102'444'799, "12-31-2099"},
        {"UTC0", 4'102'444'800, "01-01-2100"},
        {"UTC0", 4'294'967'296, "02-07-2106"},  // past unsigned 32-bit time as well
        {"UTC0", 11'847'470'400, "06-07-2345"},
        // Five hours behind: 03:14:08 in Greenwich is still the day before.
        {"EST5", 2'147'483'648, "01-18-2038"},
        {"EST5", 4'102'444'800, "12-31-2099"},
    };
    for (const row& r : rows) {
        time_zone zone(r.zone);
        EXPECT_EQ(format_date(posix_detail::local_date_at(r.seconds)), r.date) << r.zone << " " << r.seconds;
    }
}

}  // namespace
}  // namespace tovik::platform
