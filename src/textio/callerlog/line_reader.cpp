// SPDX-License-Identifier: MIT
#include "textio/callerlog/line_reader.h"

#include <algorithm>
#include <cstring>

#include "errors/failure_mapping.h"
#include "errors/own_reasons.h"
#include "errors/run_error.h"
#include "textio/callerlog/find_text.h"
#include "textio/callerlog/line_bytes.h"

namespace tovik::textio {
namespace {

using namespace line_bytes;

constexpr std::size_t room_before = request_room_before;
constexpr std::size_t room_after = request_room_after;

// A key with a byte that the line rules judge (a line end, a NUL, a Ctrl-Z) can stand in a line
// that differs from the bytes in the buffer; lines are then gathered one by one.
bool key_can_be_probed(std::string_view key) {
    if (key.empty()) return false;
    return std::none_of(key.begin(), key.end(), [](char byte) {
        line_step_result step = line_step(static_cast<unsigned char>(byte), line_state::plain, ctrl_z_role::ends_file);
        return step.role != byte_role::data || step.next != line_state::plain;
    });
}

// Whether two keys are the same: asked at every scan, and a scan may read only one line.
bool same_key(std::string_view kept, std::string_view key) {
    if (kept.size() != key.size()) return false;
    if (key.size() == sizeof(std::uint64_t)) {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        std::memcpy(&first, kept.data(), sizeof first);
        std::memcpy(&second, key.data(), sizeof second);
        return first == second;
    }
    return kept == key;
}

// Counted lines are not gathered, so each must surely fit in string space: a line of at most n
// bytes never asks more of it, at any of its joins, than a join of n bytes onto n - 1.
bool counted_lines_fit(const string_space& strings) {
    try {
        strings.check_join(longest_counted_line - 1, longest_counted_line);
        return true;
    } catch (const RunError&) {
        return false;
    }
}

// The joins of a line gathered in pieces of 255 bytes, each checked as it would be made; they
// are settled before every further request, so that a line that does not fit fails before it.
class piece_joins {
public:
    explicit piece_joins(const string_space& strings) : strings_(strings) {}

    void settle(std::size_t length) {
        for (; length - joined_ >= line_piece_size; joined_ += line_piece_size)
            strings_.check_join(joined_, joined_ + line_piece_size);
    }

    void finish(std::size_t length) {
        settle(length);
        if (length > joined_) strings_.check_join(joined_, length);
    }

private:
    const string_space& strings_;
    std::size_t joined_ = 0;
};

}  // namespace

line_reader::line_reader(text_files& files, open_file& entry, read_observer& observer, const block_scanner& blocks,
                         const read_ahead_settings* ahead, request_source* source)
    : files_(files),
      entry_(entry),
      observer_(observer),
      blocks_(blocks),
      ctrl_z_(entry.character_device ? ctrl_z_role::data : ctrl_z_role::ends_file),
      ahead_settings_(ahead),
      // The state of an entry open for reading is only ever made here.
      state_(static_cast<reading_state*>(entry.reader.get())),
      ahead_(state_ != nullptr ? state_->ahead.get() : nullptr),
      source_(source) {
    // Bytes not yet taken keep their places when the buffer grows to the request size. The rest
    // is left unfilled: zeroing it would touch every page of a large request at every start.
    std::size_t buffer_bytes = room_before + entry_.request_size + room_after;
    if (entry_.buffer.size() < buffer_bytes) entry_.buffer.resize(buffer_bytes);
    // The bytes are the entry's own buffer's, or those of a stretch read ahead.
    bytes_ = state_ != nullptr && state_->bytes != nullptr ? state_->bytes
                                                           : reinterpret_cast<unsigned char*>(entry_.buffer.data());
}

// The observer hears of the step before every request, and of the line read before a line is
// read (where string space may fail) unless it heard of that step last.
void line_reader::tell(read_step step) {
    observer_.at(step);
    told_ = step;
}

bool line_reader::refill(read_step step) {
    tell(step);
    if (entry_.device == device_name::keyboard) raise_error(error::illegal_function_call, own_reason::keyboard_unread);
    observer_.before_request(entry_.latency);
    std::span<std::byte> own(entry_.buffer);
    request_bytes got_bytes;
    if (source_ != nullptr) return take(source_->next_request(own, got_bytes), got_bytes);
    if (ahead_ != nullptr) return take(ahead_->next_request(own, got_bytes), got_bytes);
    const bool first_request = entry_.fill_count == 0;
    sequential_source plain(files_.system, entry_.handle.get(), entry_.request_size);
    platform::transfer_result got = plain.next_request(own, got_bytes);
    if (!take(got, got_bytes)) return false;
    if (first_request) start_reading_ahead(got.count);
    return true;
}

// What a request delivered: a failure raises the read's error, no byte is the end; otherwise the
// reader stands at the first of its bytes.
bool line_reader::take(platform::transfer_result got, const request_bytes& got_bytes) {
    if (got.error != platform::failure::none)
        raise_failure(got.error, failed_call::read, entry_.device_class_of(), got.reason);
    // A terminal has no end but the key Ctrl-D, which is taken as a device that has no more bytes.
    constexpr unsigned char end_of_typing = 0x04;
    if (got.count == 0 || (entry_.console && got_bytes.data[got_bytes.begin] == end_of_typing)) {
        entry_.at_end = true;
        return false;
    }
    bytes_ = got_bytes.data;
    if (state_ != nullptr)
        state_->bytes = bytes_ == reinterpret_cast<unsigned char*>(entry_.buffer.data()) ? nullptr : bytes_;
    entry_.position = got_bytes.begin;
    entry_.fill_count = got_bytes.end;
    gather_until_ = 0;
    return true;
}

reading_state& line_reader::state() {
    if (state_ == nullptr) {
        auto made = std::make_unique<reading_state>();
        state_ = made.get();
        entry_.reader = std::move(made);
    }
    return *state_;
}

// The probe of the key, kept with the entry for the scans that follow; nothing for a key that
// cannot be probed.
const key_probe* line_reader::probe_for(std::string_view key) {
    reading_state& kept = state();
    if (!same_key(kept.key, key)) {
        kept.probe.reset();
        kept.key = key;
        kept.counts_ahead_for_key = false;
        if (key_can_be_probed(key)) kept.probe.emplace(kept.key);
    }
    return kept.probe ? &*kept.probe : nullptr;
}

// After the first request, the reads ahead decide whether they take the requests that follow.
void line_reader::start_reading_ahead(std::size_t first_count) {
    if (ahead_settings_ == nullptr || state_ == nullptr) return;
    std::optional<std::string_view> key;
    if (state_->probe) key = state_->key;
    read_ahead_start start{entry_.handle.get(), entry_.request_size, first_count,
                           ctrl_z_ == ctrl_z_role::ends_file && entry_.device == device_name::none, entry_.latency};
    state_->ahead = start_read_ahead(files_.system, start, *ahead_settings_, key, blocks_);
    state_->counts_ahead_for_key = state_->ahead != nullptr && key.has_value();
    ahead_ = state_->ahead.get();
}

// The count made ahead for the key from the first line start at or after the position, if any.
const counted_ahead* line_reader::count_ahead() {
    if (source_ != nullptr) return source_->count_at_or_after(entry_.position);
    if (ahead_ == nullptr || !state_->counts_ahead_for_key) return nullptr;
    return ahead_->count_at_or_after(entry_.position);
}

// A count from the position made here, up to the line start of the next count made ahead.
clean_lines line_reader::count_here(const key_probe& probe, const counted_ahead* next_ahead) {
    std::size_t end = next_ahead != nullptr ? std::min(entry_.fill_count, next_ahead->from + 1) : entry_.fill_count;
    return blocks_.count_clean_lines(data(), entry_.position, end, probe);
}

// At a line start: whether the file has ended, at its physical end or at a Ctrl-Z.
bool line_reader::at_end_of_bytes(read_step step) {
    if (entry_.at_end) return true;
    if (entry_.position == entry_.fill_count && !refill(step)) return true;
    if (line_step(data()[entry_.position], line_state::plain, ctrl_z_).role == byte_role::file_end) {
        entry_.at_end = true;
        return true;
    }
    return false;
}

bool line_reader::end_of_file() { return at_end_of_bytes(read_step::end_test); }

void line_reader::read_line(std::string& line) {
    if (at_end_of_bytes(read_step::read_line)) raise_error(error::input_past_end_of_file, own_reason::past_end);
    if (told_ != read_step::read_line) tell(read_step::read_line);
    gather_line(line);
}

// A line whose first byte of a line end is a CR with the byte after it in the buffer is its bytes
// as they stand: it is searched where it stands, and copied only when it holds the key. False,
// with nothing taken, for any other line.
bool line_reader::read_plain_line(std::string& line, const key_probe& probe, bool& matched) {
    std::size_t at = entry_.position;
    std::size_t length = blocks_.find_line_byte(data() + at, entry_.fill_count - at);
    if (at + length + 1 >= entry_.fill_count ||
        line_step(data()[at + length], line_state::plain, ctrl_z_).role != byte_role::line_end)
        return false;
    matched = blocks_.find_key(data() + at, length, probe) < length;
    piece_joins(files_.strings).finish(length);
    if (matched) line.assign(reinterpret_cast<const char*>(data() + at), length);
    entry_.position = at + length + 1;
    take_line_end();
    return true;
}

// After the CR that ends a line: the byte behind it may belong to the line end, or end the file.
void line_reader::take_line_end() {
    unsigned char next = data()[entry_.position];
    if (after_line_end(next)) {
        ++entry_.position;
    } else if (line_step(next, line_state::plain, ctrl_z_).role == byte_role::file_end) {
        entry_.at_end = true;
    }
}

// One line from a line start that holds a byte, by the line rules, the bytes that have no rule of
// their own taken in runs.
void line_reader::gather_line(std::string& line) {
    line.clear();
    piece_joins joins(files_.strings);
    line_state state = line_state::plain;
    for (;;) {
        if (entry_.position == entry_.fill_count) {
            joins.settle(line.size());
            if (!refill(read_step::read_line)) break;
        }
        std::size_t at = entry_.position;
        std::size_t plain = blocks_.find_line_byte(data() + at, entry_.fill_count - at);
        if (plain > 0) {
            line.append(reinterpret_cast<const char*>(data() + at), plain);
            state = line_state::plain;
            entry_.position = at + plain;
            continue;
        }
        unsigned char byte = data()[at];
        line_step_result step = line_step(byte, state, ctrl_z_);
        state = step.next;
        if (step.role == byte_role::file_end) {
            // The file ends at the mark, which stays unread.
            entry_.at_end = true;
            break;
        }
        entry_.position = at + 1;
        if (step.role == byte_role::data) {
            line += static_cast<char>(byte);
        } else if (step.role == byte_role::dropped) {
            // A run of NULs (a sparse or zero-filled log) in one step.
            entry_.position = skip_nul_run(data(), entry_.position, entry_.fill_count);
        } else {
            // The line is complete; the byte after its CR decides whether it belongs to its end.
            if (entry_.position == entry_.fill_count) {
                joins.settle(line.size());
                if (!refill(read_step::read_line)) break;
            }
            take_line_end();
            break;
        }
    }
    joins.finish(line.size());
}

// At a line start of a scan that counts: the lines that a count made ahead from here, or past the
// chunk where the last count stopped one made here, clears. False when the line is to be read.
bool line_reader::count_lines(const key_probe& probe, scan_result& result) {
    reading_state& kept = *state_;
    const counted_ahead* ahead = count_ahead();
    clean_lines clean;
    // A count made ahead holds where it starts at the line start the reader stands at.
    if (ahead != nullptr && ahead->from == entry_.position) {
        clean = ahead->counted;
        (source_ != nullptr ? source_ : ahead_)->count_used();
    } else {
        if (entry_.position < gather_until_) return false;
        if (kept.counts_put_off > 0) {
            --kept.counts_put_off;
            return false;
        }
        clean = count_here(probe, ahead);
        // Where count after count clears no line (each needs the byte rules or holds the key), the
        // next ones are put off for more and more lines.
        kept.last_put_off = clean.lines == 0 ? std::min<std::size_t>(2 * kept.last_put_off + 1, 64) : 0;
        kept.counts_put_off = kept.last_put_off;
    }
    result.lines_without_key += clean.lines;
    entry_.position = clean.next;
    // The lines up to the end of the chunk that stopped the scan need the byte rules.
    gather_until_ = clean.stop + scan_chunk_size;
    return true;
}

scan_result line_reader::read_until_match(std::string_view key, std::string& line) {
    scan_result result;
    const key_probe* probe = probe_for(key);
    const bool counting = probe != nullptr && counted_lines_fit(files_.strings);
    for (;;) {
        if (end_of_file()) return result;
        if (counting && count_lines(*probe, result)) continue;
        if (told_ != read_step::read_line) tell(read_step::read_line);
        bool matched = false;
        if (probe == nullptr || !read_plain_line(line, *probe, matched)) {
            gather_line(line);
            matched = probe ? blocks_.find_key(reinterpret_cast<const unsigned char*>(line.data()), line.size(),
                                               *probe) < line.size()
                            : find_text(line, key) > 0;
        }
        if (matched) {
            if (source_ != nullptr)
                source_->line_matched();
            else if (ahead_ != nullptr)
                ahead_->line_matched();
            result.matched = true;
            return result;
        }
        ++result.lines_without_key;
    }
}

}  // namespace tovik::textio
