// SPDX-License-Identifier: MIT
#pragma once
// A pseudo-terminal for the tests of the real platform's terminal and serial services: the test
// works on its slave side, whose mode as it was found and as it is now it can compare.

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace tovik::platform {

class pseudo_terminal_test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ::tcgetattr(slave, &found);
        path = ::ttyname(slave);
    }
    void TearDown() override {
        ::close(slave);
        ::close(master);
    }
    /// The slave's mode now.
    termios now() const {
        termios mode{};
        ::tcgetattr(slave, &mode);
        return mode;
    }

    int master = -1;
    int slave = -1;
    termios found{};   ///< the slave's mode when the test began
    std::string path;  ///< the slave's device name
};

}  // namespace tovik::platform
