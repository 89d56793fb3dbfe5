// SPDX-License-Identifier: MIT
#include "textio/compressed/log_format.h"

#include <algorithm>
#include <array>

namespace tovik::textio {
namespace {

bool starts_with(std::span<const std::byte> bytes, std::span<const unsigned char> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin(),
                                                      [](unsigned char m, std::byte b) { return std::byte{m} == b; });
}

// bzip2's "BZh" is followed by the block size, a digit 1 to 9, and the first block's own magic
// number (the digits of pi), so that text beginning with "BZh9" is not taken for it.
bool is_bzip2(std::span<const std::byte> bytes) {
    constexpr std::array<unsigned char, 6> block_magic = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    constexpr std::array<unsigned char, 3> stream_magic = {'B', 'Z', 'h'};
    if (!starts_with(bytes, stream_magic) || bytes.size() < format_magic_size) return false;
    auto level = static_cast<unsigned char>(bytes[3]);
    return level >= '1' && level <= '9' && starts_with(bytes.subspan(4), block_magic);
}

}  // namespace

log_format format_of(std::span<const std::byte> first) {
    constexpr std::array<unsigned char, 3> gzip_magic = {0x1F, 0x8B, 0x08};
    constexpr std::array<unsigned char, 6> xz_magic = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
    constexpr std::array<unsigned char, 4> zstd_magic = {0x28, 0xB5, 0x2F, 0xFD};
    if (starts_with(first, gzip_magic)) return log_format::gzip;
    if (starts_with(first, xz_magic)) return log_format::xz;
    if (starts_with(first, zstd_magic)) return log_format::zstd;
    if (is_bzip2(first)) return log_format::bzip2;
    return log_format::plain;
}

bool more_bytes_may_tell(std::span<const std::byte> first) {
    if (first.size() >= format_magic_size) return false;
    // Each format's magic number, a digit 1 to 9 standing for '1'.
    constexpr std::array<std::array<int, format_magic_size>, 4> magics = {{
        {0x1F, 0x8B, 0x08, -1},
        {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00, -1},
        {0x28, 0xB5, 0x2F, 0xFD, -1},
        {'B', 'Z', 'h', '1', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59},
    }};
    return std::any_of(magics.begin(), magics.end(), [&](const std::array<int, format_magic_size>& magic) {
        for (std::size_t index = 0; index < first.size(); ++index) {
            int wanted = magic[index];
            auto byte = static_cast<int>(first[index]);
            // The magic number is whole: the format is known.
            if (wanted < 0) return false;
            bool fits = wanted == '1' && index == 3 ? byte >= '1' && byte <= '9' : byte == wanted;
            if (!fits) return false;
        }
        return magic[first.size()] >= 0;
    });
}

std::string_view format_name(log_format format) {
    switch (format) {
    case log_format::gzip: return "gzip";
    case log_format::xz: return "xz";
    case log_format::zstd: return "zstd";
    case log_format::bzip2: return "bzip2";
    case log_format::plain: break;
    }
    return "plain";
}

}  // namespace tovik::textio
