// SPDX-License-Identifier: MIT
#pragma once
// The bytes a run is expected to write, built from its parts.

#include <string>
#include <vector>

namespace tovik::testing {

/// CR LF lines joined.
std::string lines(const std::vector<std::string>& texts);

/// The texts of CR LF lines, the other way round.
std::vector<std::string> split_lines(const std::string& bytes);

/// The section one run appends to the report file.
std::string report_section(const std::string& date, const std::vector<std::string>& matches,
                           const std::string& match_count, const std::string& reviewed_count,
                           const std::string& date_key);

/// The screen lines of a whole run, as stream mode writes them.
std::string screen_lines(const std::string& log_path, const std::string& date_key, const std::string& date,
                         const std::vector<std::string>& matches, const std::string& match_count,
                         const std::string& reviewed_count);

/// The error report line for a number, with the location left as SSSS:OOOO.
std::string error_report(const std::string& message);

/// Replaces every error location "XXXX:YYYY" after " at address " by "SSSS:OOOO".
std::string mask_locations(std::string output);

/// A line of text as a terminal of the width shows it: a row for each width characters.
std::vector<std::string> rows_of(const std::string& text, std::size_t width);

/// The diagnostic line of the missing caller log of that name, typed in capitals.
std::string missing_log_line(const std::string& name);

/// A caller-log line that holds the date 02-14-92, told apart by its number.
std::string matching_line(int number);
/// A caller-log line of another day, told apart by its number.
std::string other_line(int number);
/// matching_line for the numbers from..to.
std::vector<std::string> matching_lines(int from, int to);
/// The log of the numbers from..to: each matching line followed by one that does not match, in CR
/// LF lines.
std::string log_of(int from, int to);

/// The libfaketime preload for end-to-end runs at a fixed time, or an empty list when missing.
std::vector<std::string> fixed_time(const std::string& when);

}  // namespace tovik::testing
