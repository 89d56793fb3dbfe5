// SPDX-License-Identifier: MIT
#pragma once
#include <string_view>

namespace tovik::run_texts {

// Fixed pieces of text, held as compile-time views of string literals, so using them allocates
// nothing and they stay valid for the whole run. Several begin or end with a blank, such as
// "Searching " and " callers on ", so a value can be joined directly beside them.
inline constexpr std::string_view searching = "Searching ";
inline constexpr std::string_view for_callers_on = " for callers on ";
inline constexpr std::string_view report_file_name = "Tovik.REP";
inline constexpr std::string_view rule_line = "----------------------------------";
inline constexpr std::string_view compiled_on = "This report compiled on ";
inline constexpr std::string_view callers_on = " callers on ";
inline constexpr std::string_view total_reviewed = " total callers reviewed";
inline constexpr std::string_view title_line = "Tovik 1.0 -- caller log report, by the Tovik developers";
inline constexpr std::string_view first_notice = "Tovik is free software: copy it and share it with other sysops.";
inline constexpr std::string_view second_notice = "Thank you for running a bulletin board.";

}  // namespace tovik::run_texts
