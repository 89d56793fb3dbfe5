// SPDX-License-Identifier: MIT
#include "textio/compressed/decompressing_source.h"

#include <algorithm>
#include <cstring>

#include "textio/compressed/stream_decoders.h"

namespace tovik::textio {
namespace {

// Writes text into the room left, cutting it where the room ends.
class text_into {
public:
    explicit text_into(std::span<char> room) : room_(room) {}
    text_into& text(std::string_view text) {
        // length_ never passes the room's size, so the subtraction cannot wrap; once the room is
        // full, further text adds nothing.
        std::size_t count = std::min(text.size(), room_.size() - length_);
        std::memcpy(room_.data() + length_, text.data(), count);
        length_ += count;
        return *this;
    }
    // The number with a comma between each group of three digits: 1,234,567.
    text_into& number(std::uint64_t value) {
        // Built from the last digit forward and then reversed. The largest 64-bit value takes 20
        // digits and 6 commas, so 32 places are enough.
        std::array<char, 32> digits{};
        std::size_t count = 0;
        do {
            // count includes the commas, so they fall at places 3, 7, 11 and so on: 1234567 is
            // stored as 765,432,1 and reversed. A comma is written only when another digit
            // follows, so none ends up in front.
            if (count % 4 == 3) digits[count++] = ',';
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        std::reverse(digits.begin(), digits.begin() + static_cast<std::ptrdiff_t>(count));
        return text(std::string_view(digits.data(), count));
    }
    std::string_view written() const { return {room_.data(), length_}; }

private:
    std::span<char> room_;
    std::size_t length_ = 0;
};

}  // namespace

xz_threading xz_threading_for(unsigned processors) {
    constexpr unsigned most_threads = 8;
    constexpr std::uint64_t memory_per_thread = std::uint64_t{64} << 20;
    // A processor count of 0 is taken as 1. 4 processors give 4 threads and 256 MiB in all; 16
    // give 8 threads and 512 MiB.
    unsigned threads = std::clamp(processors, 1u, most_threads);
    return {threads, threads * memory_per_thread};
}

// The result is a view of into, so it holds only as long as that room does and is cut where the
// room ends.
std::string_view damage_reason(log_format format, stream_damage damage, std::uint64_t compressed_bytes,
                               std::span<char> into) {
    text_into line(into);
    line.text("the ").text(format_name(format)).text(" data ");
    switch (damage) {
    case stream_damage::none:
    case stream_damage::damaged: line.text("is damaged after "); break;
    case stream_damage::cut_short: line.text("is cut short after "); break;
    case stream_damage::failed_checksum: line.text("fails its checksum after "); break;
    case stream_damage::needs_memory: return line.text("needs more memory than the system gives").written();
    case stream_damage::unreadable_options: line.text("uses settings that cannot be read, after "); break;
    }
    return line.number(compressed_bytes).text(compressed_bytes == 1 ? " byte" : " bytes").written();
}

decompressing_source::decompressing_source(compressed_input& lower, std::size_t raw_request_size, log_format format,
                                           std::size_t request_size, std::span<const std::byte> already_read,
                                           xz_threading xz)
    : lower_(lower),
      raw_request_size_(raw_request_size),
      format_(format),
      request_size_(request_size),
      decoder_(make_decoder(format, xz)),
      raw_(std::max(raw_request_size, already_read.size())) {
    std::copy(already_read.begin(), already_read.end(), raw_.begin());
    input_ = std::span<const std::byte>(raw_).first(already_read.size());
}

// Defined here, where stream_decoder is a complete type, as the unique_ptr needs to delete it; the
// header only declares it.
decompressing_source::~decompressing_source() = default;

platform::transfer_result decompressing_source::stop_for(stream_damage damage) {
    damage_ = damage;
    stopped_ = true;
    // The reason is a view of why_ and counts taken_, so a step's consumed bytes must be added
    // before this is called.
    stopped_with_ = {0, platform::failure::refused, 0, damage_reason(format_, damage, taken_, why_)};
    return stopped_with_;
}

// The file's next request as the decoder's input; false, the source stopped, where it failed.
bool decompressing_source::read_raw() {
    // This overwrites raw_, so it may be called only once input_ is empty.
    platform::transfer_result got = lower_.read(std::span(raw_).first(raw_request_size_));
    if (got.error != platform::failure::none) {
        stopped_ = true;
        stopped_with_ = got;
        return false;
    }
    if (got.count == 0) {
        // The end of the file does not stop the source yet: the decoder may still hold bytes, or
        // need to be told of the end to finish.
        raw_ended_ = true;
    } else {
        input_ = std::span<const std::byte>(raw_).first(std::min(got.count, raw_request_size_));
    }
    return true;
}

platform::transfer_result decompressing_source::next_request(std::span<std::byte> into) {
    if (stopped_) return stopped_with_;
    std::span<std::byte> out = into.first(request_size_);
    std::size_t produced = 0;
    while (produced < out.size()) {
        // From a file whose reads never wait, the decoder has bytes whenever it has taken the last:
        // a threaded decoder starts on the blocks that follow while it hands out the one before.
        if (!reads_may_wait_ && input_.empty() && !raw_ended_ && !read_raw()) break;
        decode_step step = decoder_->decode(input_, out.subspan(produced), raw_ended_);
        input_ = input_.subspan(step.consumed);
        // Counted before the damage is looked at, so that the reason includes this step's bytes.
        taken_ += step.consumed;
        produced += step.produced;
        if (step.damage != stream_damage::none) {
            // The failure is kept, not returned, where bytes were produced: with 100 bytes out
            // before the damage, this request gives 100 and the next one the failure.
            static_cast<void>(stop_for(step.damage));
            break;
        }
        if (step.consumed != 0 || step.produced != 0) continue;
        // A decoder that takes none of the bytes it is given can never go on.
        if (!input_.empty()) {
            static_cast<void>(stop_for(stream_damage::damaged));
            break;
        }
        if (raw_ended_) {
            if (!decoder_->complete()) {
                static_cast<void>(stop_for(stream_damage::cut_short));
            } else {
                stopped_ = true;
                stopped_with_ = {0, platform::failure::none};
            }
            break;
        }
        // What has decompressed goes out before a read that may wait (a pipe).
        if (produced != 0 && reads_may_wait_) break;
        if (!read_raw()) break;
    }
    // With nothing produced, every break above has set stopped_with_ first.
    if (produced == 0) return stopped_with_;
    return {produced, platform::failure::none};
}

platform::transfer_result decompressing_source::check_to_end() {
    // next_request fills up to request_size_ bytes, so the scratch room must be at least that
    // large.
    std::vector<std::byte> scratch(request_size_);
    for (;;) {
        platform::transfer_result got = next_request(scratch);
        if (got.error != platform::failure::none || got.count == 0) return got;
    }
}

}  // namespace tovik::textio
