// SPDX-License-Identifier: MIT
#pragma once
// One decompressor for each compressed format, behind one interface: bytes in, bytes out, a
// stream's end taken as the start of the next one.

#include <cstddef>
#include <memory>
#include <span>

#include "textio/compressed/decompressing_source.h"
#include "textio/compressed/log_format.h"

namespace tovik::textio {

/// What one step of a decoder took and gave, and the damage it met (none: it goes on).
struct decode_step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    stream_damage damage = stream_damage::none;
};

class stream_decoder {
public:
    virtual ~stream_decoder() = default;
    /// Decodes what it can of in into out (which is not empty). input_ended says that no bytes
    /// follow in, so that a decoder that holds bytes back may give them now. A step that neither
    /// takes nor gives a byte wants more input, or, once the input has ended, has no more to give.
    virtual decode_step decode(std::span<const std::byte> in, std::span<std::byte> out, bool input_ended) = 0;
    /// Whether the bytes taken so far end where a stream (member, frame) ends.
    virtual bool complete() const = 0;
};

/// The decoder of a compressed format (not plain).
std::unique_ptr<stream_decoder> make_decoder(log_format format, xz_threading xz);

}  // namespace tovik::textio
