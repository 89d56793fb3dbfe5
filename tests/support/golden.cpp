// SPDX-License-Identifier: MIT
#include "support/golden.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace tovik::testing {

std::string golden(const std::string& name) {
    std::string path = std::string(TOVIK_SOURCE_DIR) + "/tests/golden/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("no golden file " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string masked_run(std::string bytes) {
    static const std::regex date("(This report compiled on )[0-9]{2}-[0-9]{2}-[0-9]{4}");
    static const std::regex segment("( at address )[0-9A-F]{4}:");
    bytes = std::regex_replace(bytes, date, "$1MM-DD-YYYY");
    return std::regex_replace(bytes, segment, "$1SSSS:");
}

std::string screen_file(const std::vector<std::string>& rows) {
    std::string bytes;
    for (const std::string& row : rows) bytes += row + "\n";
    return masked_run(bytes);
}

}  // namespace tovik::testing
