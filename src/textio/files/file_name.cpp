// SPDX-License-Identifier: MIT
#include "textio/files/file_name.h"

#include <algorithm>
#include <vector>

#include "errors/failure_mapping.h"
#include "errors/own_reasons.h"
#include "errors/run_error.h"
#include "textio/files/capitals.h"

namespace tovik::textio {
namespace {

constexpr std::size_t longest_prepared_name = 129;
// The longest current directory a drive can have; a longer working directory counts as this long.
constexpr std::size_t longest_current_directory = 64;
// "C:\", the drive and its root, before the current directory in a prepared name.
constexpr std::size_t drive_and_root = 3;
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

// The beginning of a prepared name: the drive, and for a name that does not begin at the root the
// drive's current directory. Its separators are only the places where the working directory has a
// slash: a backslash inside one of the directory's names is a character of that name.
struct name_start {
    std::string text;
    std::vector<std::size_t> separators;
    std::string working_directory;     // as the system gave it; empty for a name from the root
    std::size_t directory_length = 0;  // characters of it after "C:\", without its leading slash
};

// Builds a prepared name one character at a time. The state describes the component being
// built, the text after the last separator.
class name_builder {
public:
    explicit name_builder(name_start start)
        : prepared_(std::move(start.text)),
          separators_(std::move(start.separators)),
          directory_length_(start.directory_length),
          component_start_(prepared_.size()) {}

    void place(char typed) {
        char character = to_capital(typed);
        prepared_ += character;
        check_length();
        if (is_separator(character)) {
            separators_.push_back(prepared_.size() - 1);
            resolve_component(true);
            start_component();
        } else if (is_refused(character)) {
            raise_error(error::bad_file_name, own_reason::refused_character);
        } else if (character == '.') {
            take_dot();
        } else {
            take_name_character();
        }
    }

    // A name ending in a "." or ".." component is finished as if a separator followed.
    void finish(prepared_name& name) {
        if (leading_dots_ > 0) resolve_component(false);
        name.text = std::move(prepared_);
        name.directory_length = directory_length_;
    }

private:
    // The working directory counts as 64 characters at most, as long as the name keeps them.
    void check_length() const {
        std::size_t beyond =
            directory_length_ > longest_current_directory ? directory_length_ - longest_current_directory : 0;
        if (prepared_.size() - beyond > longest_prepared_name)
            raise_error(error::bad_file_name, own_reason::name_too_long);
    }

    void start_component() {
        component_start_ = prepared_.size();
        leading_dots_ = 0;
        name_count_ = 0;
        extension_count_ = 0;
        has_dot_ = false;
    }

    // Cuts the prepared name back to its first characters, which end in a separator; so much of
    // the working directory as stood from that separator on is no longer part of the name.
    void cut_to(std::size_t length) {
        prepared_.erase(length);
        while (!separators_.empty() && separators_.back() >= length) separators_.pop_back();
        std::size_t kept = length > drive_and_root ? length - drive_and_root - 1 : 0;
        directory_length_ = std::min(directory_length_, kept);
    }

    // The component ends at the separator just placed, or at one that the end of the name stands
    // for: "." goes with that separator, ".." with it and the component before it.
    void resolve_component(bool separator_placed) {
        // The separator in front of the component, counted among those placed so far.
        std::size_t before = separators_.size() - (separator_placed ? 2 : 1);
        if (leading_dots_ == 1) {
            cut_to(component_start_);
        } else if (leading_dots_ == 2) {
            if (before == 0) raise_error(error::bad_file_name, own_reason::above_the_root);
            cut_to(separators_[before - 1] + 1);
        }
    }

    void take_dot() {
        std::size_t length = prepared_.size() - 1 - component_start_;
        if (length == 0) {
            leading_dots_ = 1;
        } else if (leading_dots_ == 1 && length == 1) {
            leading_dots_ = 2;
        } else if (leading_dots_ > 0 || has_dot_) {
            raise_error(error::bad_file_name, own_reason::misplaced_dot);
        } else {
            has_dot_ = true;
        }
    }

    void take_name_character() {
        if (leading_dots_ > 0) raise_error(error::bad_file_name, own_reason::misplaced_dot);
        if (!has_dot_) {
            if (name_count_ < name_characters) {
                ++name_count_;
                return;
            }
            // A ninth name character begins the extension behind a dot put in before it.
            prepared_.insert(prepared_.size() - 1, 1, '.');
            check_length();
            has_dot_ = true;
        }
        if (extension_count_ < extension_characters) {
            ++extension_count_;
            return;
        }
        prepared_.pop_back();
    }

    std::string prepared_;
    std::vector<std::size_t> separators_;  // where the separators of the prepared name stand
    std::size_t directory_length_;
    std::size_t component_start_;
    int leading_dots_ = 0;
    std::size_t name_count_ = 0;
    std::size_t extension_count_ = 0;
    bool has_dot_ = false;
};

// The drive's current directory as a prepared name begins: C:, a backslash, the working
// directory without its leading slash and with backslashes for its slashes, and a closing
// backslash.
name_start current_directory_of(platform::system_services& system, char drive) {
    platform::text_result directory = system.current_directory();
    if (directory.error != platform::failure::none) {
        // A working directory that is not there has been deleted: that is said, rather than the
        // bare reason, which names no file.
        if (directory.error == platform::failure::file_not_found)
            raise_error(error::device_unavailable, own_reason::working_directory_gone);
        raise_error(error::device_unavailable, directory.reason);
    }
    name_start start;
    start.working_directory = directory.text;
    std::string_view current = start.working_directory;
    if (!current.empty() && current.front() == '/') current.remove_prefix(1);
    start.text = std::string(1, drive) + ":\\";
    start.separators.push_back(drive_and_root - 1);
    for (char character : current) {
        if (character == '/') start.separators.push_back(start.text.size());
        start.text += character == '/' ? '\\' : character;
    }
    start.directory_length = current.size();
    // The closing separator, unless the directory is the root or already ends in one.
    if (!current.empty() && current.back() != '/') {
        start.separators.push_back(start.text.size());
        start.text += '\\';
    }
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

// The components of a text between its separators, empty ones left out.
std::vector<std::string> components_of(std::string_view text, std::string_view separators) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (end > start) components.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// A host path of directories found one component at a time. Once a directory cannot be listed,
// the components after it are used as written.
class host_lookup {
public:
    host_lookup(platform::system_services& system, std::string directory)
        : system_(system), path_(std::move(directory)) {
        while (!path_.empty() && path_.back() == '/') path_.pop_back();
    }

    // The entry of the directory reached that the component names: the exact name, else the first
    // in byte order that is equal ignoring the case of a to z, else the component as it is.
    void enter(const std::string& component) {
        std::string found = component;
        if (listed_) {
            platform::directory_listing listing = system_.list_directory(directory());
            listed_ = listing.error == platform::failure::none;
            const std::vector<std::string>& names = listing.names;
            if (listed_ && std::find(names.begin(), names.end(), component) == names.end()) {
                const std::string* first = nullptr;
                for (const std::string& entry : names)
                    if (equal_ignoring_case(entry, component) && (first == nullptr || entry < *first)) first = &entry;
                if (first != nullptr) found = *first;
            }
        }
        path_ += "/" + found;
    }

    // The last component: one of the system's own devices in a directory that exists, else an
    // entry like any other.
    void enter_last(const std::string& component) {
        std::string device = device_path_of(component);
        if (!device.empty() && system_.classify(directory()) == platform::entry_type::directory) {
            path_ = device;
            device_ = true;
            return;
        }
        enter(component);
    }

    // Back to the directory that holds the one reached; false at the root.
    bool leave() {
        if (path_.empty()) return false;
        path_.erase(path_.find_last_of('/'));
        return true;
    }

    bool is_device() const { return device_; }
    std::string directory() const { return path_.empty() ? "/" : path_; }
    const std::string& path() const { return path_; }

private:
    platform::system_services& system_;
    std::string path_;  // without a closing slash; empty for the root
    bool listed_ = true;
    bool device_ = false;
};

}  // namespace

device_name device_of(std::string_view name) {
    if (name.size() < 5 || name[4] != ':') return device_name::none;
    for (const device_form& form : device_forms)
        if (equal_ignoring_case(name.substr(0, 4), form.letters)) return form.device;
    return device_name::none;
}

name_preparation try_prepare_file_name(platform::system_services& system, std::string_view name) {
    name_preparation preparation;
    prepared_name& prepared = preparation.name;
    try {
        if (name.empty()) raise_error(error::bad_file_name_or_number, own_reason::empty_name);
        if (device_name device = device_of(name); device != device_name::none) {
            prepared = {device, std::string(name)};
            return preparation;
        }
        char drive = current_drive;
        if (name.size() >= 2 && name[1] == ':') {
            drive = to_capital(name[0]);
            name.remove_prefix(2);
        }
        // The only drive is C:, the root of the file system; 40h, just before A, is no drive either.
        if (drive != current_drive) raise_error(error::device_unavailable, own_reason::no_such_drive);
        platform::call_result space = system.query_free_space("/");
        if (space.error != platform::failure::none)
            raise_failure(space.error, failed_call::drive_query, device_class::disk, space.reason);

        name_start start{std::string(1, drive) + ":", {}, {}, 0};
        if (name.empty() || !is_separator(name.front())) start = current_directory_of(system, drive);
        prepared.working_directory = start.working_directory;
        // Only a name's own characters are judged; the current directory counts toward the length.
        name_builder builder(std::move(start));
        for (char character : name) builder.place(character);
        builder.finish(prepared);
    } catch (const RunError& refused) {
        preparation.refusal = refused.number;
        preparation.reason = refused.reason;
        preparation.why = refused.why;
        preparation.may_find_as_written = refused.number == error::bad_file_name;
        return preparation;
    }
    // The name of a file to open is never a pattern, and neither is the name as written.
    std::size_t last_separator = prepared.text.find_last_of("\\/");
    std::string_view last = std::string_view(prepared.text).substr(last_separator + 1);
    if (last.find_first_of("*?") != std::string_view::npos) {
        preparation.refusal = error::bad_file_name;
        preparation.why = own_reason::pattern;
    }
    return preparation;
}

prepared_name prepare_file_name(platform::system_services& system, std::string_view name) {
    name_preparation preparation = try_prepare_file_name(system, name);
    if (preparation.refusal != 0) throw RunError{preparation.refusal, preparation.reason, preparation.why};
    return std::move(preparation.name);
}

std::string host_path(platform::system_services& system, const prepared_name& prepared) {
    const std::string& text = prepared.text;
    std::size_t rest_start = std::min<std::size_t>(2, text.size());  // after the drive
    std::string directory;
    if (!prepared.working_directory.empty()) {
        // The working directory is the system's own: used as it gave it, never looked up.
        directory = prepared.working_directory.substr(0, 1 + prepared.directory_length);
        rest_start = std::min(text.size(), drive_and_root + prepared.directory_length);
    }
    host_lookup lookup(system, directory);
    std::vector<std::string> components = components_of(std::string_view(text).substr(rest_start), "\\/");
    bool ends_in_separator = !text.empty() && is_separator(text.back());
    for (std::size_t index = 0; index < components.size(); ++index) {
        if (index + 1 == components.size() && !ends_in_separator)
            lookup.enter_last(components[index]);
        else
            lookup.enter(components[index]);
    }
    if (lookup.is_device()) return lookup.path();
    std::string path = lookup.directory();
    if (ends_in_separator && path != "/") path += '/';
    return path;
}

std::optional<std::string> path_as_written(platform::system_services& system, std::string_view name,
                                           const std::string& working_directory) {
    if (name.size() >= 2 && name[1] == ':' && to_capital(name[0]) == current_drive) name.remove_prefix(2);
    bool from_root = !name.empty() && is_separator(name.front());
    if (!from_root && working_directory.empty()) return std::nullopt;
    host_lookup lookup(system, from_root ? std::string() : working_directory);
    std::vector<std::string> components = components_of(name, "\\/");
    bool ends_in_separator = !name.empty() && is_separator(name.back());
    for (std::size_t index = 0; index < components.size(); ++index) {
        const std::string& component = components[index];
        if (component == ".") continue;
        if (component == "..") {
            if (!lookup.leave()) return std::nullopt;
            continue;
        }
        if (index + 1 == components.size() && !ends_in_separator)
            lookup.enter_last(component);
        else
            lookup.enter(component);
    }
    if (lookup.is_device()) return lookup.path();
    std::string path = lookup.directory();
    if (ends_in_separator && path != "/") path += '/';
    return path;
}

}  // namespace tovik::textio
