#include "textio/files/file_name.h"

#include <algorithm>

#include "errors/failure_mapping.h"
#include "errors/run_error.h"
#include "textio/files/capitals.h"

namespace tovik::textio {
namespace {

constexpr std::size_t longest_prepared_name = 129;
constexpr std::size_t name_characters = 8;
constexpr std::size_t extension_characters = 3;
constexpr char current_drive = 'C';

bool is_separator(char character) { return character == '\\' || character == '/'; }

bool is_refused(char character) {
    if (static_cast<unsigned char>(character) < 0x20) return true;
    return std::string_view("\"+,:;<=>[]|").find(character) != std::string_view::npos;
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

// Builds a prepared name one character at a time. The state describes the component being
// built, the text after the last separator.
class name_builder {
public:
    explicit name_builder(std::string start) : prepared_(std::move(start)), component_start_(prepared_.size()) {}

    void place(char typed) {
        char character = to_capital(typed);
        prepared_ += character;
        if (prepared_.size() > longest_prepared_name) raise_error(error::bad_file_name);
        if (is_separator(character)) {
            resolve_component();
            start_component();
        } else if (is_refused(character)) {
            raise_error(error::bad_file_name);
        } else if (character == '.') {
            take_dot();
        } else {
            take_name_character();
        }
    }

    // A name ending in a "." or ".." component is finished as if a separator followed.
    std::string finish() {
        if (leading_dots_ > 0) resolve_component();
        std::size_t last_separator = prepared_.find_last_of("\\/");
        std::string_view last = std::string_view(prepared_).substr(last_separator + 1);
        if (last.find_first_of("*?") != std::string_view::npos) raise_error(error::bad_file_name);
        return std::move(prepared_);
    }

private:
    void start_component() {
        component_start_ = prepared_.size();
        leading_dots_ = 0;
        name_count_ = 0;
        extension_count_ = 0;
        has_dot_ = false;
    }

    // The component ends at the separator just placed, or at one that the end of the name stands
    // for: "." goes with that separator, ".." with it and the component before it.
    void resolve_component() {
        if (leading_dots_ == 1) {
            prepared_.erase(component_start_);
        } else if (leading_dots_ == 2) {
            std::size_t separator_before = component_start_ - 1;
            std::size_t previous = separator_before == 0 ? std::string::npos
                                                         : prepared_.find_last_of("\\/", separator_before - 1);
            if (previous == std::string::npos) raise_error(error::bad_file_name);
            prepared_.erase(previous + 1);
        }
    }

    void take_dot() {
        std::size_t length = prepared_.size() - 1 - component_start_;
        if (length == 0) {
            leading_dots_ = 1;
        } else if (leading_dots_ == 1 && length == 1) {
            leading_dots_ = 2;
        } else if (leading_dots_ > 0 || has_dot_) {
            raise_error(error::bad_file_name);
        } else {
            has_dot_ = true;
        }
    }

    void take_name_character() {
        if (leading_dots_ > 0) raise_error(error::bad_file_name);
        if (!has_dot_) {
            if (name_count_ < name_characters) {
                ++name_count_;
                return;
            }
            // A ninth name character begins the extension behind a dot put in before it.
            prepared_.insert(prepared_.size() - 1, 1, '.');
            if (prepared_.size() > longest_prepared_name) raise_error(error::bad_file_name);
            has_dot_ = true;
        }
        if (extension_count_ < extension_characters) {
            ++extension_count_;
            return;
        }
        prepared_.pop_back();
    }

    std::string prepared_;
    std::size_t component_start_;
    int leading_dots_ = 0;
    std::size_t name_count_ = 0;
    std::size_t extension_count_ = 0;
    bool has_dot_ = false;
};

// The drive's current directory as a prepared name begins: C:, a backslash, the working
// directory without its leading slash and with backslashes, and a closing backslash.
std::string current_directory_of(platform::system_services& system, char drive) {
    platform::text_result directory = system.current_directory();
    if (directory.error != platform::failure::none) raise_error(error::device_unavailable);
    std::string current = directory.text;
    if (!current.empty() && current.front() == '/') current.erase(0, 1);
    std::replace(current.begin(), current.end(), '/', '\\');
    std::string start = std::string(1, drive) + ":\\" + current;
    if (start.back() != '\\') start += '\\';
    return start;
}

// Whether the last component names one of the system's own devices, whatever its extension.
std::string device_path_of(std::string_view component) {
    std::string_view name = component.substr(0, component.find('.'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (equal_ignoring_case(name, "NUL")) return "/dev/null";
    if (equal_ignoring_case(name, "CON")) return "/dev/tty";
    return {};
}

}  // namespace

device_name device_of(std::string_view name) {
    if (name.size() < 5 || name[4] != ':') return device_name::none;
    for (const device_form& form : device_forms)
        if (equal_ignoring_case(name.substr(0, 4), form.letters)) return form.device;
    return device_name::none;
}

prepared_name prepare_file_name(platform::system_services& system, std::string_view name) {
    if (name.empty()) raise_error(error::bad_file_name_or_number);
    if (device_name device = device_of(name); device != device_name::none) return {device, std::string(name)};

    char drive = current_drive;
    if (name.size() >= 2 && name[1] == ':') {
        drive = to_capital(name[0]);
        name.remove_prefix(2);
    }
    // The only drive is C:, the root of the file system; 40h, just before A, is no drive either.
    if (drive != current_drive) raise_error(error::device_unavailable);
    platform::failure space = system.query_free_space("/");
    if (space != platform::failure::none) raise_error(error_number_for(space, failed_call::drive_query));

    std::string start = std::string(1, drive) + ":";
    if (name.empty() || !is_separator(name.front())) start = current_directory_of(system, drive);
    // Only a name's own characters are judged; the current directory counts toward the length.
    if (start.size() > longest_prepared_name) raise_error(error::bad_file_name);
    name_builder builder(std::move(start));
    for (char character : name) builder.place(character);
    return {device_name::none, builder.finish()};
}

std::string host_path(platform::system_services& system, const std::string& prepared) {
    std::string rest = prepared.size() >= 2 && prepared[1] == ':' ? prepared.substr(2) : prepared;
    std::size_t last_separator = rest.find_last_of("\\/");
    std::string last = last_separator == std::string::npos ? rest : rest.substr(last_separator + 1);
    if (std::string device = device_path_of(last); !device.empty()) return device;

    std::string path;
    bool listed = true;  // once a directory cannot be listed, the rest is used as written
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of("\\/", start);
        if (end == std::string::npos) end = rest.size();
        std::string component = rest.substr(start, end - start);
        if (!component.empty()) {
            std::string found = component;
            if (listed) {
                platform::directory_listing listing = system.list_directory(path.empty() ? "/" : path);
                listed = listing.error == platform::failure::none;
                const std::vector<std::string>& names = listing.names;
                if (listed && std::find(names.begin(), names.end(), component) == names.end()) {
                    const std::string* first = nullptr;
                    for (const std::string& entry : names)
                        if (equal_ignoring_case(entry, component) && (first == nullptr || entry < *first)) first = &entry;
                    if (first != nullptr) found = *first;
                }
            }
            path += "/" + found;
        }
        start = end + 1;
    }
    if (path.empty()) return "/";
    if (is_separator(rest.back())) path += '/';
    return path;
}

}  // namespace tovik::textio
