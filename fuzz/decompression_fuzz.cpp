// SPDX-License-Identifier: MIT
// The decompressing source on damaged streams of every format. A payload is compressed (in one
// stream, or in two one after the other), then bytes of the file are changed and it may be cut
// short; or the payload itself is taken as a file of the format, after its magic number. Read
// through the source in requests of awkward sizes, the file must give: the payload exactly where
// nothing was changed or cut; bytes that start the payload where it was only cut; the payload
// exactly wherever a changed file still reads whole (every stream carries a checksum); and, for any
// file, the same outcome as a read of the whole file in one piece: both whole with the same bytes,
// or both failed, the bytes of one starting the other's. A failure is a refused read whose reason
// names the format.
//
// Input: a byte of options (bits 0 and 1: the format; bit 2: the payload is the file; bits 3 to
// 5: the sizes of the reads and requests; bit 6: xz on three threads; bit 7: two streams), a byte
// whose low three bits give how many bytes are changed and whose bit 3 cuts the file, three bytes
// for each change (its place, two bytes, and what it is changed by), two bytes placing the cut,
// then the payload.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/compressors.h"
#include "textio/compressed/decompressing_source.h"
#include "textio/compressed/log_format.h"

namespace {

using tovik::platform::failure;
using tovik::platform::transfer_result;
using namespace tovik::textio;

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "decompression: %s\n", what);
    std::abort();
}

struct shape {
    std::size_t raw_piece;
    std::size_t raw_request_size;
    std::size_t request_size;
};
constexpr shape shapes[] = {{1, 1, 1},      {1, 16, 7},      {3, 64, 4096},       {13, 512, 1},
                            {100, 100, 65}, {4096, 4096, 3}, {65536, 65536, 511}, {7, 7, 65536}};
constexpr shape whole_file = {1u << 20, 1u << 20, 1u << 20};

class pieces_source final : public compressed_input {
public:
    pieces_source(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
    transfer_result read(std::span<std::byte> into) override {
        std::size_t count = std::min<std::size_t>({piece_, bytes_.size(), into.size()});
        if (count == 0) return {0, failure::none};
        std::memcpy(into.data(), bytes_.data(), count);
        bytes_.remove_prefix(count);
        return {count, failure::none};
    }

private:
    std::string_view bytes_;
    std::size_t piece_;
};

struct outcome {
    std::string bytes;
    bool whole = false;
};

outcome read_file(log_format format, std::string_view file, shape how, unsigned xz_threads, bool never_wait) {
    std::size_t first = std::min(file.size(), format_magic_size);
    pieces_source lower(file.substr(first), how.raw_piece);
    decompressing_source source(lower, how.raw_request_size, format, how.request_size,
                                std::as_bytes(std::span(file.substr(0, first))), {xz_threads, 64u << 20});
    if (never_wait) source.reads_never_wait();
    std::vector<std::byte> own(how.request_size);
    outcome got;
    for (;;) {
        transfer_result result = source.next_request(own);
        if (result.error != failure::none) {
            if (result.error != failure::refused || source.damage() == stream_damage::none) fault("not a damage");
            std::string prefix = "the " + std::string(format_name(format)) + " data ";
            if (!std::string_view(result.why).starts_with(prefix)) fault("a reason without the format");
            return got;
        }
        if (result.count == 0) {
            got.whole = true;
            return got;
        }
        if (result.count > how.request_size) fault("a request's size");
        got.bytes.append(reinterpret_cast<const char*>(own.data()), result.count);
    }
}

bool starts(const std::string& longer, const std::string& shorter) { return longer.starts_with(shorter); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const log_format formats[] = {log_format::gzip, log_format::xz, log_format::zstd, log_format::bzip2};
    log_format format = formats[data[0] & 3];
    bool payload_is_file = (data[0] & 4) != 0;
    shape how = shapes[(data[0] >> 3) & 7];
    unsigned xz_threads = (data[0] & 0x40) != 0 ? 3 : 1;
    bool two_streams = (data[0] & 0x80) != 0;
    std::size_t changes = data[1] & 7;
    bool cut = (data[1] & 8) != 0;
    std::size_t header = 2 + 3 * changes + 2;
    if (size < header) return 0;
    std::string payload(reinterpret_cast<const char*>(data + header), size - header);

    std::string file;
    if (payload_is_file) {
        using namespace std::string_view_literals;
        const std::string_view magic[] = {"\x1F\x8B\x08"sv, "\xFD\x37\x7A\x58\x5A\x00"sv, "\x28\xB5\x2F\xFD"sv,
                                          "BZh91AY&SY"sv};
        file = std::string(magic[data[0] & 3]) + payload;
    } else {
        tovik::testing::compression settings{.level = 1};
        std::size_t half = two_streams ? payload.size() / 2 : payload.size();
        file = tovik::testing::compressed(format, std::string_view(payload).substr(0, half), settings);
        if (two_streams) file += tovik::testing::compressed(format, std::string_view(payload).substr(half), settings);
    }
    bool changed = false;
    for (std::size_t index = 0; index < changes && !file.empty(); ++index) {
        const std::uint8_t* change = data + 2 + 3 * index;
        std::size_t place = (change[0] | static_cast<std::size_t>(change[1]) << 8) % file.size();
        auto by = static_cast<char>(change[2] == 0 ? 1 : change[2]);
        file[place] = static_cast<char>(file[place] ^ by);
        changed = true;
    }
    bool was_cut = false;
    if (cut) {
        const std::uint8_t* at = data + 2 + 3 * changes;
        std::size_t place = (at[0] | static_cast<std::size_t>(at[1]) << 8) % (file.size() + 1);
        was_cut = place < file.size();
        file.resize(place);
    }

    outcome in_one_piece = read_file(format, file, whole_file, 1, false);
    auto same_as_in_one_piece = [&](const outcome& got) {
        if (got.whole != in_one_piece.whole) fault("the sizes of the reads changed whether the file is whole");
        if (got.whole && got.bytes != in_one_piece.bytes) fault("the sizes of the reads changed the bytes");
        if (!starts(got.bytes, in_one_piece.bytes) && !starts(in_one_piece.bytes, got.bytes))
            fault("the sizes of the reads changed the bytes before a failure");
    };
    // In pieces, handed out as they come, and fed to the decoder as soon as it takes them.
    outcome got = read_file(format, file, how, xz_threads, false);
    same_as_in_one_piece(got);
    same_as_in_one_piece(read_file(format, file, how, xz_threads, true));
    if (!payload_is_file) {
        if (!changed && !was_cut && (!got.whole || got.bytes != payload))
            fault("a whole file did not give the payload");
        if (!changed && !starts(payload, got.bytes)) fault("a cut file gave bytes that are not the payload's");
        if (changed && got.whole && !was_cut && got.bytes != payload) fault("a changed file read whole, differently");
    }
    return 0;
}
