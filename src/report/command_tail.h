// SPDX-License-Identifier: MIT
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/system_services.h"

namespace tovik {

/// The command tail made from the program's arguments: each argument after one blank, leading
/// blanks skipped, cut at the first CR or NUL, letters a to z made capitals. Cannot fail.
std::string take_command_tail(std::span<const std::string_view> arguments);

/// The same tail with its letters as they were typed: the same characters at the same places,
/// but for the capitals.
std::string take_typed_tail(std::span<const std::string_view> arguments);

/// Whether a date key has the form of a date, NN-NN-NN: two digits, a hyphen, two digits, a
/// hyphen, two digits.
bool looks_like_date(std::string_view key);

/// Whether the tail is one word: it holds no blank.
bool is_one_word(std::string_view command_tail);

/// The characters after the tail's last blank (empty when it ends in one); the whole tail when it
/// holds no blank.
std::string_view last_word(std::string_view command_tail);

/// Whether a word is a date with a four-digit year or written in full: 9 or 10 characters, three
/// runs of digits joined by two separators of one kind (-, / or .), such as 02-14-1992,
/// 1992-02-14, 2/14/1992 or 14.02.1992.
bool is_long_date(std::string_view word);

/// The day a word names: today or yesterday, in any case.
enum class named_day { none, today, yesterday };
named_day named_day_of(std::string_view word);

/// Whether a word is a date: NN-NN-NN, a long date or a named day.
bool is_a_date(std::string_view word);

/// Whether a word can be a date key at all: eight characters or more with a digit among them, a
/// long date, or a named day. A shorter word, or one without a digit, is a date mistyped or forgotten.
bool may_be_a_date(std::string_view word);

/// Whether the tail is a command that can be a run: more than one word, and cut by
/// split_command_tail without a failure (a long date or a named day last, or 9 characters).
bool can_be_a_run(std::string_view command_tail);

/// How many characters of the tail are the log's name, as split_command_tail cuts it when it has
/// today's date; nothing for a tail that cannot be cut.
std::optional<std::size_t> log_path_length(std::string_view command_tail);

struct split_tail {
    std::string date_key;  ///< the key searched for
    std::string log_path;  ///< the caller log's name
};

/// The fewest characters a tail can have and be cut: a blank and the eight of the date.
inline constexpr std::size_t command_tail_shortest = 9;

/// Cuts the tail. A long date or a named day after its last blank is the key whole, the date of
/// the named day (today, or the day before it) written MM-DD-YY, and the log's name is everything
/// before that blank. Any other tail is cut by position from its end: the key its last 8
/// characters, the name all but its last 9. A named day needs today's date; without it the tail
/// is cut by position. Raises illegal_function_call for a tail cut by position of fewer than 9
/// characters, or for more than the longest text (32767): no text can hold such a tail.
split_tail split_command_tail(const std::string& command_tail, std::optional<platform::local_date> today = {});

}  // namespace tovik
