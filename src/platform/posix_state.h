// SPDX-License-Identifier: MIT
#pragma once
// What posix_system keeps of the system while it lives: the terminal modes it set and the modes
// they replaced, the signal dispositions it took over, the kinds of the descriptors it has seen
// and the deadlines of writes around a stop. Plain members in fixed room, so that making a
// posix_system allocates nothing; the system's own types (termios, sigaction, pthread_t) are why
// this header, alone of the platform's public ones, includes system headers.

#include <pthread.h>
#include <signal.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/system_services.h"

namespace tovik::platform {

/// What a terminal mode the services set is for: the raw mode of an opened terminal, a serial
/// line, the run's silenced terminal, or the key prompt.
enum class mode_use { raw, serial, silenced, key };

/// A terminal mode the services set, with the mode it replaced.
struct terminal_change {
    int descriptor = -1;
    mode_use use = mode_use::raw;
    termios found{};
    termios set{};
};

/// The terminal modes set, in the order they were set (a handful at most): each put back at its
/// end, and every one but a serial line's around a stop of the process.
class terminal_changes {
public:
    /// Keeps the change; false when there is no room for it.
    bool add(const terminal_change& change);
    terminal_change* find(int descriptor, mode_use use);
    bool any(mode_use use) const;
    /// Puts the found mode back and forgets the change; false when there was none.
    bool undo(int descriptor, mode_use use);
    /// Puts back and forgets every change, newest first.
    void undo_all();
    /// The user's terminal as it was found, newest change first; a serial line keeps its settings.
    /// From then on until apply_terminals the terminal is the user's: an undo only forgets the
    /// change, so that a run that ends before it takes the terminal again leaves it as the shell
    /// set it.
    void put_back_terminals();
    /// The modes set, once more, after a stop.
    void apply_terminals();
    /// The terminal is the user's again without the run's putting it back (the shell took it).
    void note_given_back() { given_back_ = count_ > 0; }
    /// Whether a mode of a terminal (not a serial line's) is set, or given back for a stop.
    bool any_terminal() const;
    /// Each descriptor of a terminal (not a serial line) whose mode is set, or given back.
    template <typename Visit>
    void for_each_terminal(Visit visit) const {
        for (std::size_t index = 0; index < count_; ++index)
            if (changes_[index].use != mode_use::serial) visit(changes_[index].descriptor);
    }

private:
    // Puts the change's found mode back, unless the terminal is the user's already.
    void put_back(const terminal_change& change) const;

    std::array<terminal_change, 8> changes_{};
    std::size_t count_ = 0;
    bool given_back_ = false;  // put back for a stop and not applied again since
};

/// The signal dispositions that take_signals replaced, put back by restore_signals.
struct taken_signals {
    // Room for every signal the run takes over, the real-time ones included.
    static constexpr std::size_t room = 96;
    struct taken_signal {
        int number = 0;
        struct sigaction found {};
    };
    std::array<taken_signal, room> dispositions{};
    std::size_t count = 0;

    void keep(int number, const struct sigaction& found) { dispositions[count++] = {number, found}; }
};

/// What a descriptor is, as the writes and reads tell them apart.
enum class descriptor_kind : unsigned char { unknown, regular, pipe, other };

/// The kind of each low descriptor once looked at, for any thread; forgotten at its close.
class descriptor_kinds {
public:
    /// unknown for a descriptor not looked at yet, or beyond the room.
    descriptor_kind known(int descriptor) const;
    void note(int descriptor, descriptor_kind kind);
    void forget(int descriptor) { note(descriptor, descriptor_kind::unknown); }

private:
    static_assert(std::atomic<descriptor_kind>::is_always_lock_free);
    std::array<std::atomic<descriptor_kind>, 1024> kinds_{};
};

/// Everything posix_system keeps of the system.
struct posix_saved_state {
    bool signals_taken = false;
    suspend_listener* listener = nullptr;
    bool in_listener = false;    // the listener is being told of a stop, a continuation or a resize
    bool stopping_soon = false;  // the listener gives the screen back before the process stops
    pthread_t run_thread{};
    sigset_t run_mask{};    // the signal mask outside waits, as take_signals found it
    sigset_t noted_mask{};  // the signals the handlers note
    taken_signals signals;
    terminal_changes terminals;
    descriptor_kinds kinds;
    std::int64_t stop_write_deadline = 0;     // 0 until the first write after a stop to anything but a regular file
    std::int64_t suspend_write_deadline = 0;  // while stopping_soon: when writes give up
};

}  // namespace tovik::platform
