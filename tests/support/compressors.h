// SPDX-License-Identifier: MIT
#pragma once
// Compressed forms of test bytes, made by the compressors of the same libraries that the program
// decompresses with, each stream or member on its own, for the tests to cut, damage and join.

#include <cstddef>
#include <string>
#include <string_view>

#include "textio/compressed/log_format.h"

namespace tovik::testing {

/// How the bytes are compressed: the level, and for xz the size of each block (0: one block), so
/// that a file of several blocks can be decoded on several threads; for zstd whether the frame
/// carries a checksum.
struct compression {
    int level = 6;
    std::size_t xz_block_size = 0;
    bool zstd_checksum = true;
};

/// One whole stream of the format (a gzip member, an xz stream, a zstd frame, a bzip2 stream)
/// holding the bytes.
std::string compressed(textio::log_format format, std::string_view bytes, compression settings = {});

}  // namespace tovik::testing
