// SPDX-License-Identifier: MIT
#include "textio/compressed/stream_decoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#if TOVIK_GZIP_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

namespace tovik::textio {
namespace {

// The libraries count in unsigned int; a step takes and gives at most that much.
std::size_t step_size(std::size_t size) { return std::min<std::size_t>(size, UINT_MAX); }

#if TOVIK_GZIP_ISAL
// The header in front of each gzip member: ten bytes, then the optional fields its flags name (an
// extra field of a given size, a name and a comment each ended by a NUL, a check of the header).
// Read here rather than by the library, a byte at a time where a field has no fixed size, so that
// a header split between two reads is read as one.
class gzip_header_reader {
public:
    enum class result { more, whole, damaged };

    /// Takes what it can of the header from in, counting the bytes in taken; a byte that cannot
    /// be in a gzip header is taken and is the damage.
    result take(std::span<const std::byte> in, std::size_t& taken) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data());
        taken = 0;
        // The check of the header covers every byte before it.
        auto take_checked = [&](std::size_t count) {
            check_ = crc32_gzip_refl(check_, bytes + taken, count);
            taken += count;
        };
        while (field_ != field::none) {
            if (taken == in.size()) return result::more;
            std::uint8_t byte = bytes[taken];
            switch (field_) {
            case field::fixed:
                if (!fits_fixed(have_, byte)) {
                    ++taken;
                    return result::damaged;
                }
                fixed_[have_++] = byte;
                take_checked(1);
                if (have_ == fixed_.size()) next_after(field::fixed);
                break;
            case field::extra_size:
                pair_[have_++] = byte;
                take_checked(1);
                if (have_ == pair_.size()) {
                    extra_left_ = pair_[0] | static_cast<std::uint32_t>(pair_[1]) << 8;
                    have_ = 0;
                    field_ = field::extra;
                    if (extra_left_ == 0) next_after(field::extra);
                }
                break;
            case field::extra: {
                auto count = static_cast<std::uint32_t>(std::min<std::size_t>(extra_left_, in.size() - taken));
                take_checked(count);
                extra_left_ -= count;
                if (extra_left_ == 0) next_after(field::extra);
                break;
            }
            case field::name:
            case field::comment: {
                const void* end = std::memchr(bytes + taken, 0, in.size() - taken);
                if (end == nullptr) {
                    take_checked(in.size() - taken);
                } else {
                    take_checked(static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (bytes + taken)) + 1);
                    next_after(field_);
                }
                break;
            }
            case field::header_check:
                pair_[have_++] = byte;
                ++taken;
                if (have_ == pair_.size()) {
                    if ((check_ & 0xFFFF) != (pair_[0] | static_cast<std::uint32_t>(pair_[1]) << 8))
                        return result::damaged;
                    field_ = field::none;
                }
                break;
            case field::none: break;
            }
        }
        return result::whole;
    }

    /// Ready for the header of the next member.
    void restart() { *this = gzip_header_reader(); }

private:
    enum class field { fixed, extra_size, extra, name, comment, header_check, none };
    static constexpr std::uint8_t has_header_check = 0x02;
    static constexpr std::uint8_t has_extra = 0x04;
    static constexpr std::uint8_t has_name = 0x08;
    static constexpr std::uint8_t has_comment = 0x10;
    static constexpr std::uint8_t reserved_flags = 0xE0;

    // The magic number, the method (deflate) and flags with none of the reserved ones set; the
    // time, the extra flags and the system may be anything.
    static bool fits_fixed(std::size_t place, std::uint8_t byte) {
        switch (place) {
        case 0: return byte == 0x1F;
        case 1: return byte == 0x8B;
        case 2: return byte == 0x08;
        case 3: return (byte & reserved_flags) == 0;
        default: return true;
        }
    }

    // The next field the flags name after done, or none.
    void next_after(field done) {
        const std::uint8_t flags = fixed_[3];
        have_ = 0;
        const std::pair<field, std::uint8_t> order[] = {{field::extra_size, has_extra},
                                                        {field::name, has_name},
                                                        {field::comment, has_comment},
                                                        {field::header_check, has_header_check}};
        // The extra field's size and its bytes are one field as far as the order goes.
        field after = done == field::extra ? field::extra_size : done;
        bool past = after == field::fixed;
        for (auto [next, flag] : order) {
            if (past && (flags & flag) != 0) {
                field_ = next;
                return;
            }
            if (next == after) past = true;
        }
        field_ = field::none;
    }

    field field_ = field::fixed;
    std::array<std::uint8_t, 10> fixed_{};
    std::array<std::uint8_t, 2> pair_{};
    std::size_t have_ = 0;
    std::uint32_t extra_left_ = 0;
    std::uint32_t check_ = 0;
};

// gzip through isa-l, one member after another: the header read above, then the deflate data and
// the trailer, whose CRC-32 and length isa-l checks against the bytes it gave.
class gzip_decoder final : public stream_decoder {
public:
    gzip_decoder() = default;

    decode_step decode(std::span<const std::byte> in, std::span<std::byte> out, bool /*input_ended*/) override {
        decode_step step;
        for (;;) {
            std::span<const std::byte> rest = in.subspan(step.consumed);
            if (!in_member_) {
                if (rest.empty()) return step;
                std::size_t taken = 0;
                gzip_header_reader::result header = header_.take(rest, taken);
                step.consumed += taken;
                complete_ = false;
                if (header == gzip_header_reader::result::damaged) {
                    step.damage = stream_damage::damaged;
                    return step;
                }
                if (header == gzip_header_reader::result::more) return step;
                start_member();
                continue;
            }
            auto in_size = static_cast<std::uint32_t>(step_size(rest.size()));
            std::span<std::byte> room = out.subspan(step.produced);
            auto out_size = static_cast<std::uint32_t>(step_size(room.size()));
            // isa-l reads through a pointer to non-const bytes but never writes there; with no
            // input it is still called, to give what it holds, and is shown a byte it does not read.
            static std::uint8_t no_input = 0;
            state_.next_in =
                rest.empty() ? &no_input : reinterpret_cast<std::uint8_t*>(const_cast<std::byte*>(rest.data()));
            state_.avail_in = in_size;
            state_.next_out = reinterpret_cast<std::uint8_t*>(room.data());
            state_.avail_out = out_size;
            int result = isal_inflate(&state_);
            step.consumed += in_size - state_.avail_in;
            std::size_t given = out_size - state_.avail_out;
            if (result < 0 && result != ISAL_INCORRECT_CHECKSUM) {
                // The data is no deflate. Where isa-l finds that out in the middle of a match (a
                // distance reaching before the data, a code that means nothing), it counts the
                // match's bytes as given though it never wrote them: the bytes there are whatever
                // the buffer held. The last match's worth of what this call gave is dropped, so
                // that no such byte is handed on; the bytes there come right before the damage.
                given -= std::min(given, longest_match);
            }
            step.produced += given;
            if (result < 0) {
                // The trailer's CRC-32 or length disagrees with the bytes, or the data is no deflate.
                step.damage =
                    result == ISAL_INCORRECT_CHECKSUM ? stream_damage::failed_checksum : stream_damage::damaged;
                return step;
            }
            if (state_.block_state != ISAL_BLOCK_FINISH) return step;
            // The member is whole, its trailer checked; what follows is the next member.
            in_member_ = false;
            complete_ = true;
            header_.restart();
        }
    }
    bool complete() const override { return complete_; }

private:
    // The most bytes one match of deflate data repeats.
    static constexpr std::size_t longest_match = 258;

    void start_member() {
        isal_inflate_init(&state_);
        // The deflate data and then the trailer, checked; the header is read already.
        state_.crc_flag = ISAL_GZIP_NO_HDR_VER;
        in_member_ = true;
    }

    inflate_state state_{};
    gzip_header_reader header_;
    bool in_member_ = false;
    bool complete_ = false;
};
#else
// gzip through zlib, one member after another.
class gzip_decoder final : public stream_decoder {
public:
    gzip_decoder() {
        // 15 + 16: the largest window, with the gzip header and trailer and nothing else.
        ready_ = inflateInit2(&stream_, 15 + 16) == Z_OK;
    }
    ~gzip_decoder() override {
        if (ready_) inflateEnd(&stream_);
    }
    gzip_decoder(const gzip_decoder&) = delete;
    gzip_decoder& operator=(const gzip_decoder&) = delete;

    decode_step decode(std::span<const std::byte> in, std::span<std::byte> out, bool /*input_ended*/) override {
        if (!ready_) return {0, 0, stream_damage::needs_memory};
        auto in_size = static_cast<uInt>(step_size(in.size()));
        auto out_size = static_cast<uInt>(step_size(out.size()));
        // zlib reads through a pointer to non-const bytes but never writes there.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
        stream_.avail_in = in_size;
        stream_.next_out = reinterpret_cast<Bytef*>(out.data());
        stream_.avail_out = out_size;
        int result = inflate(&stream_, Z_NO_FLUSH);
        decode_step step{in_size - stream_.avail_in, out_size - stream_.avail_out};
        if (step.consumed != 0 || step.produced != 0) complete_ = false;
        switch (result) {
        case Z_OK:
        case Z_BUF_ERROR: break;
        case Z_STREAM_END:
            // The member is whole; what follows is the next member.
            complete_ = true;
            inflateReset(&stream_);
            break;
        case Z_MEM_ERROR: step.damage = stream_damage::needs_memory; break;
        case Z_DATA_ERROR:
            step.damage = is_check(stream_.msg) ? stream_damage::failed_checksum : stream_damage::damaged;
            break;
        default: step.damage = stream_damage::damaged; break;
        }
        return step;
    }
    bool complete() const override { return complete_; }

private:
    // The member's trailer disagrees with its bytes: their CRC-32 or their length.
    static bool is_check(const char* message) {
        return message != nullptr && (std::strcmp(message, "incorrect data check") == 0 ||
                                      std::strcmp(message, "incorrect length check") == 0);
    }

    z_stream stream_{};
    bool ready_ = false;
    bool complete_ = false;
};

#endif

// xz through liblzma, every stream of the file (and the padding between them) in turn.
class xz_decoder final : public stream_decoder {
public:
    explicit xz_decoder(xz_threading xz) {
        lzma_ret made = LZMA_OK;
        if (xz.threads > 1) {
            lzma_mt settings{};
            settings.flags = LZMA_CONCATENATED;
            settings.threads = xz.threads;
            // No time limit: a step waits for the threads rather than give back nothing.
            settings.timeout = 0;
            settings.memlimit_threading = xz.thread_memory;
            settings.memlimit_stop = UINT64_MAX;
            made = lzma_stream_decoder_mt(&stream_, &settings);
        } else {
            made = lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED);
        }
        ready_ = made == LZMA_OK;
    }
    ~xz_decoder() override { lzma_end(&stream_); }
    xz_decoder(const xz_decoder&) = delete;
    xz_decoder& operator=(const xz_decoder&) = delete;

    decode_step decode(std::span<const std::byte> in, std::span<std::byte> out, bool input_ended) override {
        if (!ready_) return {0, 0, stream_damage::needs_memory};
        // Past the end of the last stream there is nothing more to ask for.
        if (complete_) return {0, 0, in.empty() ? stream_damage::none : stream_damage::damaged};
        stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
        stream_.avail_in = in.size();
        stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
        stream_.avail_out = out.size();
        // Whether the last stream is whole shows only once the decoder is told the input has ended.
        lzma_ret result = lzma_code(&stream_, input_ended ? LZMA_FINISH : LZMA_RUN);
        decode_step step{in.size() - stream_.avail_in, out.size() - stream_.avail_out};
        switch (result) {
        case LZMA_OK:
        case LZMA_BUF_ERROR: break;
        case LZMA_STREAM_END: complete_ = true; break;
        case LZMA_MEM_ERROR:
        case LZMA_MEMLIMIT_ERROR: step.damage = stream_damage::needs_memory; break;
        case LZMA_OPTIONS_ERROR: step.damage = stream_damage::unreadable_options; break;
        default: step.damage = stream_damage::damaged; break;
        }
        return step;
    }
    bool complete() const override { return complete_; }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool ready_ = false;
    bool complete_ = false;
};

// zstd through libzstd, which goes from one frame to the next itself.
class zstd_decoder final : public stream_decoder {
public:
    zstd_decoder() : context_(ZSTD_createDCtx()) {}
    ~zstd_decoder() override { ZSTD_freeDCtx(context_); }
    zstd_decoder(const zstd_decoder&) = delete;
    zstd_decoder& operator=(const zstd_decoder&) = delete;

    decode_step decode(std::span<const std::byte> in, std::span<std::byte> out, bool /*input_ended*/) override {
        if (context_ == nullptr) return {0, 0, stream_damage::needs_memory};
        ZSTD_inBuffer from{in.data(), in.size(), 0};
        ZSTD_outBuffer to{out.data(), out.size(), 0};
        std::size_t result = ZSTD_decompressStream(context_, &to, &from);
        decode_step step{from.pos, to.pos};
        if (ZSTD_isError(result)) {
            step.damage = damage_of(ZSTD_getErrorCode(result));
            return step;
        }
        // 0: a frame is decoded and all of it given out. A step that does nothing between two
        // frames may ask for the next frame's header; the last frame stays whole.
        if (step.consumed != 0 || step.produced != 0 || result == 0) complete_ = result == 0;
        return step;
    }
    bool complete() const override { return complete_; }

private:
    static stream_damage damage_of(ZSTD_ErrorCode code) {
        switch (code) {
        case ZSTD_error_checksum_wrong: return stream_damage::failed_checksum;
        case ZSTD_error_memory_allocation: return stream_damage::needs_memory;
        case ZSTD_error_frameParameter_windowTooLarge:
        case ZSTD_error_frameParameter_unsupported:
        case ZSTD_error_version_unsupported: return stream_damage::unreadable_options;
        default: return stream_damage::damaged;
        }
    }

    ZSTD_DCtx* context_;
    bool complete_ = false;
};

// bzip2 through libbz2, a decoder made anew for each stream of the file.
class bzip2_decoder final : public stream_decoder {
public:
    bzip2_decoder() { start(); }
    ~bzip2_decoder() override {
        if (started_) BZ2_bzDecompressEnd(&stream_);
    }
    bzip2_decoder(const bzip2_decoder&) = delete;
    bzip2_decoder& operator=(const bzip2_decoder&) = delete;

    decode_step decode(std::span<const std::byte> in, std::span<std::byte> out, bool /*input_ended*/) override {
        if (!started_) {
            // After a stream's end only the bytes of another stream start the next decoder.
            if (in.empty()) return {};
            if (!start()) return {0, 0, stream_damage::needs_memory};
        }
        auto in_size = static_cast<unsigned>(step_size(in.size()));
        auto out_size = static_cast<unsigned>(step_size(out.size()));
        // libbz2 reads through a pointer to non-const bytes but never writes there.
        stream_.next_in = reinterpret_cast<char*>(const_cast<std::byte*>(in.data()));
        stream_.avail_in = in_size;
        stream_.next_out = reinterpret_cast<char*>(out.data());
        stream_.avail_out = out_size;
        int result = BZ2_bzDecompress(&stream_);
        decode_step step{in_size - stream_.avail_in, out_size - stream_.avail_out};
        if (step.consumed != 0 || step.produced != 0) complete_ = false;
        switch (result) {
        case BZ_OK: break;
        case BZ_STREAM_END:
            complete_ = true;
            BZ2_bzDecompressEnd(&stream_);
            started_ = false;
            break;
        case BZ_MEM_ERROR: step.damage = stream_damage::needs_memory; break;
        default: step.damage = stream_damage::damaged; break;
        }
        return step;
    }
    bool complete() const override { return complete_; }

private:
    bool start() {
        stream_ = bz_stream{};
        started_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
        return started_;
    }

    bz_stream stream_{};
    bool started_ = false;
    bool complete_ = false;
};

}  // namespace

std::unique_ptr<stream_decoder> make_decoder(log_format format, xz_threading xz) {
    switch (format) {
    case log_format::gzip: return std::make_unique<gzip_decoder>();
    case log_format::xz: return std::make_unique<xz_decoder>(xz);
    case log_format::zstd: return std::make_unique<zstd_decoder>();
    case log_format::bzip2: return std::make_unique<bzip2_decoder>();
    case log_format::plain: break;
    }
    return nullptr;
}

}  // namespace tovik::textio
