// SPDX-License-Identifier: MIT
#pragma once
// Signals and the process: the signals taken and given back, the stops they ask for, the ends of
// the process, its processors and the system's words for its error numbers.

#include <string_view>

namespace tovik::platform {

/// Hears of the terminal given up and taken again around a stop of the process: Ctrl-Z, or a
/// stop and a continuation that another process sent; and of the terminal's new size. It may be
/// heard while one of its own writes waits for room (a write to a full pipe): it then keeps the
/// order of the bytes it has already handed over.
class suspend_listener {
public:
    /// The process is about to stop: what the run did to the terminal's screen is undone.
    virtual void before_suspend() = 0;
    /// The process goes on: the screen is taken again and drawn anew.
    virtual void after_resume() = 0;
    /// The terminal was resized (SIGWINCH): the screen is drawn anew for its new size.
    virtual void after_resize() = 0;
    /// Whether the run has something on the terminal that a continuation takes again (the
    /// screen, the key prompt): only a process in the terminal's foreground takes it.
    virtual bool holds_terminal() const = 0;

protected:
    ~suspend_listener() = default;
};

class process_services {
public:
    /// Takes the signals, keeping their dispositions: Ctrl-C, Ctrl-\, SIGPIPE and SIGXFSZ are
    /// ignored; SIGTERM, SIGHUP and every other catchable signal whose default ends the process
    /// ask the run to stop; SIGTSTP, SIGTTOU and SIGTTIN stop the process and SIGCONT lets it go
    /// on (a SIGCONT cancels a stop not yet acted on), and SIGWINCH is a resize, each heard by the
    /// listener (when there is one); a signal found ignored stays ignored.
    virtual void take_signals(suspend_listener* listener) = 0;
    /// Puts back the dispositions that take_signals found.
    virtual void restore_signals() = 0;
    /// Whether a signal has asked the run to stop; safe on any thread.
    [[nodiscard]] virtual bool stop_requested() = 0;
    /// Acts on a Ctrl-Z, continuation or resize that came since the last call (the listener hears
    /// of it) and gives stop_requested(); on the run's own thread, between its steps.
    [[nodiscard]] virtual bool attend_to_signals() = 0;
    /// After a stop asked by a signal, puts back what the services changed and ends the process by it.
    virtual void end_by_stop_signal() = 0;
    /// Ends the process at once with the status: for a run without memory even to raise a failure.
    [[noreturn]] virtual void end_process(int status) = 0;
    /// Keeps every signal from the calling thread; a thread that the program starts calls it first.
    virtual void block_signals_in_this_thread() = 0;
    /// How many processors the program may run on (those of its affinity), at least 1.
    virtual unsigned usable_processors() = 0;
    /// The C locale's words for an errno value ("No such file or directory"); allocates nothing.
    virtual std::string_view reason_text(int reason) = 0;

protected:
    ~process_services() = default;
};

}  // namespace tovik::platform
