// SPDX-License-Identifier: MIT
#pragma once
#include <string>

#include "platform/system_services.h"

namespace tovik {

/// A date as MM-DD-YYYY, always ten characters.
std::string format_date(const platform::local_date& date);

/// Today's local date as MM-DD-YYYY, fetched from the system at every call.
std::string date_text(platform::system_services& system);

}  // namespace tovik
