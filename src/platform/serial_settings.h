// SPDX-License-Identifier: MIT
#pragma once
// A serial port's settings, as a serial device name gives them after its colon.

#include <optional>
#include <string_view>

namespace tovik::platform {

/// Serial line settings taken from a device name's text after the colon.
struct serial_settings {
    int baud = 9600;
    char parity = 'N';
    int data_bits = 8;
    int stop_bits = 1;
};

/// The port settings after a serial device name's colon, "baud,parity,data,stop": an empty or
/// missing field takes 9600, N, 8 or 1; further fields are ignored. Nothing when a field is not
/// a number, parity or count the port could be set to.
std::optional<serial_settings> serial_settings_of(std::string_view text);

}  // namespace tovik::platform
