// SPDX-License-Identifier: MIT
#include "support/expected.h"

#include <filesystem>

#include "report/run_texts.h"

namespace tovik::testing {

// The terminator follows the last text too, so {"a", ""} gives "a", CR LF, CR LF, and an empty
// list gives an empty string.
std::string lines(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += text + "\r\n";
    return joined;
}

std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> texts;
    for (std::size_t start = 0; start < bytes.size();) {
        // Looks for CR and LF as a pair, so a lone CR or LF stays inside its text. Two pairs in a
        // row yield an empty text for the blank line.
        std::size_t end = bytes.find("\r\n", start);
        texts.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return texts;
}

std::string report_section(const std::string& date, const std::vector<std::string>& matches,
                           const std::string& match_count, const std::string& reviewed_count,
                           const std::string& date_key) {
    std::vector<std::string> texts = {"", std::string(run_texts::rule_line), "This report compiled on " + date, ""};
    texts.insert(texts.end(), matches.begin(), matches.end());
    texts.push_back("");
    // The counts are printed as given and not taken from the size of matches, so a caller has to
    // keep the two in step.
    texts.push_back(match_count + " callers on " + date_key);
    texts.push_back(reviewed_count + " total callers reviewed");
    texts.push_back("");
    return lines(texts);
}

std::string screen_lines(const std::string& log_path, const std::string& date_key, const std::string& date,
                         const std::vector<std::string>& matches, const std::string& match_count,
                         const std::string& reviewed_count) {
    // From the rule line to the reviewed count this repeats the block of report_section, so a
    // change of wording there has to be made here as well.
    std::vector<std::string> texts = {"Searching " + log_path + " for callers on " + date_key, "",
                                      std::string(run_texts::rule_line), "This report compiled on " + date, ""};
    texts.insert(texts.end(), matches.begin(), matches.end());
    texts.push_back("");
    texts.push_back(match_count + " callers on " + date_key);
    texts.push_back(reviewed_count + " total callers reviewed");
    texts.push_back("");
    texts.emplace_back(run_texts::title_line);
    texts.push_back("");
    texts.emplace_back(run_texts::first_notice);
    texts.emplace_back(run_texts::second_notice);
    return lines(texts);
}

std::string error_report(const std::string& message) {
    // Ends in the same placeholder that mask_locations() puts in, so masked output can be compared
    // with this text directly.
    return "\r\n" + message + " in module TOVIK01  at address SSSS:OOOO\r\n";
}

std::string mask_locations(std::string output) {
    const std::string marker = " at address ";
    for (std::size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1)) {
        std::size_t start = at + marker.size();
        // For " at address 1A2B:0040" the colon is at start + 4 and nine characters are replaced.
        // The length test keeps both the index and the replacement inside the text; the digits
        // themselves are not checked. The placeholder has the same length, so later positions do
        // not shift.
        if (start + 9 <= output.size() && output[start + 4] == ':') output.replace(start, 9, "SSSS:OOOO");
    }
    return output;
}

std::vector<std::string> fixed_time(const std::string& when) {
    const char* library = "/usr/lib/" TOVIK_LIBRARY_ARCHITECTURE "/faketime/libfaketime.so.1";
    if (!std::filesystem::exists(library)) return {};
#ifdef TOVIK_TIME64_SHIM
    // Before the fixed-time library, which replaces only the calls of 32-bit time.
    std::string preload = std::string(TOVIK_TIME64_SHIM) + ":" + library;
#else
    std::string preload = library;
#endif
    // The "@" lets the clock run on from the given time instead of freezing it, and
    // FAKETIME_DONT_RESET keeps a child process from starting it again. AddressSanitizer otherwise
    // refuses to start when a preloaded library comes before its runtime.
    return {"LD_PRELOAD=" + preload, "FAKETIME=@" + when, "FAKETIME_DONT_RESET=1",
            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

std::vector<std::string> rows_of(const std::string& text, std::size_t width) {
    std::vector<std::string> rows;
    // The width must not be zero, or start would not advance. Ten characters at width 4 give rows
    // of 4, 4 and 2; an empty text gives no row.
    for (std::size_t start = 0; start < text.size(); start += width) rows.push_back(text.substr(start, width));
    return rows;
}

std::string missing_log_line(const std::string& name) {
    return "tovik: cannot open the caller log " + name + ": No such file or directory (error 53)";
}

std::string matching_line(int number) {
    // Adding 100 keeps the caller number at three digits for 0 to 899, so those lines are equally
    // long.
    return "CALLER " + std::to_string(100 + number) + ", DALLAS TX 02-14-92 21:04 2400";
}

std::string other_line(int number) { return "OTHER " + std::to_string(number) + ", WACO TX 02-13-92 08:00 1200"; }

std::vector<std::string> matching_lines(int from, int to) {
    std::vector<std::string> lines;
    for (int number = from; number < to; ++number) lines.push_back(matching_line(number));
    return lines;
}

std::string log_of(int from, int to) {
    std::string log;
    // The end is exclusive: log_of(0, 2) holds four lines, for the numbers 0 and 1.
    for (int number = from; number < to; ++number) log += matching_line(number) + "\r\n" + other_line(number) + "\r\n";
    return log;
}

}  // namespace tovik::testing
