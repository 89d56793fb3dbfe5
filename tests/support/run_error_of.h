// SPDX-License-Identifier: MIT
#pragma once
// The error number a step raises, for tests that expect a failure.

#include "errors/run_error.h"

namespace tovik::testing {

/// The number of the RunError the step raises, or 0 when it raises none.
template <typename Step>
int error_of(Step&& step) {
    try {
        step();
    } catch (const RunError& raised) {
        return raised.number;
    }
    return 0;
}

}  // namespace tovik::testing
