// SPDX-License-Identifier: MIT
#pragma once
// The base of the tests that run the built program: the run happens on 15 February 1992 at 10:00
// local time, so its header lines are known; without libfaketime the test is skipped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expected.h"

namespace tovik::testing {

class fixed_time_test : public ::testing::Test {
protected:
    void SetUp() override {
        environment = fixed_time("1992-02-15 10:00:00");
        if (environment.empty()) GTEST_SKIP() << "libfaketime is not installed";
    }

    std::vector<std::string> environment;  ///< added to every run's environment
};

}  // namespace tovik::testing
