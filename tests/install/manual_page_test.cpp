// SPDX-License-Identifier: MIT
// The manual page lists every error the program can report, with its message exactly as the
// program shows it, and names the few that Linux never raises in a note.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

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

// The numbers that have a message but that nothing on Linux raises: the page names them in a note
// below the list, not as items of it.
constexpr int never_raised_on_linux[] = {25, 27, 62};

bool never_raised(int number) {
    return std::find(std::begin(never_raised_on_linux), std::end(never_raised_on_linux), number) !=
           std::end(never_raised_on_linux);
}

TEST(ManualPage, ListsEveryErrorNumberWithItsMessage) {
    std::string page = manual_page();
    ASSERT_FALSE(page.empty()) << "doc/tovik.1 is missing";
    int listed = 0;
    for (int number = 1; number <= 255; ++number) {
        std::string text(error_text(number));
        if (text == "Unprintable error") continue;
        std::string entry = std::to_string(number) + " \"" + text + "\"\n";
        if (never_raised(number)) {
            EXPECT_NE(page.find("\n.Sy " + entry), std::string::npos) << "no note on " << entry;
            EXPECT_EQ(page.find(".It Sy " + entry), std::string::npos) << "an item for " << entry;
        } else {
            EXPECT_NE(page.find(".It Sy " + entry), std::string::npos) << "no item " << entry;
        }
        ++listed;
    }
    EXPECT_GT(listed, 0);
    EXPECT_NE(page.find("never raised on Linux"), std::string::npos);
    EXPECT_NE(page.find("Unprintable error"), std::string::npos);
}

TEST(ManualPage, ListsNoErrorTheProgramCannotReport) {
    std::string page = manual_page();
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line)) {
        for (std::string_view macro : {".It Sy ", ".Sy "}) {
            if (line.rfind(macro, 0) != 0 || line.size() <= macro.size() ||
                !std::isdigit(static_cast<unsigned char>(line[macro.size()])))
                continue;
            int number = std::stoi(line.substr(macro.size()));
            std::string text(error_text(number));
            EXPECT_EQ(line, std::string(macro) + std::to_string(number) + " \"" + text + "\"");
            break;
        }
    }
}

}  // namespace
}  // namespace tovik
