// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/system_services.h"

namespace tovik::textio {

/// The nine device names of the NAME: form; none for a disk name.
enum class device_name { none, keyboard, screen, console, com1, com2, lpt1, lpt2, lpt3, pipe };

struct prepared_name {
    prepared_name() = default;
    prepared_name(device_name device_of_name, std::string name_text)
        : device(device_of_name), text(std::move(name_text)) {}

    device_name device = device_name::none;
    std::string text;  ///< the full prepared name of a disk file, or the whole name of a device
    /// For a disk name that does not begin at the root: the working directory as the system gave it.
    std::string working_directory;
    /// How many characters of the working directory (without its leading slash) the name keeps,
    /// right after "C:\" in text; ".." can step out of some of them.
    std::size_t directory_length = 0;
};

/// What the name rules make of a name, without raising: the prepared name, or the number that
/// prepare_file_name raises for it. A refusal with bad_file_name for any rule but a pattern in the
/// last component leaves the name as written to be looked up (may_find_as_written); the name then
/// still holds the working directory when the name needed it.
struct name_preparation {
    prepared_name name;
    int refusal = 0;
    int reason = 0;             ///< the system's reason for the refusal, 0 when none
    std::string_view why = {};  ///< the rule that refused the name, where the system gave no reason
    bool may_find_as_written = false;
};

/// The device of a name in the NAME: form (four letters of a device, any case, then a colon);
/// none for any other name.
device_name device_of(std::string_view name);

/// The name as the open will use it: a device with the whole name unchanged, or a full prepared
/// name (drive, current directory, capitals, 8.3 components, "." and ".." resolved) that counts at
/// most 129 characters, a working directory longer than 64 counting as 64. Asks the system for the
/// drive's free space and, for a name without a leading separator, the working directory. Raises
/// bad_file_name_or_number for an empty name, bad_file_name for a name the rules refuse,
/// device_unavailable for a drive other than C: or no working directory, and error_number_for's
/// number for the drive query when the free-space query fails.
prepared_name prepare_file_name(platform::system_services& system, std::string_view name);

/// prepare_file_name's result or refusal, given back instead of raised.
name_preparation try_prepare_file_name(platform::system_services& system, std::string_view name);

/// The host path of a prepared disk name: C: is the root; the part of the working directory that
/// the name keeps is used as the system gave it; each further component is found in its directory
/// by exact name, else ignoring the case of a to z (the first such name in byte order), and a
/// missing component is used as written. A last component named NUL or CON, whatever its
/// extension, in a directory that exists, is /dev/null or /dev/tty.
std::string host_path(platform::system_services& system, const prepared_name& prepared);

/// The host path of a name as written, with no rule of the preparation applied: a leading C:
/// taken off; from the working directory (as the system gave it) unless it begins with \ or /;
/// both separate components; "." and ".." step as in a prepared name; every other
/// component is found in its directory as host_path finds it, kept whole, and NUL or CON last is
/// the device in a directory that exists. Nothing when ".." steps above the root.
std::optional<std::string> path_as_written(platform::system_services& system, std::string_view name,
                                           const std::string& working_directory);

}  // namespace tovik::textio
