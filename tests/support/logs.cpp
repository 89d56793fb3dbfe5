// SPDX-License-Identifier: MIT
#include "support/logs.h"

#include <cstdio>

namespace tovik::testing {

// Builds a log in memory from lines of 62 characters plus CR LF, so one mebibyte gives 16384 lines
// and line n starts at byte 64 * n.
std::string numbered_log(std::size_t mebibytes, std::string_view key, std::size_t every) {
    const std::size_t lines = mebibytes * 1024 * 1024 / 64;
    const std::string date(key);
    std::string log;
    log.reserve(lines * 64);
    char line[80];
    for (std::size_t number = 0; number < lines; ++number) {
        // every is a divisor here and must not be 0.
        std::snprintf(line, sizeof line, "CALLER %07zu OF DALLAS TX %s 2400", number,
                      number % every == 0 ? date.c_str() : "01-01-91");
        std::string text(line);
        text.resize(62, '.');
        log += text;
        log += "\r\n";
    }
    return log;
}

}  // namespace tovik::testing
