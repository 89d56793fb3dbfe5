// SPDX-License-Identifier: MIT
#pragma once
// The source of a log that is not a character device. Its first request reads the log's first
// bytes, which say whether it is compressed: a compressed log is read decompressed, front to
// back; a plain one through the reads ahead where they are had, else front to back. The name of
// the log plays no part.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/system_services.h"
#include "textio/callerlog/request_source.h"
#include "textio/callerlog/sequential_source.h"
#include "textio/compressed/decompressing_source.h"
#include "textio/compressed/log_format.h"
#include "textio/lines/line_blocks.h"

namespace tovik::textio {

class log_source final : public request_source {
public:
    /// Reads the handle from where it stands in requests of request_size bytes; latency says
    /// whether its reads may keep the run waiting. A file whose reads never wait is read ahead
    /// with the workers given (nothing: the machine's number for its size) where it is plain.
    log_source(platform::system_services& system, platform::handle file, std::size_t request_size,
               platform::read_latency latency, std::optional<unsigned> workers, const block_scanner& blocks);
    ~log_source() override;
    log_source(const log_source&) = delete;
    log_source& operator=(const log_source&) = delete;

    /// The first request reads until the format is known: at least format_magic_size bytes, the
    /// end, or bytes that no compressed format starts with. A failure before any byte is given as
    /// it is; one after the first bytes follows them.
    platform::transfer_result next_request(std::span<std::byte> own, request_bytes& into) override;
    const counted_ahead* count_at_or_after(std::size_t position) override;
    void counts_for(std::string_view key, line_ends ends) override;
    void count_used() override;
    void line_matched() override;
    platform::transfer_result check_to_end() override;
    bool checks_to_end() const override { return decompressing_ != nullptr; }

    /// The format of the log, once its first request is made (plain before).
    log_format format() const { return format_; }

private:
    // The file's bytes as the decompressor reads them: on from where the handle stands.
    class file_input final : public compressed_input {
    public:
        file_input(platform::system_services& system, platform::handle file) : system_(system), file_(file) {}
        platform::transfer_result read(std::span<std::byte> into) override { return system_.read(file_, into); }

    private:
        platform::system_services& system_;
        platform::handle file_;
    };

    platform::transfer_result choose(std::span<std::byte> own, request_bytes& into);
    bool choose_by_place();
    void start_decompressing(std::span<const std::byte> already_read);
    platform::transfer_result decompressed(std::span<std::byte> own, request_bytes& into);
    platform::transfer_result give_first(std::span<std::byte> own, request_bytes& into);

    platform::system_services& system_;
    platform::handle file_;
    std::size_t request_size_;
    platform::read_latency latency_;
    std::optional<unsigned> workers_;
    const block_scanner& blocks_;
    sequential_source plain_;
    file_input input_;
    std::unique_ptr<request_source> ahead_;
    std::unique_ptr<decompressing_source> decompressing_;
    request_source* current_ = nullptr;  ///< plain_ or ahead_, once chosen, where not decompressing
    bool chosen_ = false;
    log_format format_ = log_format::plain;
    std::vector<std::byte> first_;  ///< first bytes read, still to be handed on
    std::size_t first_given_ = 0;
    std::optional<platform::transfer_result> after_first_;  ///< the end or failure that met them
    std::string_view key_;                                  ///< of the scan under way, as the reader keeps it
    line_ends ends_ = line_ends::carriage_return;           ///< as the reader knows them
};

}  // namespace tovik::textio
