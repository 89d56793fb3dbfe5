// SPDX-License-Identifier: MIT
#pragma once
// Transfers and waits: the bytes read and written through an open handle, and the pauses. Every
// wait is cut short by a stop of the run and acts on a Ctrl-Z or a continuation meanwhile.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/handle.h"

namespace tovik::platform {

enum class seek_origin { start, end };

/// Bytes moved by a read or write; a failure means nothing more can be said of the request.
struct [[nodiscard]] transfer_result {
    std::size_t count = 0;
    failure error = failure::none;
    int reason = 0;  ///< the errno behind the failure, as in call_result
    /// The program's own reason for a failure where the system gave none (reason 0), as a source of
    /// bytes that is no system's call words it (a compressed log's damage); the text is kept by
    /// that source, for as long as the source lives.
    std::string_view why = {};
};

struct [[nodiscard]] seek_result {
    std::int64_t position = 0;
    failure error = failure::none;
    int reason = 0;  ///< the errno behind the failure, as in call_result
    /// The program's own reason for a failure where the system gave none (reason 0), as a source of
    /// bytes that is no system's call words it (a compressed log's damage); the text is kept by
    /// that source, for as long as the source lives.
    std::string_view why = {};
};

class transfer_services {
public:
    /// Reads at most into.size() bytes (0: the end; a serial line's 0: a second without a byte);
    /// a read that waits gives interrupted at a stop and lets a Ctrl-Z stop the process meanwhile.
    virtual transfer_result read(handle h, std::span<std::byte> into) = 0;
    /// Reads a regular file from the offset on, leaving h's position alone; safe on any thread.
    virtual transfer_result read_at(handle h, std::uint64_t offset, std::span<std::byte> into) = 0;
    /// Writes in one request, waiting for room where h has none now (a pipe takes a part; never long
    /// once a stop is asked or the process is about to stop); a count short of the size is what the
    /// system took; interrupted at a stop; broken_pipe when the reader has gone.
    virtual transfer_result write(handle h, std::span<const std::byte> from) = 0;
    /// Moves h's position to the offset from the start or the end.
    virtual seek_result seek(handle h, std::int64_t offset, seek_origin origin) = 0;
    /// Waits the time; returns early when the run is asked to stop.
    virtual void pause_milliseconds(int milliseconds) = 0;

protected:
    ~transfer_services() = default;
};

}  // namespace tovik::platform
