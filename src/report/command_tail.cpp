// SPDX-License-Identifier: MIT
#include "report/command_tail.h"

#include "errors/own_reasons.h"
#include "errors/run_error.h"
#include "textio/files/capitals.h"
#include "textio/files/string_space.h"
#include "valuetext/date_text.h"

namespace tovik {

namespace {

// Joins the arguments into one command tail and cuts that tail into the log's name and the date
// key. Two tails are made by the same steps, one in capitals and one as typed, so a length found
// in one cuts the other at the same place. The cut goes by the last word when that is a long date
// or a named day, and by position from the end otherwise. can_be_a_run and log_path_length
// foretell that cut without raising, so the three must change together.
enum class letters { capitals, as_typed };

std::string tail_of(std::span<const std::string_view> arguments, letters kept) {
    // The system hands the blank that follows the program's name, then the words as typed.
    std::string raw;
    for (std::string_view argument : arguments) {
        // An empty argument still adds its blank, so one at the end leaves a tail whose last word
        // is empty.
        raw += ' ';
        raw += argument;
    }
    std::string tail;
    std::size_t index = 0;
    while (index < raw.size() && raw[index] == ' ') ++index;
    for (; index < raw.size(); ++index) {
        char character = raw[index];
        // The cut ends the whole tail, so the arguments that follow are lost with the rest of this
        // one.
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
        bool hyphen_place = index == 2 || index == 5;
        char character = key[index];
        if (hyphen_place ? character != '-' : (character < '0' || character > '9')) return false;
    }
    return true;
}

bool is_one_word(std::string_view command_tail) { return command_tail.find(' ') == std::string_view::npos; }

std::string_view last_word(std::string_view command_tail) {
    std::size_t blank = command_tail.rfind(' ');
    return blank == std::string_view::npos ? command_tail : command_tail.substr(blank + 1);
}

bool is_long_date(std::string_view word) {
    // Eight characters are left to the cut by position, which takes such a word whole anyway:
    // 2/4/1992 is exactly the last eight.
    if (word.size() != 9 && word.size() != 10) return false;
    std::size_t first = word.find_first_of("-/.");
    if (first == std::string_view::npos) return false;
    const char separator = word[first];
    std::size_t separators = 0;
    std::size_t run = 0;
    for (char character : word) {
        if (character == separator) {
            // A separator must follow a digit, so one at the start or two in a row are refused.
            if (run == 0) return false;
            ++separators;
            run = 0;
        } else if (character >= '0' && character <= '9') {
            ++run;
        } else {
            return false;
        }
    }
    // The last run must hold a digit: 021-1992- has two separators but ends with run at 0. The
    // lengths of the runs are not checked, so 1-2-34567 passes.
    return separators == 2 && run > 0;
}

named_day named_day_of(std::string_view word) {
    // Only the word is raised to capitals, so the names compared with must be written in capitals.
    auto is = [&](std::string_view name) {
        if (word.size() != name.size()) return false;
        for (std::size_t index = 0; index < word.size(); ++index)
            if (textio::to_capital(word[index]) != name[index]) return false;
        return true;
    };
    if (is("TODAY")) return named_day::today;
    if (is("YESTERDAY")) return named_day::yesterday;
    return named_day::none;
}

bool is_a_date(std::string_view word) {
    return looks_like_date(word) || is_long_date(word) || named_day_of(word) != named_day::none;
}

bool may_be_a_date(std::string_view word) {
    if (is_a_date(word)) return true;
    return word.size() >= 8 && word.find_first_of("0123456789") != std::string_view::npos;
}

namespace {

// A long date or a named day after a blank: the key is that word whole.
bool has_whole_key(std::string_view command_tail) {
    if (is_one_word(command_tail)) return false;
    std::string_view word = last_word(command_tail);
    return is_long_date(word) || named_day_of(word) != named_day::none;
}

}  // namespace

bool can_be_a_run(std::string_view command_tail) {
    // A single word is refused here even when it is long enough for split_command_tail to cut.
    if (is_one_word(command_tail)) return false;
    return has_whole_key(command_tail) || command_tail.size() >= command_tail_shortest;
}

std::optional<std::size_t> log_path_length(std::string_view command_tail) {
    // The 1 is the blank before the key: for "callers.log 02-14-1992" this is 22 - 10 - 1 = 11.
    if (has_whole_key(command_tail)) return command_tail.size() - last_word(command_tail).size() - 1;
    if (command_tail.size() < command_tail_shortest) return std::nullopt;
    return command_tail.size() - 9;
}

split_tail split_command_tail(const std::string& command_tail, std::optional<platform::local_date> today) {
    split_tail parts;
    std::size_t length = command_tail.size();
    if (length > textio::longest_text) raise_error(error::illegal_function_call, own_reason::tail_too_long);
    if (has_whole_key(command_tail)) {
        std::string_view word = last_word(command_tail);
        named_day day = named_day_of(word);
        // A named day without today's date falls through to the cut by position, where "X TODAY",
        // with 7 characters, is too short.
        if (day == named_day::none || today) {
            if (day == named_day::none)
                parts.date_key = word;
            else
                parts.date_key = format_short_date(day == named_day::today ? *today : day_before(*today));
            parts.log_path = command_tail.substr(0, length - word.size() - 1);
            return parts;
        }
    }
    parts.date_key = length >= 8 ? command_tail.substr(length - 8) : command_tail;
    // This must come before the subtraction below: the length is unsigned, so 8 - 9 would wrap and
    // the whole tail would become the name. With exactly 9 characters the name is empty.
    if (length < command_tail_shortest) raise_error(error::illegal_function_call, own_reason::tail_too_short);
    parts.log_path = command_tail.substr(0, length - 9);
    return parts;
}

}  // namespace tovik
