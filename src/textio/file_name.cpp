/*
 * Turns a typed name into a device or a name on C:, finds the host path for such a name, and maps
 * platform failures to error numbers. Preparing a name capitalizes it, so host_path searches the
 * directories again for the real spelling.
 */
#include "textio/file_name.h"

#include <algorithm>

#include "errors/run_error.h"

namespace tovik::textio {
namespace {

char to_capital(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 0x20) : character;
}

bool equal_ignoring_case(std::string_view left, std::string_view right) {
    // The sizes are compared first because std::equal reads as many characters from right as left
    // has.
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [](char a, char b) { return to_capital(a) == to_capital(b); });
}

struct device_form {
    std::string_view letters;
    device_name device;
};

constexpr device_form device_forms[] = {
    {"KYBD", device_name::keyboard}, {"SCRN", device_name::screen}, {"CONS", device_name::console},
    {"COM1", device_name::com1},     {"COM2", device_name::com2},   {"LPT1", device_name::lpt1},
    {"LPT2", device_name::lpt2},     {"LPT3", device_name::lpt3},   {"PIPE", device_name::pipe},
};

}  // namespace

device_name device_of(std::string_view name) {
    // The length test keeps name[4] in range. Text after the colon is ignored: "COM1:9600" is
    // com1, while "COM1" without a colon is no device.
    if (name.size() < 5 || name[4] != ':') return device_name::none;
    for (const device_form& form : device_forms)
        if (equal_ignoring_case(name.substr(0, 4), form.letters)) return form.device;
    return device_name::none;
}

prepared_name prepare_file_name(platform::system_services& system, std::string_view name) {
    if (name.empty()) raise_error(error::bad_file_name_or_number);
    // Devices are recognized before the current directory is asked for, and their name keeps its
    // typed case.
    if (device_name device = device_of(name); device != device_name::none) return {device, std::string(name)};
    std::string prepared = "C:";
    // Only a name not starting at the root takes the current directory: with "/home/me", "a.txt"
    // becomes "C:\home\me\A.TXT". The directory keeps its case.
    if (name.front() != '\\' && name.front() != '/') {
        platform::text_result directory = system.current_directory();
        if (directory.error != platform::failure::none) raise_error(error::device_unavailable);
        std::string current = directory.text;
        std::replace(current.begin(), current.end(), '/', '\\');
        prepared += current;
        // A root directory already ends in a backslash, so "C:\" gets no second one.
        if (prepared.back() != '\\') prepared += '\\';
    }
    for (char character : name) prepared += to_capital(character);
    return {device_name::none, prepared};
}

std::string host_path(platform::system_services& system, const std::string& prepared) {
    std::string rest = prepared.size() >= 2 && prepared[1] == ':' ? prepared.substr(2) : prepared;
    std::string path;
    std::size_t start = 0;
    // When no separator is left, end is the size and start moves one past it, which ends the loop.
    // Empty components from doubled or trailing separators are dropped.
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of("\\/", start);
        if (end == std::string::npos) end = rest.size();
        std::string component = rest.substr(start, end - start);
        if (!component.empty()) {
            std::string directory = path.empty() ? "/" : path;
            // The listing is of the path found so far, so each component depends on the spelling
            // chosen for those before it.
            platform::directory_listing listing = system.list_directory(directory);
            std::string found = component;
            // An exact match wins. If the listing fails or nothing matches, the component stays as
            // written, so a file that does not exist yet still gets a path.
            if (listing.error == platform::failure::none &&
                std::find(listing.names.begin(), listing.names.end(), component) == listing.names.end()) {
                std::vector<std::string> candidates;
                for (const std::string& entry : listing.names)
                    if (equal_ignoring_case(entry, component)) candidates.push_back(entry);
                // The smallest in byte order makes the choice independent of listing order: for
                // "DATA", "Data" is taken before "data".
                if (!candidates.empty()) found = *std::min_element(candidates.begin(), candidates.end());
            }
            path += "/" + found;
        }
        start = end + 1;
    }
    return path.empty() ? "/" : path;
}

// A sharing violation is not counted here, although map_device_failure has a number for it.
bool is_device_failure(platform::failure reported) {
    using platform::failure;
    switch (reported) {
    case failure::write_protected:
    case failure::no_such_unit:
    case failure::not_ready:
    case failure::media_type:
    case failure::timeout:
    case failure::device_error: return true;
    default: return false;
    }
}

int map_device_failure(platform::failure reported, bool character_device) {
    using platform::failure;
    switch (reported) {
    case failure::sharing_violation:
    case failure::write_protected: return error::permission_denied;
    case failure::no_such_unit: return error::device_unavailable;
    case failure::not_ready: return character_device ? error::device_timeout : error::disk_not_ready;
    case failure::media_type: return character_device ? error::device_io_error : error::disk_media_error;
    case failure::timeout: return character_device ? error::device_timeout : error::device_io_error;
    // Takes device_error and every value not listed, even one that is no failure, so test the
    // result before mapping it.
    default: return error::device_io_error;
    }
}

}  // namespace tovik::textio
