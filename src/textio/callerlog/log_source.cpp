// SPDX-License-Identifier: MIT
#include "textio/callerlog/log_source.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "textio/callerlog/read_ahead.h"

namespace tovik::textio {

// Hands a log's bytes to its reader one request at a time, as they stand in the file or
// decompressed. The first request settles which: the leading bytes tell the format, and a plain
// log is then read front to back or, where a plan for it can be had, ahead. Bytes taken from the
// handle to learn the format are held and handed out before anything later. Keys and line ends may
// arrive before that first request, so they are kept and passed on once reading ahead is chosen.
log_source::log_source(platform::system_services& system, platform::handle file, std::size_t request_size,
                       platform::read_latency latency, std::optional<unsigned> workers, const block_scanner& blocks)
    : system_(system),
      file_(file),
      request_size_(request_size),
      latency_(latency),
      workers_(workers),
      blocks_(blocks),
      plain_(system, file, request_size),
      input_(system, file) {}

log_source::~log_source() = default;

// The order of the tests is the order of the bytes in the file: held first bytes, then the end or
// failure that met them, then new requests. The held result is given once, and later calls read
// on.
platform::transfer_result log_source::next_request(std::span<std::byte> own, request_bytes& into) {
    if (!chosen_) return choose(own, into);
    if (first_given_ < first_.size()) return give_first(own, into);
    if (after_first_) {
        platform::transfer_result met = *after_first_;
        after_first_.reset();
        return met;
    }
    if (decompressing_) return decompressed(own, into);
    return current_->next_request(own, into);
}

platform::transfer_result log_source::choose(std::span<std::byte> own, request_bytes& into) {
    chosen_ = true;
    current_ = &plain_;
    std::optional<read_ahead_plan> plan;
    // Only a file whose reads are immediate is considered for reading at places; without a plan,
    // the format is learned from ordinary front-to-back requests below.
    if (latency_ == platform::read_latency::immediate) plan = plan_read_ahead(system_, file_, workers_);
    if (plan) {
        // A file that may be read ahead is read at places: its first bytes at its start, which
        // leaves the handle where it stands, so that whichever source is chosen reads from there.
        std::array<std::byte, format_magic_size> first{};
        std::size_t count = 0;
        while (count < first.size()) {
            platform::transfer_result got = system_.read_at(file_, count, std::span(first).subspan(count));
            if (got.error != platform::failure::none) {
                // Nothing has been taken from the handle yet, so the next request can make the
                // whole choice again from the file's first byte.
                chosen_ = false;
                return got;
            }
            if (got.count == 0) break;
            count += std::min(got.count, first.size() - count);
        }
        format_ = format_of(std::span(first).first(count));
        if (format_ != log_format::plain) {
            start_decompressing({});
            return decompressed(own, into);
        }
        // The reads ahead are made only for a plain log; where they cannot be had, it is read
        // front to back.
        if ((ahead_ = make_read_ahead(system_, file_, request_size_, *plan, blocks_))) {
            current_ = ahead_.get();
            // The scan under way heard of its key before the choice.
            current_->counts_for(key_, ends_);
        }
        return current_->next_request(own, into);
    }
    request_bytes got_bytes;
    platform::transfer_result got{};
    std::size_t reads = 0;
    for (;;) {
        got = plain_.next_request(own, got_bytes);
        if (got.error != platform::failure::none || got.count == 0) {
            if (reads == 0) return got;
            // Bytes came before this end or failure, so it is held back until they have been
            // handed out.
            after_first_ = got;
            break;
        }
        ++reads;
        const std::byte* bytes = reinterpret_cast<const std::byte*>(got_bytes.data) + got_bytes.begin;
        first_.insert(first_.end(), bytes, bytes + got.count);
        if (!more_bytes_may_tell(first_)) break;
    }
    format_ = format_of(first_);
    if (format_ != log_format::plain) {
        // The decompressor takes the first bytes; the end or failure that met them comes again
        // from the file when it reads on.
        start_decompressing(first_);
        first_.clear();
        after_first_.reset();
        return decompressed(own, into);
    }
    if (reads == 1) {
        // The bytes stand where the one read put them.
        first_.clear();
        into = got_bytes;
        return {got_bytes.end - got_bytes.begin, platform::failure::none};
    }
    return give_first(own, into);
}

// The decompressor reads on from where the handle stands, so bytes already taken from it must be
// passed in; after reads at places there are none.
void log_source::start_decompressing(std::span<const std::byte> already_read) {
    xz_threading xz = xz_threading_for(system_.usable_processors());
    decompressing_ =
        std::make_unique<decompressing_source>(input_, request_size_, format_, request_size_, already_read, xz);
    if (latency_ == platform::read_latency::immediate) decompressing_->reads_never_wait();
}

platform::transfer_result log_source::decompressed(std::span<std::byte> own, request_bytes& into) {
    platform::transfer_result got = decompressing_->next_request(own.subspan(request_room_before, request_size_));
    // On a failure or at the end, into is left as it was, so the result must be tested before into
    // is used.
    if (got.error == platform::failure::none && got.count != 0) into = in_own_buffer(own, got.count);
    return got;
}

// No more than request_size_ bytes go out per call: with a request size of 1 and 3 bytes held,
// three calls give one byte each. Emptying first_ after the last of them lets next_request move
// on.
platform::transfer_result log_source::give_first(std::span<std::byte> own, request_bytes& into) {
    std::size_t count = std::min(first_.size() - first_given_, request_size_);
    std::memcpy(own.data() + request_room_before, first_.data() + first_given_, count);
    first_given_ += count;
    if (first_given_ == first_.size()) {
        first_given_ = 0;
        first_.clear();
        first_.shrink_to_fit();
    }
    into = in_own_buffer(own, count);
    return {count, platform::failure::none};
}

const counted_ahead* log_source::count_at_or_after(std::size_t position) {
    return current_ != nullptr ? current_->count_at_or_after(position) : nullptr;
}

// Before the first request there is no current source, so the values are only kept here.
void log_source::counts_for(std::string_view key, line_ends ends) {
    key_ = key;
    ends_ = ends;
    if (current_ != nullptr) current_->counts_for(key, ends);
}

void log_source::count_used() {
    if (current_ != nullptr) current_->count_used();
}

void log_source::line_matched() {
    if (current_ != nullptr) current_->line_matched();
}

platform::transfer_result log_source::check_to_end() {
    return decompressing_ ? decompressing_->check_to_end() : platform::transfer_result{};
}

}  // namespace tovik::textio
