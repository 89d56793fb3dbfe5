// SPDX-License-Identifier: MIT
// prepare_file_name against a model of the name rules written here: the same prepared name or the
// same error number for every name, and in every result a name that counts at most 129 characters
// (a working directory longer than 64 counting as 64) whose last component is never a pattern. The
// host path of every prepared name, and the path of the name as written, against models of their
// own, where no directory but the root is there. The working directory and a failing drive query
// are taken from the input too.
//
// Input: one byte choosing the working directory (low four bits) and a failure of the drive
// queries (the bits above), then the name's bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_error.h"
#include "support/fake_system.h"
#include "textio/files/file_name.h"

namespace {

using tovik::platform::failure;
using tovik::testing::op;

constexpr std::size_t longest = 129;

const std::string working_directories[] = {
    "/BBS",
    "/",
    "/bbs/Logs.Old/x y",
    "/" + std::string(100, 'd'),  // longer than a current directory: counts as 64
    "/" + std::string(124, 'e'),
    "/" + std::string(126, 'f'),
    "/a.b.c/../*?/\x80\xff",  // characters of a directory are never judged
    "/DOS/x/y/z",
    "/" + std::string(63, 'g'),
    "/" + std::string(64, 'h'),  // the longest that counts as it is
    "/" + std::string(65, 'i'),
    "/T/X\\Y",  // a backslash inside a directory's name
    "/X\\Y/Z\\",
    "/" + std::string(40, 'a') + "/" + std::string(40, 'b'),
    "/\\",
    "/" + std::string(200, 'j') + "/k",
};

const failure query_failures[] = {
    failure::none,         failure::not_ready,         failure::media_type, failure::write_protected,
    failure::no_such_unit, failure::device_error,      failure::timeout,    failure::access_denied,
    failure::refused,      failure::sharing_violation,
};

// The model's answer: a prepared name and how much of the working directory it keeps, or an error
// number.
struct outcome {
    bool device = false;
    std::string text;
    int error = 0;
    std::size_t kept = 0;
    bool pattern = false;
};

char capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
bool separator(char c) { return c == '\\' || c == '/'; }
bool refused(char c) {
    return static_cast<unsigned char>(c) < 0x20 || std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
}

int drive_query_error(failure f) {
    switch (f) {
    case failure::not_ready: return 71;
    case failure::media_type: return 72;
    case failure::write_protected:
    case failure::sharing_violation: return 70;
    case failure::no_such_unit: return 68;
    case failure::timeout:
    case failure::device_error: return 57;
    default: return 68;  // the drive is not known
    }
}

struct bad_name {
    int number;
    bool pattern = false;  ///< refused for a * or ? in the last component
};

// The prepared name grows one placed character at a time; a component is the text since the last
// separator, and is judged by what it holds so far. The working directory's backslashes that stand
// inside its names are no separators; so much of the directory as the name keeps counts as 64
// characters at most.
class model {
public:
    model(std::string start, std::vector<std::size_t> name_backslashes, std::size_t kept)
        : text_(std::move(start)), name_backslashes_(std::move(name_backslashes)), kept_(kept) {
        component_ = text_.size();
    }

    void place(char typed) {
        char c = capital(typed);
        text_ += c;
        check_length();
        std::string_view component = std::string_view(text_).substr(component_, text_.size() - 1 - component_);
        bool dots_only = !component.empty() && component.find_first_not_of('.') == std::string_view::npos;
        if (separator(c)) {
            end_component(component);
            component_ = text_.size();
            return;
        }
        if (refused(c)) throw bad_name{64};
        if (c == '.') {
            if (component.empty() || component == ".") return;                      // "." or ".." so far
            if (dots_only) throw bad_name{64};                                      // a third leading dot
            if (component.find('.') != std::string_view::npos) throw bad_name{64};  // a second dot
            return;
        }
        if (dots_only) throw bad_name{64};  // .LOG and the like
        std::size_t dot = component.find('.');
        if (dot == std::string_view::npos) {
            if (component.size() < 8) return;
            text_.insert(text_.size() - 1, ".");  // the ninth name character opens the extension
            check_length();
            return;
        }
        if (component.size() - dot - 1 >= 3) text_.pop_back();  // a fourth extension character
    }

    std::string finish() {
        std::string_view component = std::string_view(text_).substr(component_);
        if (component == "." || component == "..") end_component(component);
        std::string_view last = std::string_view(text_).substr(last_separator_before(text_.size()) + 1);
        if (last.find_first_of("*?") != std::string_view::npos) throw bad_name{64, true};
        return text_;
    }

    std::size_t kept() const { return kept_; }

private:
    void check_length() const {
        if (text_.size() - (kept_ > 64 ? kept_ - 64 : 0) > longest) throw bad_name{64};
    }

    bool is_separator_at(std::size_t at) const {
        if (!separator(text_[at])) return false;
        for (std::size_t inside : name_backslashes_)
            if (inside == at) return false;
        return true;
    }

    // The last separator before a place; npos when there is none.
    std::size_t last_separator_before(std::size_t end) const {
        for (std::size_t at = end; at-- > 0;)
            if (is_separator_at(at)) return at;
        return std::string::npos;
    }

    void cut(std::size_t length) {
        text_.erase(length);
        std::erase_if(name_backslashes_, [&](std::size_t at) { return at >= length; });
        kept_ = std::min(kept_, length > 3 ? length - 4 : 0);
    }

    // The component ends at a separator (or at the end of the name): "." leaves with that
    // separator; ".." with it, the component before it and back to the separator before that.
    void end_component(std::string_view component) {
        if (component == ".") {
            cut(component_);
        } else if (component == "..") {
            std::size_t before = component_ - 1;  // the separator in front of ".."
            std::size_t previous = last_separator_before(before);
            if (previous == std::string::npos) throw bad_name{64};
            cut(previous + 1);
        }
    }

    std::string text_;
    std::vector<std::size_t> name_backslashes_;
    std::size_t kept_;
    std::size_t component_;
};

const char* device_names[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};

outcome expected(std::string_view name, const std::string& working_directory, failure free_space, failure directory) {
    if (name.empty()) return {false, {}, 52, 0};
    if (name.size() >= 5 && name[4] == ':') {
        std::string letters;
        for (char c : name.substr(0, 4)) letters += capital(c);
        for (const char* device : device_names)
            if (letters == device) return {true, std::string(name), 0, 0};
    }
    char drive = 'C';
    if (name.size() >= 2 && name[1] == ':') {
        drive = capital(name[0]);
        name.remove_prefix(2);
    }
    if (drive != 'C') return {false, {}, 68, 0};
    if (free_space != failure::none) return {false, {}, drive_query_error(free_space), 0};
    std::string start = "C:";
    std::vector<std::size_t> name_backslashes;
    std::size_t kept = 0;
    if (name.empty() || !separator(name.front())) {
        if (directory != failure::none) return {false, {}, 68, 0};
        std::string current = working_directory.substr(1);
        start += "\\";
        for (char c : current) {
            if (c == '\\') name_backslashes.push_back(start.size());
            start += c == '/' ? '\\' : c;
        }
        kept = current.size();
        if (!current.empty() && current.back() != '/') start += '\\';
    }
    try {
        model prepared(start, name_backslashes, kept);
        for (char c : name) prepared.place(c);
        std::string text = prepared.finish();
        return {false, text, 0, prepared.kept()};
    } catch (const bad_name& refusal) {
        return {false, {}, refusal.number, 0, refusal.pattern};
    }
}

bool names_device(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string letters;
    for (char c : base) letters += capital(c);
    return letters == "NUL" || letters == "CON";
}

std::string device_path(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    return capital(base[0]) == 'N' ? "/dev/null" : "/dev/tty";
}

// A path of components from the root, where only the root is there: every name is used as it is,
// and NUL or CON last is the device only right below the root.
struct root_only_path {
    std::vector<std::string> components;

    void add(std::string_view text, std::string_view separators) {
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = std::min(text.find_first_of(separators, start), text.size());
            if (end > start) components.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
    }

    std::string text(bool closing_separator) const {
        if (!components.empty() && components.size() == 1 && !closing_separator && names_device(components.back()))
            return device_path(components.back());
        std::string path;
        for (const std::string& component : components) path += "/" + component;
        if (path.empty()) return "/";
        if (closing_separator) path += '/';
        return path;
    }
};

std::string expected_host_path(const std::string& prepared, const std::string& working_directory, std::size_t kept) {
    root_only_path path;
    std::size_t rest = 2;
    if (!working_directory.empty()) {
        path.add(std::string_view(working_directory).substr(1, kept), "/");
        rest = 3 + kept;
    }
    path.add(std::string_view(prepared).substr(std::min(rest, prepared.size())), "\\/");
    return path.text(separator(prepared.back()));
}

std::optional<std::string> expected_path_as_written(std::string_view name, const std::string& working_directory) {
    if (name.size() >= 2 && name[1] == ':' && capital(name[0]) == 'C') name.remove_prefix(2);
    root_only_path path;
    if (name.empty() || !separator(name.front())) path.add(working_directory, "/");
    root_only_path typed;
    typed.add(name, "\\/");
    for (const std::string& component : typed.components) {
        if (component == ".") continue;
        if (component == "..") {
            if (path.components.empty()) return std::nullopt;
            path.components.pop_back();
            continue;
        }
        path.components.push_back(component);
    }
    bool closing = !name.empty() && separator(name.back());
    // Only what the name added can be a device.
    if (!closing && !typed.components.empty() && typed.components.back() != "." && typed.components.back() != ".." &&
        names_device(typed.components.back()) && path.components.size() == 1)
        return device_path(path.components.back());
    std::string text;
    for (const std::string& component : path.components) text += "/" + component;
    if (text.empty()) return std::string("/");
    if (closing) text += '/';
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string& working_directory = working_directories[data[0] & 15u];
    unsigned failure_choice = data[0] >> 4;  // 0 to 15
    failure free_space = failure::none;
    failure directory = failure::none;
    if (failure_choice >= 1 && failure_choice < 1 + std::size(query_failures))
        free_space = query_failures[failure_choice - 1];
    else if (failure_choice == 15)
        directory = failure::refused;
    std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);

    tovik::testing::fake_system fake;
    fake.working_directory = working_directory;
    fake.directories = {"/"};
    if (free_space != failure::none) fake.fail(op::query_free_space, free_space);
    if (directory != failure::none) fake.fail(op::current_directory, directory);

    tovik::textio::name_preparation preparation = tovik::textio::try_prepare_file_name(fake, name);
    const tovik::textio::prepared_name& prepared = preparation.name;
    outcome got{prepared.device != tovik::textio::device_name::none, prepared.text, preparation.refusal,
                prepared.directory_length};
    if (got.error != 0) got = {false, {}, got.error, 0};

    outcome want = expected(name, working_directory, free_space, directory);
    if (got.error != want.error || got.device != want.device || got.text != want.text || got.kept != want.kept) {
        std::fprintf(stderr, "prepared: error %d, \"%s\", %zu kept; model: error %d, \"%s\", %zu kept\n", got.error,
                     got.text.c_str(), got.kept, want.error, want.text.c_str(), want.kept);
        std::abort();
    }
    if (preparation.may_find_as_written != (want.error == 64 && !want.pattern)) std::abort();
    if (got.device || (got.error != 0 && !preparation.may_find_as_written)) return 0;

    std::optional<std::string> written = tovik::textio::path_as_written(fake, name, prepared.working_directory);
    std::optional<std::string> want_written = expected_path_as_written(name, prepared.working_directory);
    if (written != want_written) {
        std::fprintf(stderr, "as written \"%s\"; model \"%s\"\n", written.value_or("none").c_str(),
                     want_written.value_or("none").c_str());
        std::abort();
    }
    if (got.error != 0) return 0;

    std::size_t beyond = got.kept > 64 ? got.kept - 64 : 0;
    if (got.text.size() - beyond > longest) std::abort();
    std::string host = tovik::textio::host_path(fake, prepared);
    std::string want_host = expected_host_path(got.text, prepared.working_directory, got.kept);
    if (host != want_host) {
        std::fprintf(stderr, "host path \"%s\"; model \"%s\"\n", host.c_str(), want_host.c_str());
        std::abort();
    }
    return 0;
}
