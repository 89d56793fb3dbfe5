// prepare_file_name against a model of the name rules written here: the same prepared name or the
// same error number for every name, and in every result a name of at most 129 characters whose
// last component is never a pattern. The working directory and a failing drive query are taken
// from the input too.
//
// Input: one byte choosing the working directory (low three bits) and a failure of the drive
// queries (the bits above), then the name's bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
    "/" + std::string(100, 'd'),
    "/" + std::string(124, 'e'),                 // C:\ and 124 characters and \ : 128, room for one more
    "/" + std::string(126, 'f'),                 // already longer than a prepared name may be
    "/a.b.c/../*?/\x80\xff",                     // characters of a directory are never judged
    "/DOS/x/y/z",
};

const failure query_failures[] = {
    failure::none,          failure::not_ready,     failure::media_type, failure::write_protected,
    failure::no_such_unit,  failure::device_error,  failure::timeout,    failure::access_denied,
    failure::refused,       failure::sharing_violation,
};

// The model's answer: a prepared name or an error number.
struct outcome {
    bool device = false;
    std::string text;
    int error = 0;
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
};

// The prepared name grows one placed character at a time; a component is the text since the last
// separator, and is judged by what it holds so far.
class model {
public:
    explicit model(std::string start) : text_(std::move(start)) { component_ = text_.size(); }

    void place(char typed) {
        char c = capital(typed);
        text_ += c;
        if (text_.size() > longest) throw bad_name{64};
        std::string_view component = std::string_view(text_).substr(component_, text_.size() - 1 - component_);
        bool dots_only = !component.empty() && component.find_first_not_of('.') == std::string_view::npos;
        if (separator(c)) {
            end_component(component);
            component_ = text_.size();
            return;
        }
        if (refused(c)) throw bad_name{64};
        if (c == '.') {
            if (component.empty() || component == ".") return;   // "." or ".." so far
            if (dots_only) throw bad_name{64};                    // a third leading dot
            if (component.find('.') != std::string_view::npos) throw bad_name{64};  // a second dot
            return;
        }
        if (dots_only) throw bad_name{64};  // .LOG and the like
        std::size_t dot = component.find('.');
        if (dot == std::string_view::npos) {
            if (component.size() < 8) return;
            text_.insert(text_.size() - 1, ".");  // the ninth name character opens the extension
            if (text_.size() > longest) throw bad_name{64};
            return;
        }
        if (component.size() - dot - 1 >= 3) text_.pop_back();  // a fourth extension character
    }

    std::string finish() {
        std::string_view component = std::string_view(text_).substr(component_);
        if (component == "." || component == "..") end_component(component);
        std::string_view last = std::string_view(text_).substr(text_.find_last_of("\\/") + 1);
        if (last.find_first_of("*?") != std::string_view::npos) throw bad_name{64};
        return text_;
    }

private:
    // The component ends at the separator just placed (or at the end of the name): "." leaves with
    // that separator; ".." with it, the component before it and back to the separator before that.
    void end_component(std::string_view component) {
        if (component == ".") {
            text_.erase(component_);
        } else if (component == "..") {
            std::size_t before = component_ - 1;  // the separator in front of ".."
            std::size_t previous = before == 0 ? std::string::npos : text_.find_last_of("\\/", before - 1);
            if (previous == std::string::npos) throw bad_name{64};
            text_.erase(previous + 1);
        }
    }

    std::string text_;
    std::size_t component_;
};

const char* device_names[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};

outcome expected(std::string_view name, const std::string& working_directory, failure free_space, failure directory) {
    if (name.empty()) return {false, {}, 52};
    if (name.size() >= 5 && name[4] == ':') {
        std::string letters;
        for (char c : name.substr(0, 4)) letters += capital(c);
        for (const char* device : device_names)
            if (letters == device) return {true, std::string(name), 0};
    }
    char drive = 'C';
    if (name.size() >= 2 && name[1] == ':') {
        drive = capital(name[0]);
        name.remove_prefix(2);
    }
    if (drive != 'C') return {false, {}, 68};
    if (free_space != failure::none) return {false, {}, drive_query_error(free_space)};
    std::string start = "C:";
    if (name.empty() || !separator(name.front())) {
        if (directory != failure::none) return {false, {}, 68};
        std::string current = working_directory.substr(1);
        for (char& c : current)
            if (c == '/') c = '\\';
        start += "\\" + current;
        if (start.back() != '\\') start += '\\';
    }
    try {
        model prepared(start);
        for (char c : name) prepared.place(c);
        std::string text = prepared.finish();
        if (text.size() > longest) return {false, {}, 64};
        return {false, text, 0};
    } catch (const bad_name& refusal) {
        return {false, {}, refusal.number};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string& working_directory = working_directories[data[0] & 7u];
    unsigned failure_choice = data[0] >> 3;  // 0 to 31
    failure free_space = failure::none;
    failure directory = failure::none;
    if (failure_choice >= 1 && failure_choice < 1 + std::size(query_failures))
        free_space = query_failures[failure_choice - 1];
    else if (failure_choice == 31)
        directory = failure::refused;
    std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);

    tovik::testing::fake_system fake;
    fake.working_directory = working_directory;
    if (free_space != failure::none) fake.fail(op::query_free_space, free_space);
    if (directory != failure::none) fake.fail(op::current_directory, directory);

    outcome got;
    try {
        tovik::textio::prepared_name prepared = tovik::textio::prepare_file_name(fake, name);
        got = {prepared.device != tovik::textio::device_name::none, prepared.text, 0};
    } catch (const tovik::RunError& failure) {
        got = {false, {}, failure.number};
    }

    if (got.error == 0 && !got.device) {
        if (got.text.size() > longest) std::abort();
        std::string_view last = std::string_view(got.text).substr(got.text.find_last_of("\\/") + 1);
        if (last.find_first_of("*?") != std::string_view::npos) std::abort();
    }
    outcome want = expected(name, working_directory, free_space, directory);
    if (got.error != want.error || got.device != want.device || got.text != want.text) {
        std::fprintf(stderr, "prepared: error %d, \"%s\"; model: error %d, \"%s\"\n", got.error, got.text.c_str(),
                     want.error, want.text.c_str());
        std::abort();
    }
    return 0;
}
