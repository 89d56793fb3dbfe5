#pragma once
#include <string>
#include <string_view>

#include "platform/system_services.h"

namespace tovik::textio {

/// The nine device names of the NAME: form; none for a disk name.
enum class device_name { none, keyboard, screen, console, com1, com2, lpt1, lpt2, lpt3, pipe };

struct prepared_name {
    device_name device = device_name::none;
    std::string text;  ///< the full prepared name of a disk file, or the whole name of a device
};

/// The device of a name in the NAME: form (four letters of a device, any case, then a colon);
/// none for any other name.
device_name device_of(std::string_view name);

/// The name as the open will use it: a device with the whole name unchanged, or a full prepared
/// name of at most 129 characters (drive, current directory, capitals, 8.3 components, "." and ".."
/// resolved). Asks the system for the drive's free space and, for a name without a leading
/// separator, the working directory. Raises bad_file_name_or_number for an empty name,
/// bad_file_name for a name the rules refuse, device_unavailable for a drive other than C:, no
/// working directory or a refused free-space query, and map_device_failure's number when that
/// query fails as a device.
prepared_name prepare_file_name(platform::system_services& system, std::string_view name);

/// The host path of a prepared disk name: C: is the root, each component found in its directory
/// by exact name, else ignoring the case of a to z (the first such name in byte order); a missing
/// component is used as written. A last component named NUL or CON, whatever its extension, is
/// /dev/null or /dev/tty.
std::string host_path(platform::system_services& system, const std::string& prepared);

}  // namespace tovik::textio
