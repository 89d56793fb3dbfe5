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

}  // namespace tovik::platform
