// SPDX-License-Identifier: MIT
#pragma once
#include <span>
#include <string_view>

namespace tovik {

/// What the program is asked for by its arguments: a run, or one of the two texts about itself.
enum class request { run, help, version };

/// --help or --version as the sole argument asks for that text; anything else is a command tail.
request request_of(std::span<const std::string_view> arguments);

/// How to run the program, for --help: several lines, each ended by LF.
std::string_view usage_text();

/// The program's name and version, for --version, ended by LF.
std::string_view version_line();

/// The one line that follows the error report when the command tail is too short to split.
std::string_view usage_line();

}  // namespace tovik
