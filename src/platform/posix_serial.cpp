// SPDX-License-Identifier: MIT
// The serial ports: a port opened with the line settings asked for, put back at its close.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix_internal.h"
#include "platform/posix_system.h"

namespace tovik::platform {
namespace {

speed_t speed_of(int baud) {
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

tcflag_t character_size_of(int data_bits) {
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return 0;
    }
}

constexpr tcflag_t invalid_parity = ~tcflag_t{0};

// N none, E even, O odd, M mark (always 1), S space (always 0).
tcflag_t parity_of(char parity) {
    switch (parity) {
    case 'N': return 0;
    case 'E': return PARENB;
    case 'O': return PARENB | PARODD;
    case 'M': return PARENB | PARODD | CMSPAR;
    case 'S': return PARENB | CMSPAR;
    default: return invalid_parity;
    }
}

// The line's mode: raw bytes at the settings' speed and framing, the modem lines irrelevant
// (CLOCAL), and a read that waits at most one second for its byte (no byte in that time is the
// port's end).
termios serial_mode(const termios& found, const serial_settings& settings) {
    termios mode = found;
    ::cfmakeraw(&mode);
    ::cfsetispeed(&mode, speed_of(settings.baud));
    ::cfsetospeed(&mode, speed_of(settings.baud));
    mode.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS));
    mode.c_cflag |= character_size_of(settings.data_bits) | parity_of(settings.parity) | CLOCAL | CREAD;
    if (settings.stop_bits == 2) mode.c_cflag |= CSTOPB;
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 10;
    return mode;
}

bool settings_are_valid(const serial_settings& settings) {
    return speed_of(settings.baud) != B0 && character_size_of(settings.data_bits) != 0 &&
           parity_of(settings.parity) != invalid_parity && (settings.stop_bits == 1 || settings.stop_bits == 2);
}

}  // namespace

open_result posix_system::open_serial(int port, const serial_settings& settings) {
    if (port < 1 || port > 2 || !settings_are_valid(settings)) return {{}, failure::no_such_unit};
    // Opened without waiting for the line's carrier; the mode makes the modem lines irrelevant,
    // and the descriptor blocks again once the mode is set.
    posix_detail::owned_descriptor port_descriptor(
        ::open(serial_ports_[static_cast<std::size_t>(port - 1)].c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    int descriptor = port_descriptor.get();
    if (descriptor < 0) return {{}, failure::no_such_unit};
    termios found{};
    if (::tcgetattr(descriptor, &found) != 0) return {{}, failure::no_such_unit};
    termios mode = serial_mode(found, settings);
    int flags = ::fcntl(descriptor, F_GETFL);
    if (!saved_.terminals.add({descriptor, mode_use::serial, found, mode}) ||
        ::tcsetattr(descriptor, TCSANOW, &mode) != 0 || flags < 0 ||
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        if (!saved_.terminals.undo(descriptor, mode_use::serial)) ::tcsetattr(descriptor, TCSANOW, &found);
        return {{}, failure::no_such_unit};
    }
    return {file_handle(*this, handle{port_descriptor.release()}), failure::none};
}

}  // namespace tovik::platform
