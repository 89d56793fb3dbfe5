#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "textio/file_table.h"

namespace tovik::textio {

/// Opens a file or device for reading as lines under the file number. Raises RunError when it
/// cannot: 54 for SCRN:, CONS: and LPT1: to LPT3:, 68 for PIPE: and a serial port that cannot be
/// opened or set, 76, 67, 70, 75 or 53 when the system refuses a disk file.
void open_input_file(text_files& files, int file_number, std::string_view name);

/// The port settings after a serial device name's colon, "baud,parity,data,stop": an empty or
/// missing field takes 9600, N, 8 or 1; further fields are ignored. Nothing when a field is not
/// a number, parity or count the port could be set to.
std::optional<platform::serial_settings> serial_settings_of(std::string_view text);

/// True when no further byte can be read from the file: at its end or at its first Ctrl-Z (a
/// Ctrl-Z from a character device is data). Never uses up a byte. Raises 5 for KYBD:.
bool end_of_file(text_files& files, int file_number);

/// The next line without its line end. Raises RunError 62 when no byte is left, 14 when the line
/// does not fit in string space.
std::string read_line(text_files& files, int file_number);

/// Position, from 1, of the first place where key stands in text; 0 when it stands nowhere.
std::size_t find_text(std::string_view text, std::string_view key);

/// Where a read through read_until_match stands when a request is made or a failure is raised.
enum class scan_step { end_test, read_line };

/// Told of the step before each request to the system, so that a failure is located there.
class scan_observer {
public:
    virtual void at(scan_step step) = 0;

protected:
    ~scan_observer() = default;
};

struct scan_result {
    std::uint64_t lines_without_key = 0;  ///< lines read before the match, or before the end
    bool matched = false;                 ///< a line holding key is in line
};

/// Reads lines, as end_of_file and read_line would, until one holds key (it is left in line) or
/// the end is met. The lines before it are only counted.
scan_result read_until_match(text_files& files, int file_number, std::string_view key, std::string& line,
                             scan_observer& observer);

}  // namespace tovik::textio
