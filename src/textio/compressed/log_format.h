// SPDX-License-Identifier: MIT
#pragma once
// What a log's first bytes say it holds: plain text, or one of the compressed formats that a
// log is read through decompressed.

#include <cstddef>
#include <span>
#include <string_view>

namespace tovik::textio {

enum class log_format { plain, gzip, xz, zstd, bzip2 };

/// The bytes format_of needs to tell every format apart: the longest magic number (bzip2's).
inline constexpr std::size_t format_magic_size = 10;

/// The format that the first bytes of a log name: at least format_magic_size of them, or the whole
/// log where it is shorter. Bytes that are none of the compressed formats' magic numbers, or only
/// the start of one, are plain.
log_format format_of(std::span<const std::byte> first);

/// Whether more bytes could make these first bytes a compressed format's magic number: they are
/// shorter than format_magic_size and the start of one. Until then the format is not known.
bool more_bytes_may_tell(std::span<const std::byte> first);

/// The format's name as the diagnostic line gives it ("gzip", "xz", "zstd", "bzip2"; "plain").
std::string_view format_name(log_format format);

}  // namespace tovik::textio
