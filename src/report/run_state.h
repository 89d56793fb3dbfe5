#pragma once
#include <cstdint>
#include <optional>

#include "platform/system_services.h"
#include "textio/screen/console.h"
#include "textio/files/file_table.h"
#include "textio/files/string_space.h"

namespace tovik {

/// Everything a run holds from start to end: the system, the store of texts, the open files,
/// the console and where in the report run the program stands.
struct run_state {
    explicit run_state(platform::system_services& services) : system(services), files{services, strings, {}} {}

    platform::system_services& system;
    textio::string_space strings;
    textio::text_files files;
    std::optional<textio::console> console;
    bool break_keys_ignored = false;
    std::uint16_t segment = 0;   ///< the error location's first half, the same for the whole run
    std::uint16_t location = 0;  ///< the error location's second half: the step running now
};

}  // namespace tovik
