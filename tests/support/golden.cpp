// SPDX-License-Identifier: MIT
#include "support/golden.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace tovik::testing {

// Supplies the expected and the actual side of a comparison of whole runs. The expected bytes are
// read unchanged, in binary, from the golden directory of the source tree, and a file that cannot
// be opened throws instead of passing for an empty one. Actual bytes go through the masking, which
// looks for a fixed lead text and overwrites what follows it when its shape fits. Screen rows are
// first joined with LF and then masked the same way.
std::string golden(const std::string& name) {
    std::string path = std::string(TOVIK_SOURCE_DIR) + "/tests/golden/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("no golden file " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

namespace {

bool digits_at(const std::string& bytes, std::size_t at, std::size_t count) {
    // The length is checked before a byte is read, so a lead at the very end of the bytes gives
    // false.
    if (at + count > bytes.size()) return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (bytes[i] < '0' || bytes[i] > '9') return false;
    return true;
}

bool capital_hex_at(const std::string& bytes, std::size_t at, std::size_t count) {
    if (at + count > bytes.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        char c = bytes[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Replaces what follows each place of the lead that shape accepts, of its length, by the mask.
template <typename Shape>
void mask_after(std::string& bytes, std::string_view lead, std::string_view mask, Shape shape) {
    for (std::size_t at = bytes.find(lead); at != std::string::npos; at = bytes.find(lead, at + 1)) {
        std::size_t start = at + lead.size();
        // The mask is as long as what the shape accepted, 10 bytes for a date and 4 for a segment,
        // so the size and the later offsets stay as they were.
        if (shape(start)) bytes.replace(start, mask.size(), mask);
    }
}

}  // namespace

std::string masked_run(std::string bytes) {
    mask_after(bytes, "This report compiled on ", "MM-DD-YYYY", [&](std::size_t at) {
        return digits_at(bytes, at, 2) && digits_at(bytes, at + 3, 2) && digits_at(bytes, at + 6, 4) &&
               bytes[at + 2] == '-' && bytes[at + 5] == '-';
    });
    mask_after(bytes, " at address ", "SSSS", [&](std::size_t at) {
        // For "1F3A:0075" the digits fill offsets 0 to 3 and the colon stands at 4.
        return capital_hex_at(bytes, at, 4) && at + 4 < bytes.size() && bytes[at + 4] == ':';
    });
    return bytes;
}

std::string screen_file(const std::vector<std::string>& rows) {
    std::string bytes;
    for (const std::string& row : rows) bytes += row + "\n";
    return masked_run(bytes);
}

}  // namespace tovik::testing
