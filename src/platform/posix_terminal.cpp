// SPDX-License-Identifier: MIT
// The terminal: the modes the run sets and puts back, the key prompt, the size, the locale and
// whether the terminal takes control sequences.

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix_internal.h"
#include "platform/posix_system.h"

namespace tovik::platform {

using posix_detail::descriptor_of;
using posix_detail::stop_noted;

// ---- The modes set ------------------------------------------------------------------------------

bool terminal_changes::add(const terminal_change& change) {
    if (count_ == changes_.size()) return false;
    changes_[count_++] = change;
    return true;
}

terminal_change* terminal_changes::find(int descriptor, mode_use use) {
    for (std::size_t index = 0; index < count_; ++index)
        if (changes_[index].descriptor == descriptor && changes_[index].use == use) return &changes_[index];
    return nullptr;
}

bool terminal_changes::any(mode_use use) const {
    return std::any_of(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(count_),
                       [use](const terminal_change& change) { return change.use == use; });
}

bool terminal_changes::any_terminal() const {
    return std::any_of(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(count_),
                       [](const terminal_change& change) { return change.use != mode_use::serial; });
}

void terminal_changes::put_back(const terminal_change& change) const {
    if (given_back_ && change.use != mode_use::serial) return;
    ::tcsetattr(change.descriptor, TCSANOW, &change.found);
}

bool terminal_changes::undo(int descriptor, mode_use use) {
    terminal_change* change = find(descriptor, use);
    if (change == nullptr) return false;
    put_back(*change);
    std::move(change + 1, changes_.begin() + static_cast<std::ptrdiff_t>(count_), change);
    if (--count_ == 0) given_back_ = false;
    return true;
}

void terminal_changes::undo_all() {
    for (; count_ > 0; --count_) put_back(changes_[count_ - 1]);
    given_back_ = false;
}

void terminal_changes::put_back_terminals() {
    for (std::size_t index = count_; index-- > 0;)
        if (changes_[index].use != mode_use::serial) put_back(changes_[index]);
    given_back_ = true;
}

void terminal_changes::apply_terminals() {
    for (std::size_t index = 0; index < count_; ++index)
        if (changes_[index].use != mode_use::serial)
            ::tcsetattr(changes_[index].descriptor, TCSANOW, &changes_[index].set);
    given_back_ = false;
}

// ---- The services -------------------------------------------------------------------------------

call_result posix_system::set_raw_mode(handle h) {
    if (::isatty(descriptor_of(h)) != 1) return {};
    termios found{};
    if (::tcgetattr(descriptor_of(h), &found) != 0) return {failure_of_errno(errno), errno};
    termios mode = found;
    ::cfmakeraw(&mode);
    // No room left to keep the mode to put back: no errno stands behind that.
    if (!saved_.terminals.add({h.descriptor, mode_use::raw, found, mode})) return {failure::refused, 0};
    if (::tcsetattr(descriptor_of(h), TCSANOW, &mode) != 0) return {failure_of_errno(errno), errno};
    return {};
}

bool posix_system::in_foreground(handle h) {
    pid_t group = ::tcgetpgrp(descriptor_of(h));
    // Anything but the process's own terminal has no foreground to be in.
    return group < 0 || group == ::getpgrp();
}

terminal_size posix_system::size_of(handle h) {
    winsize size{};
    if (::ioctl(descriptor_of(h), TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_col, size.ws_row};
}

bool posix_system::locale_is_utf8() {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    std::string kept = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
    bool utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, kept.c_str());
    return utf8;
}

open_result posix_system::open_controlling_terminal() {
    posix_detail::owned_descriptor terminal(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!terminal.is_open()) return {{}, failure_of_errno(errno), errno};
    return {file_handle(*this, handle{terminal.release()}), failure::none};
}

void posix_system::discard_type_ahead(handle h) { ::tcflush(descriptor_of(h), TCIFLUSH); }

namespace {

// The key prompt's mode: a key at a time, unseen, every key a key (Ctrl-S and Ctrl-Q as well, and
// a return as it is).
termios key_mode(const termios& found) {
    termios mode = found;
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
    mode.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | ICRNL | INLCR | IGNCR));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

}  // namespace

key_result posix_system::read_key(handle h) {
    // How long the rest of a key's bytes may take to follow its first.
    constexpr int rest_of_key_milliseconds = 50;
    int descriptor = descriptor_of(h);
    // The key's mode is the foreground's to set: a run in the background waits until it is
    // brought there.
    wait_for_foreground(h);
    if (stop_noted()) return {-1, failure::interrupted};
    termios found{};
    bool terminal = ::tcgetattr(descriptor, &found) == 0;
    if (terminal) {
        termios mode = key_mode(found);
        // Known as a change, so that a stop sent by another process meanwhile (SIGTSTP, SIGTERM)
        // finds the terminal's own mode put back; a Ctrl-Z typed here is only a key.
        saved_.terminals.add({descriptor, mode_use::key, found, mode});
        ::tcsetattr(descriptor, TCSANOW, &mode);
    }
    unsigned char key = 0;
    ssize_t count = 0;
    failure error = failure::none;
    // A non-blocking terminal says it has nothing yet: the key is waited for all the same.
    for (;;) {
        if (wait_for(descriptor, POLLIN, -1, suspend_handling::here) == wait_outcome::interrupted) {
            error = failure::interrupted;
            break;
        }
        count = ::read(descriptor, &key, 1);
        if (count >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (terminal) {
        // The rest of an arrow or function key is read away while echo is still off, so that
        // none of it shows or is left for the next program.
        if (count == 1) {
            pause_milliseconds(rest_of_key_milliseconds);
            ::tcflush(descriptor, TCIFLUSH);
        }
        if (!saved_.terminals.undo(descriptor, mode_use::key)) ::tcsetattr(descriptor, TCSANOW, &found);
    }
    return {count == 1 ? key : -1, error};
}

void posix_system::silence_terminal(handle h) {
    if (saved_.terminals.any(mode_use::silenced)) return;
    termios found{};
    if (::tcgetattr(descriptor_of(h), &found) != 0) return;
    // Keys typed during the run wait unseen, and a break key, which the run ignores, leaves the
    // output already sent in place.
    termios mode = found;
    mode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    mode.c_lflag |= NOFLSH;
    if (!saved_.terminals.add({h.descriptor, mode_use::silenced, found, mode})) return;
    ::tcsetattr(descriptor_of(h), TCSANOW, &mode);
}

void posix_system::restore_terminal(handle h) { saved_.terminals.undo(h.descriptor, mode_use::silenced); }

bool posix_system::terminal_takes_sequences() {
    const char* name = std::getenv("TERM");
    return name != nullptr && *name != '\0' && std::strcmp(name, "dumb") != 0;
}

}  // namespace tovik::platform
