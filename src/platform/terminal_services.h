// SPDX-License-Identifier: MIT
#pragma once
// The terminal: its size, its character set, its modes and the key read from it.

#include "platform/file_services.h"
#include "platform/handle.h"

namespace tovik::platform {

struct terminal_size {
    int columns = 0;  ///< 0 when the system cannot say
    int rows = 0;
};

/// The key the key prompt read: its first byte, or -1 when the terminal has nothing more to
/// give; interrupted when the run was asked to stop while it waited.
struct [[nodiscard]] key_result {
    int key = -1;
    failure error = failure::none;
};

class terminal_services {
public:
    /// Whether the process's group is the foreground of the terminal that h leads to; true for
    /// anything but the process's own terminal.
    virtual bool in_foreground(handle h) = 0;
    /// Until the process is in the foreground of h's terminal, stops it (SIGTTOU), as the terminal
    /// stops a job in the background that changes its modes. Returns at once when the run is
    /// asked to stop, and where the system will not stop the process (a group no shell controls).
    virtual void wait_for_foreground(handle h) = 0;
    /// The terminal's size; zeros when h is none or the system cannot say.
    virtual terminal_size size_of(handle h) = 0;
    /// Whether the locale's character set (LC_CTYPE of the environment) is UTF-8.
    virtual bool locale_is_utf8() = 0;
    /// Whether the terminal that TERM names takes control sequences: not unset, empty or "dumb".
    virtual bool terminal_takes_sequences() = 0;
    /// Opens the controlling terminal for writing; fails when the process has none.
    virtual open_result open_controlling_terminal() = 0;
    /// Switches a character device to raw mode (a terminal to cfmakeraw; anything else as it is).
    virtual call_result set_raw_mode(handle h) = 0;
    /// Empties the terminal's type-ahead.
    virtual void discard_type_ahead(handle h) = 0;
    /// Waits for one key, without echo or signals, and gives its first byte; the rest of a key of
    /// several bytes is read away. The terminal's mode is put back before this returns.
    virtual key_result read_key(handle h) = 0;
    /// Keeps typed keys from echoing and a break key from discarding output, until restore_terminal.
    virtual void silence_terminal(handle h) = 0;
    /// Puts back the mode that silence_terminal found.
    virtual void restore_terminal(handle h) = 0;

protected:
    ~terminal_services() = default;
};

}  // namespace tovik::platform
