// SPDX-License-Identifier: MIT
#pragma once
// The bytes of a compressed log: what a lower input reads from the file, decompressed. Every gzip
// member, xz stream, zstd frame and bzip2 stream in the file is read in order, as one run of
// bytes. Damage, or bytes that end in the middle of a stream, is a failed read whose reason names
// the format, what is wrong and where.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/system_services.h"
#include "textio/compressed/log_format.h"

namespace tovik::textio {

/// How an xz file of several blocks is decoded: on this many threads of its own (1: on the run's
/// thread, one block after another), each block in flight holding its whole compressed and
/// decompressed bytes, as long as all of them together take at most thread_memory bytes (the
/// decoder takes fewer threads where they would need more).
struct xz_threading {
    unsigned threads = 1;
    std::uint64_t thread_memory = 0;
};

/// The threads for an xz file on a machine of this many usable processors: one for each, at most
/// 8 (where eight decode as fast as the format's own program on every processor of a machine of
/// 15), each with room for a block of up to some 50 MiB with its dictionary (what the format's
/// default settings write on threads: blocks of 24 MiB). Larger blocks are decoded on fewer
/// threads, or on one in the dictionary's memory alone.
xz_threading xz_threading_for(unsigned processors);

/// What went wrong in a compressed stream; the reason of a failed read says which.
enum class stream_damage { none, cut_short, damaged, failed_checksum, needs_memory, unreadable_options };

class stream_decoder;

/// Where a compressed log's bytes come from: the file, read on from where it stands.
class compressed_input {
public:
    /// The file's next bytes, at most into's size; a count of 0 is the end, a failure the read's.
    virtual platform::transfer_result read(std::span<std::byte> into) = 0;

protected:
    ~compressed_input() = default;
};

class decompressing_source final {
public:
    /// Reads the log through lower, in reads of at most raw_request_size bytes, and hands
    /// out the bytes that decompress from them, at most request_size at a time. already_read is
    /// what was read of the log before (the first bytes, which told its format); it is taken
    /// first. format is a compressed one.
    decompressing_source(compressed_input& lower, std::size_t raw_request_size, log_format format,
                         std::size_t request_size, std::span<const std::byte> already_read, xz_threading xz = {});
    ~decompressing_source();
    decompressing_source(const decompressing_source&) = delete;
    decompressing_source& operator=(const decompressing_source&) = delete;

    /// The next decompressed bytes, at the start of out (which holds request_size). A request
    /// holds what decompressed before the lower input is asked for more, so that a pipe's bytes
    /// are handed on as they come. A count of 0 is the end: every stream of the file whole. A
    /// failure of the lower input is passed on as it is; damage is failure::refused with why naming it, after the bytes
    /// decompressed before it. Once failed or ended, every later request gives the same.
    platform::transfer_result next_request(std::span<std::byte> out);
    /// Decompresses the rest of the file, its bytes dropped, so that damage after the mark that
    /// ended the log (or in the bytes before it, which a stream's check at its end covers) fails.
    platform::transfer_result check_to_end();

    /// The lower input's reads never keep the run waiting (a file on a disk): a request is filled
    /// whole, the decompressor given bytes as soon as it has taken the last, so that the threads
    /// of an xz file always have blocks to decode.
    void reads_never_wait() { reads_may_wait_ = false; }

    /// What went wrong, once a request failed for the stream itself (none before, and after a
    /// failure of the lower source).
    stream_damage damage() const { return damage_; }
    /// The bytes of the file that the decompressor has taken, the first bytes read before included.
    std::uint64_t compressed_bytes_taken() const { return taken_; }

private:
    platform::transfer_result stop_for(stream_damage damage);
    bool read_raw();

    compressed_input& lower_;
    std::size_t raw_request_size_;
    log_format format_;
    std::size_t request_size_;
    std::unique_ptr<stream_decoder> decoder_;
    std::vector<std::byte> raw_;
    std::span<const std::byte> input_;
    bool raw_ended_ = false;
    bool reads_may_wait_ = true;
    std::uint64_t taken_ = 0;
    bool stopped_ = false;
    platform::transfer_result stopped_with_{};
    stream_damage damage_ = stream_damage::none;
    // The reason of a failed read, kept here for as long as the source lives.
    std::array<char, 128> why_{};
};

/// The reason a failed read gives for damage: "the gzip data is cut short after 1,234,567 bytes".
std::string_view damage_reason(log_format format, stream_damage damage, std::uint64_t compressed_bytes,
                               std::span<char> into);

}  // namespace tovik::textio
