// SPDX-License-Identifier: MIT
#pragma once
#include <string>

#include "platform/system_services.h"

namespace tovik {

/// A date as MM-DD-YYYY, always ten characters.
std::string format_date(const platform::local_date& date);

/// A date as MM-DD-YY, the year's last two digits: eight characters, as a caller log writes it.
std::string format_short_date(const platform::local_date& date);

/// The calendar day before the date, across a month's, a year's and a leap day's end.
platform::local_date day_before(const platform::local_date& date);

/// Today's local date as MM-DD-YYYY, fetched from the system at every call.
std::string date_text(platform::system_services& system);

}  // namespace tovik
