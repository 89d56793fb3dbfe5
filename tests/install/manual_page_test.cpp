// SPDX-License-Identifier: MIT
// The manual page lists every error the program can report, with its message exactly as the
// program shows it.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "errors/messages.h"

namespace tovik {
namespace {

// Compares the manual page with error_text() in both directions: each number with a text needs its
// item, and each item needs the text its number gives. manual_page() returns an empty string when
// the file cannot be opened, which the first test reports before searching.
std::string manual_page() {
    std::ifstream file(TOVIK_SOURCE_DIR "/doc/tovik.1", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ManualPage, ListsEveryErrorNumberWithItsMessage) {
    std::string page = manual_page();
    ASSERT_FALSE(page.empty()) << "doc/tovik.1 is missing";
    int listed = 0;
    for (int number = 1; number <= 255; ++number) {
        std::string text(error_text(number));
        if (text == "Unprintable error") continue;
        // Number 53 gives .It Sy 53 "File not found" and a newline, so trailing text on the item's
        // line also fails.
        std::string item = ".It Sy " + std::to_string(number) + " \"" + text + "\"\n";
        EXPECT_NE(page.find(item), std::string::npos) << "no item " << item;
        ++listed;
    }
    // Without this, a table with no texts at all would pass the loop unchecked.
    EXPECT_GT(listed, 0);
    EXPECT_NE(page.find("Unprintable error"), std::string::npos);
}

TEST(ManualPage, ListsNoErrorTheProgramCannotReport) {
    std::string page = manual_page();
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(".It Sy ", 0) != 0) continue;
        // The prefix is seven characters long, and stoi stops at the blank after the digits.
        int number = std::stoi(line.substr(7));
        std::string text(error_text(number));
        EXPECT_EQ(line, ".It Sy " + std::to_string(number) + " \"" + text + "\"");
    }
}

}  // namespace
}  // namespace tovik
