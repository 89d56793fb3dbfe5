// SPDX-License-Identifier: MIT
#pragma once
// What every part of the seam to the system shares: the handles it opens and the classes of its
// failures.

#include "errors/system_failure.h"

namespace tovik::platform {

/// What the system said when a service failed (the classes are the errors layer's).
using tovik::failure;
using tovik::failure_name;

/// A file, device or terminal the system opened, as the services name it. Standard input, output
/// and error are 0, 1 and 2.
struct handle {
    int descriptor = -1;
    friend bool operator==(handle, handle) = default;
};
inline constexpr handle standard_input{0};
inline constexpr handle standard_output{1};
inline constexpr handle standard_error{2};

/// The end of a call that gives nothing else: its failure, and the system's error number behind
/// it (0 when none, or when the failure is a finding of the service's own). Every result of the
/// services carries its reason this way, so that it can travel with the failure, across threads
/// too.
struct [[nodiscard]] call_result {
    failure error = failure::none;
    int reason = 0;  ///< the system's error number behind the failure; 0 when none stands behind it
};

}  // namespace tovik::platform
