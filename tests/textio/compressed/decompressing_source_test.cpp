// SPDX-License-Identifier: MIT
// The decompressing source held to "decompress, then the plain bytes": whatever the format, the
// members or frames, the sizes the file is read in and the sizes of the requests asked for, the
// requests' bytes are the decompressed bytes in order; a cut or damaged stream gives the bytes
// before the damage and then a failed read whose reason names the format and the damage; a
// failure of the lower source is passed on as it is. And the format told from a log's first bytes.

#include "textio/compressed/decompressing_source.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/compressors.h"
#include "textio/compressed/log_format.h"

namespace tovik::textio {
namespace {

using platform::failure;
using testing::compressed;
using testing::compression;

std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

// Hands out a file's bytes front to back in requests whose sizes follow a pattern (repeated), at
// most the request size, and fails at the planned request.
class raw_source final : public compressed_input {
public:
    raw_source(std::string bytes, std::vector<std::size_t> pattern, std::size_t request_size)
        : bytes_(std::move(bytes)), pattern_(std::move(pattern)), request_size_(request_size) {}

    platform::transfer_result read(std::span<std::byte> into) override {
        EXPECT_EQ(into.size(), request_size_);
        std::size_t index = requests_++;
        if (fail_at && index == *fail_at) return {0, failure::device_error, EIO};
        std::size_t count = pattern_.empty() ? request_size_ : pattern_[index % pattern_.size()];
        count = std::min({count, request_size_, bytes_.size() - offset_});
        if (count == 0) return {0, failure::none};
        std::memcpy(into.data(), bytes_.data() + offset_, count);
        offset_ += count;
        return {count, failure::none};
    }

    std::optional<std::size_t> fail_at;
    std::size_t requests() const { return requests_; }

private:
    std::string bytes_;
    std::vector<std::size_t> pattern_;
    std::size_t request_size_;
    std::size_t offset_ = 0;
    std::size_t requests_ = 0;
};

struct read_outcome {
    std::string bytes;
    platform::transfer_result last{};
    stream_damage damage = stream_damage::none;
    std::string why;  // last.why, kept once the source has gone
};

struct reading {
    std::vector<std::size_t> raw_pattern = {};
    std::size_t raw_request_size = 65536;
    std::size_t request_size = 65536;
    // How many of the file's first bytes were read before the source was made (at most).
    std::size_t already_read = format_magic_size;
    xz_threading xz = {};
    // The reads never wait (a file on a disk): the decoder is fed as soon as it has taken its bytes.
    bool never_wait = false;
};

// Reads the compressed file through the source to its end or its failure.
read_outcome read_through(log_format format, const std::string& file, const reading& how = {}) {
    std::size_t first = std::min(how.already_read, file.size());
    raw_source lower(file.substr(first), how.raw_pattern, how.raw_request_size);
    decompressing_source source(lower, how.raw_request_size, format, how.request_size,
                                bytes_of(std::string_view(file).substr(0, first)), how.xz);
    if (how.never_wait) source.reads_never_wait();
    std::vector<std::byte> out(how.request_size);
    read_outcome outcome;
    for (;;) {
        platform::transfer_result result = source.next_request(out);
        if (result.error != failure::none || result.count == 0) {
            outcome.last = result;
            outcome.damage = source.damage();
            outcome.why = result.why;
            outcome.last.why = {};
            // Once ended or failed, it stays so.
            platform::transfer_result again = source.next_request(out);
            EXPECT_EQ(again.count, 0u);
            EXPECT_EQ(again.error, result.error);
            EXPECT_EQ(again.why, result.why);
            return outcome;
        }
        EXPECT_LE(result.count, how.request_size);
        outcome.bytes.append(reinterpret_cast<const char*>(out.data()), result.count);
    }
}

// Lines of a caller log, some CR LF, some LF alone, some NUL and Ctrl-Z bytes: bytes the
// decompressor must hand on untouched.
std::string typical_log(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string log;
    while (log.size() < size) {
        log += "CALLER " + std::to_string(random() % 100000) + " 02-" + std::to_string(10 + random() % 18) + "-92";
        log.append(random() % 40, static_cast<char>('A' + random() % 26));
        unsigned end = static_cast<unsigned>(random() % 50);
        log += end == 0 ? std::string("\n") : end == 1 ? std::string(1, '\0') : end == 2 ? "\x1A" : "\r\n";
    }
    log.resize(size);
    return log;
}

constexpr log_format compressed_formats[] = {log_format::gzip, log_format::xz, log_format::zstd, log_format::bzip2};

std::string name_of(log_format format) { return std::string(format_name(format)); }

TEST(LogFormat, FirstBytesTellTheFormat) {
    const std::string pi = "\x31\x41\x59\x26\x53\x59";
    struct example {
        std::string first;
        log_format format;
    } examples[] = {
        {std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03", 10), log_format::gzip},
        {std::string("\x1F\x8B\x08", 3), log_format::gzip},
        {std::string("\x1F\x8B\x07\x00", 4), log_format::plain},  // no method but deflate is gzip's
        {std::string("\x1F\x8B", 2), log_format::plain},
        {std::string("\xFD"
                     "7zXZ\x00\x00\x04",
                     8),
         log_format::xz},
        {std::string("\xFD"
                     "7zXZ",
                     5),
         log_format::plain},
        {std::string("\xFD"
                     "7zXZ\x01",
                     6),
         log_format::plain},
        {"\x28\xB5\x2F\xFD", log_format::zstd},
        {"\x28\xB5\x2F", log_format::plain},
        {"\x2A\x4D\x18\x28\xB5\x2F\xFD", log_format::plain},  // a skippable frame first is no log of ours
        {"BZh9" + pi, log_format::bzip2},
        {"BZh1" + pi + "\xAA", log_format::bzip2},
        {"BZh0" + pi, log_format::plain},
        {"BZhA" + pi, log_format::plain},
        {"BZh9" + pi.substr(0, 5), log_format::plain},
        {"BZh9 JOHN SMITH 02-14-92\r\n", log_format::plain},
        {"BZh9", log_format::plain},
        {"JOHN SMITH 02-14-92\r\n", log_format::plain},
        {"", log_format::plain},
    };
    for (const example& each : examples)
        EXPECT_EQ(format_of(bytes_of(each.first)), each.format) << ::testing::PrintToString(each.first);
}

// Files the formats' own command-line programs wrote, of one line.
TEST(DecompressingSource, ReadsFilesThatTheFormatsToolsWrote) {
    const unsigned char gzip_file[] = {0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xf3,
                                       0xf2, 0xf7, 0xf0, 0x53, 0x08, 0xf6, 0xf5, 0x0c, 0xf1, 0x50, 0x30,
                                       0x30, 0xd2, 0x35, 0x34, 0xd1, 0xb5, 0x34, 0xe2, 0xe5, 0x02, 0x00,
                                       0x15, 0x93, 0x0b, 0xe8, 0x15, 0x00, 0x00, 0x00};
    const unsigned char xz_file[] = {0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00, 0x00, 0x04, 0xe6, 0xd6, 0xb4, 0x46, 0x02, 0x00,
                                     0x21, 0x01, 0x16, 0x00, 0x00, 0x00, 0x74, 0x2f, 0xe5, 0xa3, 0x01, 0x00, 0x14, 0x4a,
                                     0x4f, 0x48, 0x4e, 0x20, 0x53, 0x4d, 0x49, 0x54, 0x48, 0x20, 0x30, 0x32, 0x2d, 0x31,
                                     0x34, 0x2d, 0x39, 0x32, 0x0d, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x43, 0x04, 0x75, 0x1b,
                                     0xf7, 0xc4, 0x4c, 0x62, 0x00, 0x01, 0x2d, 0x15, 0x2f, 0x0b, 0x71, 0x6d, 0x1f, 0xb6,
                                     0xf3, 0x7d, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0x59, 0x5a};
    const unsigned char zstd_file[] = {0x28, 0xb5, 0x2f, 0xfd, 0x24, 0x15, 0xa9, 0x00, 0x00, 0x4a, 0x4f, 0x48,
                                       0x4e, 0x20, 0x53, 0x4d, 0x49, 0x54, 0x48, 0x20, 0x30, 0x32, 0x2d, 0x31,
                                       0x34, 0x2d, 0x39, 0x32, 0x0d, 0x0a, 0x26, 0x1d, 0x39, 0xf2};
    const unsigned char bzip2_file[] = {0x42, 0x5a, 0x68, 0x39, 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0xf6, 0x79, 0x99,
                                        0x6e, 0x00, 0x00, 0x07, 0xde, 0x00, 0x00, 0x12, 0x40, 0x02, 0x74, 0x20, 0x00,
                                        0x73, 0x8c, 0x00, 0x20, 0x00, 0x22, 0x80, 0xd1, 0xe9, 0x36, 0xa6, 0xd4, 0x28,
                                        0x69, 0xa6, 0x00, 0x2c, 0xc0, 0xdc, 0x36, 0xdc, 0x3e, 0x14, 0xc9, 0x45, 0x75,
                                        0x7c, 0x5d, 0xc9, 0x14, 0xe1, 0x42, 0x43, 0xd9, 0xe6, 0x65, 0xb8};
    auto text = [](const auto& file) { return std::string(reinterpret_cast<const char*>(file), sizeof file); };
    const std::pair<log_format, std::string> files[] = {{log_format::gzip, text(gzip_file)},
                                                        {log_format::xz, text(xz_file)},
                                                        {log_format::zstd, text(zstd_file)},
                                                        {log_format::bzip2, text(bzip2_file)}};
    for (const auto& [format, file] : files) {
        EXPECT_EQ(format_of(bytes_of(file)), format);
        for (std::size_t request_size : {1u, 5u, 4096u}) {
            read_outcome outcome = read_through(format, file, {.raw_pattern = {1}, .request_size = request_size});
            EXPECT_EQ(outcome.bytes, "JOHN SMITH 02-14-92\r\n") << name_of(format);
            EXPECT_EQ(outcome.last.error, failure::none) << outcome.why;
        }
    }
}

// Small and multi-megabyte logs, read in pieces of every awkward size: one byte at a time, sizes
// prime to everything, pieces larger than a request, and the file's first bytes read before.
TEST(DecompressingSource, GivesTheDecompressedBytesWhateverTheSizesOfReadsAndRequests) {
    const std::string small = typical_log(3000, 1);
    const std::string large = typical_log(5 * 1024 * 1024 + 333, 2);
    struct shape {
        std::vector<std::size_t> raw_pattern;
        std::size_t raw_request_size;
        std::size_t request_size;
        std::size_t already_read;
    };
    const shape small_shapes[] = {
        {{1}, 1, 1, 0},         {{1}, 1, 7, 10},      {{3, 1, 200}, 512, 13, 10},
        {{}, 65536, 65536, 10}, {{2, 5}, 7, 4095, 3}, {{}, 100000, 1, 100000},
    };
    const shape large_shapes[] = {
        {{}, 65536, 65536, 10},
        {{4093, 1, 65536}, 65536, 65536 + 13, 10},
        {{}, 1 << 20, 4099, 10},
    };
    for (log_format format : compressed_formats) {
        const std::string small_file = compressed(format, small);
        const std::string large_file = compressed(format, large, {.level = 1});
        for (bool never_wait : {false, true}) {
            const std::string mode = never_wait ? ", reads that never wait" : "";
            for (const shape& each : small_shapes) {
                read_outcome outcome = read_through(
                    format, small_file,
                    {each.raw_pattern, each.raw_request_size, each.request_size, each.already_read, {}, never_wait});
                EXPECT_EQ(outcome.last.error, failure::none) << name_of(format) << ": " << outcome.why;
                EXPECT_TRUE(outcome.bytes == small)
                    << name_of(format) << " small, request " << each.request_size << mode;
            }
            for (const shape& each : large_shapes) {
                read_outcome outcome = read_through(
                    format, large_file,
                    {each.raw_pattern, each.raw_request_size, each.request_size, each.already_read, {}, never_wait});
                EXPECT_EQ(outcome.last.error, failure::none) << name_of(format) << ": " << outcome.why;
                EXPECT_EQ(outcome.bytes.size(), large.size()) << name_of(format);
                EXPECT_TRUE(outcome.bytes == large)
                    << name_of(format) << " large, request " << each.request_size << mode;
            }
        }
    }
}

// Several gzip members, xz streams (with the stream padding between them), zstd frames (with a
// skippable frame between them) and bzip2 streams: all read, in order, empty ones too.
TEST(DecompressingSource, ReadsEveryMemberAndFrameInOrder) {
    const std::string first = typical_log(70000, 3);
    const std::string second = typical_log(1000, 4);
    const std::string third = typical_log(200000, 5);
    const std::string skippable_zstd_frame = std::string("\x50\x2A\x4D\x18\x03\x00\x00\x00xyz", 11);
    for (log_format format : compressed_formats) {
        std::string file = compressed(format, first) + compressed(format, "") + compressed(format, second);
        if (format == log_format::xz) file += std::string(8, '\0');
        if (format == log_format::zstd) file += skippable_zstd_frame;
        file += compressed(format, third);
        for (std::size_t request_size : {1000u, 65536u}) {
            read_outcome outcome = read_through(format, file, {.raw_pattern = {777}, .request_size = request_size});
            EXPECT_EQ(outcome.last.error, failure::none) << name_of(format) << ": " << outcome.why;
            EXPECT_TRUE(outcome.bytes == first + second + third) << name_of(format);
        }
    }
}

// A gzip header holding every optional field (an extra field with a NUL in it, a name, a comment
// and the header's own check) is read wherever the reads split it, in the first member and in the
// next ones; a reserved flag or a header check that disagrees is damage.
TEST(DecompressingSource, ReadsEveryFieldOfAGzipHeaderWhereverTheReadsSplitIt) {
    const std::string log = typical_log(20000, 12);
    const std::string plain_member = compressed(log_format::gzip, log);
    auto with_header_fields = [&](std::uint8_t flags, bool check_right) {
        std::string header = plain_member.substr(0, 10);
        header[3] = static_cast<char>(flags);
        header += std::string(
                      "\x05\x00"
                      "ab\0cd",
                      7) +
                  std::string("callers.log\0", 12) + std::string("rotated\0", 8);
        uLong check = crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size()));
        if (!check_right) check ^= 1;
        header += static_cast<char>(check & 0xFF);
        header += static_cast<char>(check >> 8 & 0xFF);
        return header + plain_member.substr(10);
    };
    const std::uint8_t all_fields = 0x1E;  // an extra field, a name, a comment, the header's check
    const std::string member = with_header_fields(all_fields, true);
    const std::string file = member + plain_member + member;
    for (const std::vector<std::size_t>& pattern : std::vector<std::vector<std::size_t>>{{1}, {7, 3}, {}}) {
        for (std::size_t already_read : {std::size_t{3}, format_magic_size}) {
            read_outcome outcome =
                read_through(log_format::gzip, file, {.raw_pattern = pattern, .already_read = already_read});
            EXPECT_EQ(outcome.last.error, failure::none) << outcome.why;
            EXPECT_TRUE(outcome.bytes == log + log + log) << pattern.size() << " sizes of reads";
        }
    }
    for (const std::string& damaged :
         {with_header_fields(all_fields, false), with_header_fields(all_fields | 0x20, true)}) {
        for (const auto& [whole, before] :
             {std::pair{damaged, std::string()}, std::pair{plain_member + damaged, log}}) {
            read_outcome outcome = read_through(log_format::gzip, whole, {.raw_pattern = {5}});
            EXPECT_EQ(outcome.damage, stream_damage::damaged) << outcome.why;
            EXPECT_TRUE(outcome.bytes == before) << outcome.why;
        }
    }
}

// An xz file of several blocks, decoded on the run's thread alone and on threads of its own.
TEST(DecompressingSource, ReadsAnXzFileOfSeveralBlocksOnAnyNumberOfThreads) {
    const std::string log = typical_log(3 * 1024 * 1024 + 5, 6);
    const std::string file = compressed(log_format::xz, log, {.level = 1, .xz_block_size = std::size_t{256} * 1024});
    for (unsigned threads : {1u, 2u, 4u}) {
        for (bool never_wait : {false, true}) {
            read_outcome outcome = read_through(
                log_format::xz, file, {.raw_pattern = {5000, 1}, .xz = {threads, 64u << 20}, .never_wait = never_wait});
            EXPECT_EQ(outcome.last.error, failure::none) << outcome.why;
            EXPECT_TRUE(outcome.bytes == log) << threads << " threads";
            // Cut in the middle of a block: the blocks before it come whole.
            std::string cut = file.substr(0, file.size() / 2);
            read_outcome cut_outcome =
                read_through(log_format::xz, cut, {.xz = {threads, 64u << 20}, .never_wait = never_wait});
            EXPECT_EQ(cut_outcome.last.error, failure::refused);
            EXPECT_EQ(cut_outcome.damage, stream_damage::cut_short) << cut_outcome.why;
            EXPECT_GT(cut_outcome.bytes.size(), log.size() / 4);
            EXPECT_TRUE(log.starts_with(cut_outcome.bytes)) << threads << " threads";
        }
    }
}

TEST(DecompressingSource, XzThreadsFollowTheProcessorsUpToEight) {
    struct example {
        unsigned processors;
        unsigned threads;
        std::uint64_t memory;
    } examples[] = {{0, 1, 67108864},  {1, 1, 67108864},   {2, 2, 134217728},
                    {8, 8, 536870912}, {15, 8, 536870912}, {256, 8, 536870912}};
    for (example each : examples) {
        xz_threading got = xz_threading_for(each.processors);
        EXPECT_EQ(got.threads, each.threads) << each.processors;
        EXPECT_EQ(got.thread_memory, each.memory) << each.processors;
    }
}

// A stream cut anywhere gives the bytes that decompressed before the cut, then the failure that
// says where it was cut: after all the bytes the file has.
TEST(DecompressingSource, ACutStreamEndsInAFailureAfterTheBytesBeforeTheCut) {
    const std::string log = typical_log(300000, 7);
    for (log_format format : compressed_formats) {
        const std::string whole = compressed(format, log) + compressed(format, "JOHN\r\n");
        const std::size_t first_size = compressed(format, log).size();
        const std::size_t cuts[] = {format_magic_size, 11, 40, whole.size() / 3, first_size - 1, first_size + 5,
                                    whole.size() - 1};
        for (std::size_t place = 0; place < 2 * std::size(cuts); ++place) {
            const std::size_t cut = cuts[place / 2];
            const bool never_wait = place % 2 == 1;
            read_outcome outcome =
                read_through(format, whole.substr(0, cut), {.raw_pattern = {1000, 1}, .never_wait = never_wait});
            SCOPED_TRACE(name_of(format) + " cut at " + std::to_string(cut) + (never_wait ? ", never waiting" : ""));
            EXPECT_EQ(outcome.last.error, failure::refused);
            EXPECT_EQ(outcome.last.reason, 0);
            EXPECT_EQ(outcome.damage, stream_damage::cut_short);
            std::array<char, 128> room{};
            EXPECT_EQ(outcome.why, damage_reason(format, stream_damage::cut_short, cut, room));
            EXPECT_TRUE(log.starts_with(outcome.bytes) || outcome.bytes.starts_with(log));
            if (cut > first_size) {
                EXPECT_TRUE(outcome.bytes.starts_with(log));
            }
        }
    }
}

// Damage found by a checksum comes after every byte of its stream; other damage ends the bytes
// where it is found. Bytes after a whole stream that start none are damage too.
TEST(DecompressingSource, DamageEndsInAFailureThatNamesIt) {
    const std::string log = typical_log(100000, 8);
    for (log_format format : compressed_formats) {
        const std::string file = compressed(format, log);
        SCOPED_TRACE(name_of(format));
        // Bytes that follow the last stream and start no other: the log's bytes, then the damage.
        read_outcome trailing = read_through(format, file + "JOHN SMITH\r\n");
        EXPECT_EQ(trailing.last.error, failure::refused);
        EXPECT_EQ(trailing.damage, stream_damage::damaged) << trailing.why;
        EXPECT_TRUE(trailing.bytes == log);
        EXPECT_TRUE(std::string_view(trailing.why).starts_with("the " + name_of(format) + " data is damaged after "))
            << trailing.why;
        // A byte changed anywhere in the middle: a failure, never a crash or an end that looks
        // whole; what comes before it is the log's, where a checksum stands behind each block.
        for (std::size_t place : {file.size() / 4, file.size() / 2, file.size() * 3 / 4}) {
            std::string damaged = file;
            damaged[place] = static_cast<char>(damaged[place] ^ 0x55);
            read_outcome outcome = read_through(format, damaged, {.raw_pattern = {999}, .request_size = 4096});
            EXPECT_EQ(outcome.last.error, failure::refused) << "at " << place;
            EXPECT_NE(outcome.damage, stream_damage::none);
            EXPECT_NE(outcome.damage, stream_damage::cut_short) << outcome.why;
        }
    }
    // The checksums in the trailers: the failed check after the stream's bytes (gzip: every one;
    // zstd keeps back the last block it checks).
    std::string gzip_file = compressed(log_format::gzip, log);
    gzip_file[gzip_file.size() - 6] ^= 1;  // the CRC-32
    std::string zstd_file = compressed(log_format::zstd, log);
    zstd_file[zstd_file.size() - 1] ^= 1;  // the frame's checksum
    for (const auto& [format, file] :
         {std::pair{log_format::gzip, gzip_file}, std::pair{log_format::zstd, zstd_file}}) {
        read_outcome outcome = read_through(format, file);
        EXPECT_EQ(outcome.damage, stream_damage::failed_checksum) << outcome.why;
        EXPECT_TRUE(format == log_format::gzip ? outcome.bytes == log : log.starts_with(outcome.bytes))
            << name_of(format);
    }
    std::string length_wrong = compressed(log_format::gzip, log);
    length_wrong[length_wrong.size() - 2] ^= 1;  // the length
    EXPECT_EQ(read_through(log_format::gzip, length_wrong).damage, stream_damage::failed_checksum);
}

// A refused read of the file is the lower source's own failure, with its reason, after the bytes
// decompressed from the reads before it.
TEST(DecompressingSource, PassesOnAFailedReadOfTheFile) {
    const std::string log = typical_log(200000, 9);
    for (log_format format : compressed_formats) {
        const std::string file = compressed(format, log);
        raw_source lower(file, {4096}, 4096);
        lower.fail_at = 3;
        decompressing_source source(lower, 4096, format, 65536, {});
        std::vector<std::byte> out(65536);
        std::string bytes;
        platform::transfer_result result;
        while ((result = source.next_request(out)).count != 0)
            bytes.append(reinterpret_cast<const char*>(out.data()), result.count);
        EXPECT_EQ(result.error, failure::device_error) << name_of(format);
        EXPECT_EQ(result.reason, EIO);
        EXPECT_TRUE(result.why.empty());
        EXPECT_EQ(source.damage(), stream_damage::none);
        EXPECT_TRUE(log.starts_with(bytes));
    }
}

// What has decompressed is handed out before the file is read again, so that a log on a pipe is
// shown as its bytes come.
TEST(DecompressingSource, HandsOutWhatDecompressedBeforeReadingOn) {
    for (log_format format : compressed_formats) {
        const std::string first = compressed(format, "JOHN SMITH 02-14-92\r\n");
        raw_source lower(first + compressed(format, "MARY JONES 02-14-92\r\n"), {first.size()}, 65536);
        decompressing_source source(lower, 65536, format, 65536, {});
        std::vector<std::byte> out(65536);
        std::string bytes;
        // A format that knows the stream's end only from a later read (xz) may give the first
        // bytes with the first read or the second.
        while (bytes.size() < 21) {
            platform::transfer_result result = source.next_request(out);
            ASSERT_NE(result.count, 0u) << name_of(format) << ": " << result.why;
            bytes.append(reinterpret_cast<const char*>(out.data()), result.count);
        }
        EXPECT_EQ(bytes, "JOHN SMITH 02-14-92\r\n");
        EXPECT_LE(lower.requests(), format == log_format::xz ? 2u : 1u) << name_of(format);
    }
}

TEST(DecompressingSource, ReasonsNameTheFormatTheDamageAndWhere) {
    std::array<char, 128> room{};
    EXPECT_EQ(damage_reason(log_format::gzip, stream_damage::cut_short, 1234567, room),
              "the gzip data is cut short after 1,234,567 bytes");
    EXPECT_EQ(damage_reason(log_format::xz, stream_damage::damaged, 999, room),
              "the xz data is damaged after 999 bytes");
    EXPECT_EQ(damage_reason(log_format::zstd, stream_damage::failed_checksum, 1000, room),
              "the zstd data fails its checksum after 1,000 bytes");
    EXPECT_EQ(damage_reason(log_format::bzip2, stream_damage::cut_short, 1, room),
              "the bzip2 data is cut short after 1 byte");
    EXPECT_EQ(damage_reason(log_format::xz, stream_damage::unreadable_options, 18446744073709551615u, room),
              "the xz data uses settings that cannot be read, after 18,446,744,073,709,551,615 bytes");
    EXPECT_EQ(damage_reason(log_format::zstd, stream_damage::needs_memory, 10, room),
              "the zstd data needs more memory than the system gives");
    std::array<char, 12> short_room{};
    EXPECT_EQ(damage_reason(log_format::gzip, stream_damage::cut_short, 5, short_room), "the gzip dat");
}

}  // namespace
}  // namespace tovik::textio
