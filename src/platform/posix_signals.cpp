// SPDX-License-Identifier: MIT
// Signals: the handlers that only take note, the run's taking over and giving back of the
// signals, the stop, continuation and resize that the run acts on, and the ends of the process.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <iterator>

#include "platform/posix_internal.h"
#include "platform/posix_system.h"

namespace tovik::platform {

namespace posix_detail {

std::atomic<int> stop_signal{0};
std::atomic<int> suspend_noted{0};
std::atomic<bool> resume_noted{false};
std::atomic<bool> resize_noted{false};
std::atomic<unsigned> continuations{0};

}  // namespace posix_detail

using posix_detail::continuations;
using posix_detail::resize_noted;
using posix_detail::resume_noted;
using posix_detail::stop_noted;
using posix_detail::stop_signal;
using posix_detail::suspend_noted;

namespace {

extern "C" void note_signal(int number) {
    switch (number) {
    case SIGTSTP:
    case SIGTTOU:
    case SIGTTIN: suspend_noted.store(number); break;
    case SIGCONT:
        // As the system discards a stop signal still pending at a continuation, a stop noted and
        // not acted on yet is dropped.
        suspend_noted.store(0);
        continuations.fetch_add(1);
        resume_noted.store(true);
        break;
    case SIGWINCH: resize_noted.store(true); break;
    default: {
        int none = 0;
        stop_signal.compare_exchange_strong(none, number);
        break;
    }
    }
}

// The signals the run takes over: ignored for the whole run; those that stop and continue the
// process or tell of a resize; and every other one that can be caught and whose default ends the
// process, which stops the run (the real-time signals are added to these). The signals of a
// fault in the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) keep
// their default: a handler that only took note would return to the fault.
constexpr int ignored_signals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ};
constexpr int suspension_signals[] = {SIGTSTP, SIGTTOU, SIGTTIN, SIGCONT, SIGWINCH};
constexpr int ending_signals[] = {SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                                  SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};

// While the process is about to stop, output that cannot be taken within this time is left for
// after the continuation: a reader that is stopped too (a pager) does not keep the process from
// stopping.
constexpr std::int64_t suspend_write_milliseconds = 250;

// Every signal the handlers note, the real-time ones among them.
struct noted_signals {
    std::array<int, taken_signals::room> numbers{};
    std::size_t count = 0;
};

noted_signals signals_to_note() {
    noted_signals noted;
    for (int number : suspension_signals) noted.numbers[noted.count++] = number;
    for (int number : ending_signals) noted.numbers[noted.count++] = number;
    for (int number = SIGRTMIN; number <= SIGRTMAX && noted.count + std::size(ignored_signals) < noted.numbers.size();
         ++number)
        noted.numbers[noted.count++] = number;
    return noted;
}

// The default action for the signal, from now; what it replaced.
struct sigaction take_default(int number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    struct sigaction found {};
    ::sigaction(number, &default_action, &found);
    return found;
}

// Drops the signal where it is pending: the system keeps no signal pending that is ignored.
void discard_pending(int number) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction found {};
    ::sigaction(number, &ignore, &found);
    ::sigaction(number, &found, nullptr);
}

// Blocks (SIG_BLOCK) or unblocks (SIG_UNBLOCK) the one signal in this thread.
void mask_one(int how, int number) {
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, number);
    ::pthread_sigmask(how, &only, nullptr);
}

// While the listener hears of a stop, a continuation or a resize: it hears of nothing else, and
// the signal mask is put back however it returns, a failing allocation of its included.
class listener_call {
public:
    explicit listener_call(posix_saved_state& state) : state_(state) {
        state_.in_listener = true;
        ::pthread_sigmask(SIG_SETMASK, nullptr, &before_);
    }
    listener_call(const listener_call&) = delete;
    listener_call& operator=(const listener_call&) = delete;
    ~listener_call() {
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        state_.stopping_soon = false;
        state_.in_listener = false;
    }

private:
    posix_saved_state& state_;
    sigset_t before_{};
};

}  // namespace

void posix_system::take_signals(suspend_listener* listener) {
    posix_saved_state& state = saved_;
    if (state.signals_taken) return;
    state.listener = listener;
    state.run_thread = ::pthread_self();
    ::pthread_sigmask(SIG_SETMASK, nullptr, &state.run_mask);
    state.signals.count = 0;

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int number : ignored_signals) {
        struct sigaction found {};
        ::sigaction(number, &ignore, &found);
        state.signals.keep(number, found);
    }
    noted_signals noted = signals_to_note();
    sigemptyset(&state.noted_mask);
    for (std::size_t index = 0; index < noted.count; ++index) sigaddset(&state.noted_mask, noted.numbers[index]);
    // The handlers only take note. Without SA_RESTART, a call that waits returns at the signal.
    struct sigaction note {};
    note.sa_handler = note_signal;
    note.sa_mask = state.noted_mask;
    note.sa_flags = 0;
    for (std::size_t index = 0; index < noted.count; ++index) {
        struct sigaction found {};
        ::sigaction(noted.numbers[index], nullptr, &found);
        state.signals.keep(noted.numbers[index], found);
        // A signal that whoever started the run ignores (nohup) stays ignored.
        if (found.sa_handler != SIG_IGN) ::sigaction(noted.numbers[index], &note, nullptr);
    }
    state.signals_taken = true;
}

void posix_system::restore_signals() {
    posix_saved_state& state = saved_;
    if (!state.signals_taken) return;
    for (std::size_t index = state.signals.count; index-- > 0;)
        ::sigaction(state.signals.dispositions[index].number, &state.signals.dispositions[index].found, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &state.run_mask, nullptr);
    state.signals_taken = false;
    state.listener = nullptr;
}

bool posix_system::stop_requested() { return stop_signal.load() != 0; }

bool posix_system::attend_to_signals() {
    bool suspension = suspend_noted.load(std::memory_order_relaxed) != 0 ||
                      resume_noted.load(std::memory_order_relaxed) || resize_noted.load(std::memory_order_relaxed);
    if (suspension && on_run_thread()) attend_to_suspension();
    return stop_signal.load(std::memory_order_relaxed) != 0;
}

void posix_system::end_by_stop_signal() {
    int number = stop_signal.load();
    if (number == 0) return;
    saved_.terminals.put_back_terminals();
    restore_signals();
    take_default(number);
    mask_one(SIG_UNBLOCK, number);
    ::raise(number);
    // Only a signal the system will not deliver gets here: the status a shell gives for it.
    ::_exit(128 + number);
}

void posix_system::end_process(int status) {
    saved_.terminals.put_back_terminals();
    restore_signals();
    ::_exit(status);
}

void posix_system::block_signals_in_this_thread() {
    sigset_t every_signal;
    ::sigfillset(&every_signal);
    ::pthread_sigmask(SIG_BLOCK, &every_signal, nullptr);
}

bool posix_system::on_run_thread() {
    return saved_.signals_taken && ::pthread_equal(::pthread_self(), saved_.run_thread) != 0;
}

void posix_system::attend_to_suspension() {
    // The listener, while it hears of one of them, hears of nothing else.
    if (saved_.in_listener) return;
    // Looked at before they are taken: the run attends at every step, and a plain load is cheap.
    if (suspend_noted.load(std::memory_order_relaxed) != 0) {
        // Counted before the note is taken, so that a continuation after it cancels the stop.
        unsigned seen = continuations.load();
        if (int number = suspend_noted.exchange(0); number != 0) suspend(number, seen);
    }
    if (resume_noted.load(std::memory_order_relaxed) && resume_noted.exchange(false)) resume();
    if (resize_noted.load(std::memory_order_relaxed) && resize_noted.exchange(false)) resized();
}

// Stops the process as the default action of the stop signal would; true when it was stopped and
// has gone on, false when a continuation came before the stop was taken (it cancels the stop, as
// the system cancels a pending stop signal) or the system did not stop it (a process group that
// no shell controls). The signal mask is as it was.
bool posix_system::stop_process(int number, unsigned continuations_seen) {
    sigset_t before{};
    ::pthread_sigmask(SIG_SETMASK, nullptr, &before);
    // The stop is made pending while it is blocked, and only then let through, with continuations
    // free to come all along: one that came before the stop was pending is seen by its count, and
    // one that comes after it is the system's to answer, which discards a pending stop at a
    // continuation and ends a stop taken. No continuation can then leave the process stopped.
    mask_one(SIG_UNBLOCK, SIGCONT);
    mask_one(SIG_BLOCK, number);
    struct sigaction handled = take_default(number);
    ::raise(number);
    if (continuations.load() != continuations_seen) discard_pending(number);
    // The stop is taken here, unless a continuation has discarded it.
    mask_one(SIG_UNBLOCK, number);
    mask_one(SIG_BLOCK, number);
    ::sigaction(number, &handled, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // The continuation that ended or cancelled this stop is answered here.
    resume_noted.store(false);
    return continuations.load() != continuations_seen;
}

bool posix_system::terminal_taken() const {
    return saved_.terminals.any_terminal() || (saved_.listener != nullptr && saved_.listener->holds_terminal());
}

bool posix_system::terminals_in_foreground() {
    bool foreground = in_foreground(standard_output) && in_foreground(standard_input);
    saved_.terminals.for_each_terminal([&](int descriptor) { foreground = foreground && in_foreground({descriptor}); });
    return foreground;
}

// After a continuation, before the run takes the terminal again: a run that holds it and finds
// itself in the background stops once more, as the terminal stops a job in the background that
// changes its modes, until it is brought to the foreground. False when the run is asked to stop
// meanwhile: it then takes nothing, and the terminal stays as the shell set it.
bool posix_system::take_terminal_again() {
    for (;;) {
        if (stop_noted()) return false;
        unsigned seen = continuations.load();
        if (!terminal_taken() || terminals_in_foreground()) return true;
        // A stop the run did not make itself left the terminal to the shell, which set its own
        // modes there: they are the ones to keep.
        saved_.terminals.note_given_back();
        // Where the system will not stop the process, the run goes on as before.
        if (!stop_process(SIGTTOU, seen)) return !stop_noted();
    }
}

void posix_system::wait_for_foreground(handle h) {
    if (!on_run_thread()) return;
    for (;;) {
        if (stop_noted()) return;
        unsigned seen = continuations.load();
        if (in_foreground(h)) return;
        if (!stop_process(SIGTTOU, seen)) return;
    }
}

// Stops the process as the default action of the stop signal would, with the terminal as the run
// found it; once the process goes on in the foreground, the terminal is taken again.
void posix_system::suspend(int number, unsigned continuations_seen) {
    posix_saved_state& state = saved_;
    listener_call call(state);
    // The terminal is given back even where the shell has taken the foreground already: SIGTTOU,
    // blocked, lets those writes and mode changes through instead of stopping the process at them.
    mask_one(SIG_BLOCK, SIGTTOU);
    state.stopping_soon = true;
    state.suspend_write_deadline = posix_detail::steady_milliseconds() + suspend_write_milliseconds;
    if (state.listener != nullptr) state.listener->before_suspend();
    state.stopping_soon = false;
    state.terminals.put_back_terminals();
    static_cast<void>(stop_process(number, continuations_seen));
    if (!take_terminal_again()) return;
    state.terminals.apply_terminals();
    if (state.listener != nullptr) state.listener->after_resume();
}

// A continuation after a stop the run did not make itself (SIGSTOP): the screen may have been
// drawn over meanwhile.
void posix_system::resume() {
    listener_call call(saved_);
    mask_one(SIG_BLOCK, SIGTTOU);
    if (!take_terminal_again()) return;
    saved_.terminals.apply_terminals();
    if (saved_.listener != nullptr) saved_.listener->after_resume();
}

// A resize reaches the foreground only; a run in the background takes the size when it goes on.
void posix_system::resized() {
    listener_call call(saved_);
    if (terminal_taken() && !terminals_in_foreground()) return;
    if (saved_.listener != nullptr) saved_.listener->after_resize();
}

}  // namespace tovik::platform
