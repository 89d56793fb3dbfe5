// SPDX-License-Identifier: MIT
#include "support/compressors.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <vector>

namespace tovik::testing {
namespace {

// Compresses in a single deflate call, which works because the output is sized for the worst case
// beforehand.
std::string gzip_of(std::string_view bytes, int level) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Asked after initialisation, since the bound depends on the stream's settings.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Checked after deflateEnd so that throwing does not leak the stream's state.
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

std::string xz_of(std::string_view bytes, int level, std::size_t block_size) {
    lzma_stream stream = LZMA_STREAM_INIT;
    // Zeroed because liblzma reads the fields left unset here: no flags, no timeout, and no filter
    // chain, so the preset applies.
    lzma_mt settings{};
    settings.threads = 1;
    settings.block_size = block_size;
    settings.preset = static_cast<std::uint32_t>(level);
    settings.check = LZMA_CHECK_CRC64;
    // Size 0 takes the plain encoder, which writes one block. Otherwise the multithreaded encoder
    // splits the input, even with one thread: 1000 bytes at a block size of 400 become blocks of
    // 400, 400 and 200.
    lzma_ret made = block_size == 0 ? lzma_easy_encoder(&stream, settings.preset, LZMA_CHECK_CRC64)
                                    : lzma_stream_encoder_mt(&stream, &settings);
    if (made != LZMA_OK) throw std::runtime_error("lzma encoder");
    std::string out(lzma_stream_buffer_bound(bytes.size()) + 1024, '\0');
    stream.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    stream.avail_in = bytes.size();
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream.avail_out = out.size();
    // LZMA_OK means more work remains. The loop leaves on LZMA_STREAM_END or on an error,
    // including output space running out.
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK) result = lzma_code(&stream, LZMA_FINISH);
    out.resize(static_cast<std::size_t>(stream.total_out));
    lzma_end(&stream);
    if (result != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
    return out;
}

std::string zstd_of(std::string_view bytes, int level, bool checksum) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    // Writes one whole frame; the returned size doubles as an error code, so it must pass
    // ZSTD_isError before it is used as a length.
    std::size_t size = ZSTD_compress2(context, out.data(), out.size(), bytes.data(), bytes.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(size)) throw std::runtime_error("ZSTD_compress2");
    out.resize(size);
    return out;
}

std::string bzip2_of(std::string_view bytes, int level) {
    // Incompressible input grows a little under bzip2: 1000 bytes get 1000 + 10 + 1024 = 2034
    // bytes of room.
    std::string out(bytes.size() + bytes.size() / 100 + 1024, '\0');
    // Holds the capacity going in and the compressed length coming out.
    auto size = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(bytes.data()),
                                 static_cast<unsigned>(bytes.size()), level, 0, 0) != BZ_OK)
        throw std::runtime_error("BZ2_bzBuffToBuffCompress");
    out.resize(size);
    return out;
}

}  // namespace

std::string compressed(textio::log_format format, std::string_view bytes, compression settings) {
    switch (format) {
    case textio::log_format::gzip: return gzip_of(bytes, settings.level);
    case textio::log_format::xz: return xz_of(bytes, settings.level, settings.xz_block_size);
    case textio::log_format::zstd: return zstd_of(bytes, settings.level, settings.zstd_checksum);
    // bzip2 accepts levels 1 to 9, so a level of 0, which gzip and xz allow, is raised to 1.
    case textio::log_format::bzip2: return bzip2_of(bytes, settings.level < 1 ? 1 : settings.level);
    // Plain bytes leave the switch and are returned as an unchanged copy.
    case textio::log_format::plain: break;
    }
    return std::string(bytes);
}

}  // namespace tovik::testing
