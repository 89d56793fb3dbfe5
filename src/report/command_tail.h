// SPDX-License-Identifier: MIT
#pragma once
#include <span>
#include <string>
#include <string_view>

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

struct split_tail {
    std::string date_key;  ///< the last 8 characters
    std::string log_path;  ///< all but the last 9 characters
};

/// The fewest characters a tail can have and be cut: a blank and the eight of the date.
inline constexpr std::size_t command_tail_shortest = 9;

/// Cuts the tail by position from its end. Raises illegal_function_call for fewer than 9
/// characters, or for more than the longest text (32767): no text can hold such a tail.
split_tail split_command_tail(const std::string& command_tail);

}  // namespace tovik
