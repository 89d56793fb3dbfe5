// SPDX-License-Identifier: MIT
#pragma once
// The check, for the pseudo-terminal tests, that a run gave the terminal back to the shell.
#include <gtest/gtest.h>

#include <string>

#include "support/terminal_session.h"

namespace tovik::testing {

/// The terminal as the shell gets it back: cursor shown, its own modes and colours, the whole
/// screen scrolling.
inline void expect_given_back(terminal_session& session) {
    EXPECT_TRUE(session.emulator().cursor_visible());
    EXPECT_TRUE(same_mode(session.mode_now(), session.mode_at_start())) << "echo, canonical mode or signals not back";
    emulator_position cursor = session.emulator().cursor();
    session.write_as_shell("$");
    EXPECT_EQ(session.emulator().colours(cursor.row, cursor.column), (cell_colours{-1, -1}));
    int rows = session.emulator().rows();
    session.write_as_shell("\x1b[" + std::to_string(rows) + ";1Hbottom\r\n");
    EXPECT_EQ(session.emulator().row_text(rows - 1), "bottom") << "the scrolling region is still set";
}

}  // namespace tovik::testing
