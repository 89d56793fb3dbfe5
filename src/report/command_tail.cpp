// SPDX-License-Identifier: MIT
#include "report/command_tail.h"

#include "errors/own_reasons.h"
#include "errors/run_error.h"
#include "textio/files/capitals.h"
#include "textio/files/string_space.h"

namespace tovik {

namespace {

// Rebuilds one command tail from the separate arguments, in capitals for the run or as typed for
// diagnostics, and cuts it by position from its end. Both forms come from tail_of, which changes
// letters one for one, so a position found in one holds in the other. The cut only counts
// characters: it looks at neither the blanks nor the form of the key.
enum class letters { capitals, as_typed };

std::string tail_of(std::span<const std::string_view> arguments, letters kept) {
    // The system hands the blank that follows the program's name, then the words as typed.
    std::string raw;
    for (std::string_view argument : arguments) {
        raw += ' ';
        raw += argument;
    }
    std::string tail;
    std::size_t index = 0;
    while (index < raw.size() && raw[index] == ' ') ++index;
    for (; index < raw.size(); ++index) {
        char character = raw[index];
        // Ends the whole tail, so later arguments are dropped too.
        if (character == '\r' || character == '\0') break;
        tail += kept == letters::capitals ? textio::to_capital(character) : character;
    }
    return tail;
}

}  // namespace

std::string take_command_tail(std::span<const std::string_view> arguments) {
    return tail_of(arguments, letters::capitals);
}

std::string take_typed_tail(std::span<const std::string_view> arguments) {
    return tail_of(arguments, letters::as_typed);
}

bool looks_like_date(std::string_view key) {
    if (key.size() != 8) return false;
    for (std::size_t index = 0; index < key.size(); ++index) {
        // Only the form counts: 99-99-99 passes.
        bool hyphen_place = index == 2 || index == 5;
        char character = key[index];
        if (hyphen_place ? character != '-' : (character < '0' || character > '9')) return false;
    }
    return true;
}

bool is_one_word(std::string_view command_tail) { return command_tail.find(' ') == std::string_view::npos; }

split_tail split_command_tail(const std::string& command_tail) {
    split_tail parts;
    std::size_t length = command_tail.size();
    if (length > textio::longest_text) raise_error(error::illegal_function_call, own_reason::tail_too_long);
    parts.date_key = length >= 8 ? command_tail.substr(length - 8) : command_tail;
    // Also keeps the unsigned length - 9 below from wrapping around.
    if (length < command_tail_shortest) raise_error(error::illegal_function_call, own_reason::tail_too_short);
    // CALLERS.LOG 02-14-92 has 20 characters: the key starts at index 12, the path is the first
    // 11, and the blank at index 11 belongs to neither.
    parts.log_path = command_tail.substr(0, length - 9);
    return parts;
}

}  // namespace tovik
