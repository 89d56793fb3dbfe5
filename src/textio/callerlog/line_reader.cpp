// SPDX-License-Identifier: MIT
#include "textio/callerlog/line_reader.h"

#include <algorithm>
#include <cstring>

#include "errors/failure_mapping.h"
#include "errors/own_reasons.h"
#include "errors/run_error.h"
#include "textio/callerlog/find_text.h"
#include "textio/lines/line_bytes.h"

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

line_reader::line_reader(text_files& files, open_file& entry, std::unique_ptr<request_source> source,
                         const block_scanner& blocks)
    : files_(files),
      entry_(entry),
      source_(std::move(source)),
      blocks_(blocks),
      ctrl_z_(entry.character_device ? ctrl_z_role::data : ctrl_z_role::ends_file) {
    // The rest of the buffer is left unfilled: zeroing it would touch every page of a large
    // request.
    std::size_t buffer_bytes = room_before + entry_.request_size + room_after;
    if (entry_.buffer.size() < buffer_bytes) entry_.buffer.resize(buffer_bytes);
    bytes_ = reinterpret_cast<unsigned char*>(entry_.buffer.data());
}

// The observer hears of the step before every request, and of the line read before a line is
// read (where string space may fail) unless it heard of that step last.
void line_reader::tell(read_step step) {
    observer_->at(step);
    told_ = step;
}

bool line_reader::refill(read_step step) {
    tell(step);
    if (entry_.device == device_name::keyboard) raise_error(error::illegal_function_call, own_reason::keyboard_unread);
    if (after_first_) {
        platform::transfer_result met = *after_first_;
        after_first_.reset();
        return take(met, {});
    }
    observer_->before_request(entry_.latency);
    request_bytes got_bytes;
    platform::transfer_result got = source_->next_request(std::span<std::byte>(entry_.buffer), got_bytes);
    if (!ends_) return decide_line_ends(got, got_bytes);
    if (in_first_requests_) {
        in_first_requests_ = false;
        first_requests_.clear();
        first_requests_.shrink_to_fit();
    }
    return take(got, got_bytes);
}

// Whether a request is the end of the input: a failure, no byte, or the Ctrl-D of a terminal.
bool line_reader::ends_input(const platform::transfer_result& got, const request_bytes& got_bytes) const {
    constexpr unsigned char end_of_typing = 0x04;
    return got.error != platform::failure::none || got.count == 0 ||
           (entry_.console && got_bytes.data[got_bytes.begin] == end_of_typing);
}

// The log's first request: its bytes say the line ends, or it is held with those after it until
// they do (a CR, line_ends_window bytes, or the end of the input). The held bytes are read first;
// the end or failure that met them comes after them. The probe and the counts made ahead then
// follow the line ends.
bool line_reader::decide_line_ends(platform::transfer_result got, const request_bytes& got_bytes) {
    line_ends_of judge;
    if (ends_input(got, got_bytes)) {
        ends_ = judge.at_end();
        return take(got, got_bytes);
    }
    if (judge.look_to_mark(got_bytes.data + got_bytes.begin, got_bytes.end - got_bytes.begin, ctrl_z_)) {
        ends_ = judge.ends();
        probe_for(key_);
        return take(got, got_bytes);
    }
    first_requests_.assign(room_before, 0);
    first_requests_.insert(first_requests_.end(), got_bytes.data + got_bytes.begin, got_bytes.data + got_bytes.end);
    for (;;) {
        observer_->before_request(entry_.latency);
        request_bytes more;
        platform::transfer_result next = source_->next_request(std::span<std::byte>(entry_.buffer), more);
        if (ends_input(next, more)) {
            judge.at_end();
            // A terminal's Ctrl-D is no byte.
            if (next.error == platform::failure::none) next.count = 0;
            after_first_ = next;
            break;
        }
        first_requests_.insert(first_requests_.end(), more.data + more.begin, more.data + more.end);
        if (judge.look_to_mark(more.data + more.begin, more.end - more.begin, ctrl_z_)) break;
    }
    ends_ = judge.ends();
    probe_for(key_);
    std::size_t held = first_requests_.size() - room_before;
    first_requests_.resize(first_requests_.size() + room_after, 0);
    in_first_requests_ = true;
    request_bytes first{first_requests_.data(), room_before, room_before + held};
    return take({held, platform::failure::none}, first);
}

// A failure that no call of the system stands behind (a compressed log's damage) carries its own
// reason.
void line_reader::raise_read_failure(const platform::transfer_result& got) {
    if (got.reason == 0 && !got.why.empty()) {
        stop_if_interrupted(got.error);
        raise_error(error_number_for(got.error, failed_call::read, entry_.device_class_of()), got.why);
    }
    raise_failure(got.error, failed_call::read, entry_.device_class_of(), got.reason);
}

// The file ends at the mark, which stays unread; what the source must still check of the bytes
// before it is checked first.
void line_reader::end_at_mark() {
    entry_.at_end = true;
    if (!source_->checks_to_end()) return;
    observer_->before_request(entry_.latency);
    platform::transfer_result checked = source_->check_to_end();
    if (checked.error != platform::failure::none) raise_read_failure(checked);
}

// What a request delivered: a failure raises the read's error, no byte is the end; otherwise the
// reader stands at the first of its bytes.
bool line_reader::take(platform::transfer_result got, const request_bytes& got_bytes) {
    if (got.error != platform::failure::none) raise_read_failure(got);
    // A terminal has no end but the key Ctrl-D, which is taken as a device that has no more bytes.
    constexpr unsigned char end_of_typing = 0x04;
    if (got.count == 0 || (entry_.console && got_bytes.data[got_bytes.begin] == end_of_typing)) {
        entry_.at_end = true;
        return false;
    }
    bytes_ = got_bytes.data;
    entry_.position = got_bytes.begin;
    entry_.fill_count = got_bytes.end;
    gather_until_ = 0;
    return true;
}

// The probe of the key, kept for the scans that follow; nothing for a key that cannot be probed.
// The source hears of the key and the line ends at every scan, and once the line ends are known.
const key_probe* line_reader::probe_for(std::string_view key) {
    const line_ends ends = ends_.value_or(line_ends::carriage_return);
    if (!same_key(key_, key)) {
        probe_.reset();
        key_ = key;
        if (key_can_be_probed(key)) probe_.emplace(key_, ends);
    } else if (probe_ && probe_->ends() != ends) {
        probe_.emplace(key_, ends);
    }
    source_->counts_for(probe_ ? std::string_view(key_) : std::string_view(), ends);
    return probe_ ? &*probe_ : nullptr;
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
        end_at_mark();
        return true;
    }
    return false;
}

// Each call tells its own observer of its first step.
bool line_reader::end_of_file(read_observer& observer) {
    observer_ = &observer;
    told_.reset();
    return at_end_of_bytes(read_step::end_test);
}

void line_reader::read_line(std::string& line, read_observer& observer) {
    observer_ = &observer;
    told_.reset();
    gather_until_ = 0;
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
        line_step(data()[at + length], line_state::plain, ctrl_z_, *ends_).role != byte_role::line_end)
        return false;
    matched = blocks_.find_key(data() + at, length, probe) < length;
    piece_joins(files_.strings).finish(length);
    if (matched) line.assign(reinterpret_cast<const char*>(data() + at), length);
    entry_.position = at + length + 1;
    take_line_end();
    return true;
}

// After the byte that ends a line: the byte behind it may belong to the line end, or end the file.
void line_reader::take_line_end() {
    if (entry_.position == entry_.fill_count) return;
    unsigned char next = data()[entry_.position];
    if (after_line_end(next, *ends_)) {
        ++entry_.position;
    } else if (line_step(next, line_state::plain, ctrl_z_).role == byte_role::file_end) {
        end_at_mark();
    }
}

// One line from a line start that holds a byte, by the line rules, the bytes that have no rule of
// their own taken in runs. A CR held (LF line ends) joins the line as data when the byte after it
// is not the LF that ends the line, or when no byte follows it.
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
        unsigned char byte = data()[at];
        if (held_is_data(state, byte)) {
            line += static_cast<char>(carriage_return);
            state = line_state::plain;
        }
        std::size_t plain = blocks_.find_line_byte(data() + at, entry_.fill_count - at);
        if (plain > 0) {
            line.append(reinterpret_cast<const char*>(data() + at), plain);
            state = line_state::plain;
            entry_.position = at + plain;
            continue;
        }
        line_step_result step = line_step(byte, state, ctrl_z_, *ends_);
        state = step.next;
        if (step.role == byte_role::file_end) {
            end_at_mark();
            break;
        }
        entry_.position = at + 1;
        if (step.role == byte_role::data) {
            line += static_cast<char>(byte);
        } else if (step.role == byte_role::dropped) {
            // A run of NULs (a sparse or zero-filled log) in one step.
            entry_.position = skip_nul_run(data(), entry_.position, entry_.fill_count);
        } else if (step.role == byte_role::line_end) {
            // The line is complete; with CR line ends, the byte after its CR decides whether it
            // belongs to its end.
            if (*ends_ == line_ends::carriage_return && entry_.position == entry_.fill_count) {
                joins.settle(line.size());
                if (!refill(read_step::read_line)) break;
            }
            take_line_end();
            break;
        }
    }
    if (state == line_state::after_carriage_return) line += static_cast<char>(carriage_return);
    joins.finish(line.size());
}

// At a line start of a scan that counts: the lines that a count made ahead from here, or past the
// chunk where the last count stopped one made here, clears. False when the line is to be read.
bool line_reader::count_lines(const key_probe& probe, scan_result& result) {
    // Counts made ahead stand in the source's requests, never in the first ones held here.
    const counted_ahead* ahead = in_first_requests_ ? nullptr : source_->count_at_or_after(entry_.position);
    clean_lines clean;
    // A count made ahead holds where it starts at the line start the reader stands at.
    if (ahead != nullptr && ahead->from == entry_.position) {
        clean = ahead->counted;
        source_->count_used();
    } else {
        if (entry_.position < gather_until_) return false;
        if (counts_put_off_ > 0) {
            --counts_put_off_;
            return false;
        }
        clean = count_here(probe, ahead);
        // Where count after count clears no line (each needs the byte rules or holds the key), the
        // next ones are put off for more and more lines.
        last_put_off_ = clean.lines == 0 ? std::min<std::size_t>(2 * last_put_off_ + 1, 64) : 0;
        counts_put_off_ = last_put_off_;
    }
    result.lines_without_key += clean.lines;
    entry_.position = clean.next;
    // The lines up to the end of the chunk that stopped the scan need the byte rules.
    gather_until_ = clean.stop + scan_chunk_size;
    return true;
}

scan_result line_reader::read_until_match(std::string_view key, std::string& line, read_observer& observer) {
    observer_ = &observer;
    told_.reset();
    gather_until_ = 0;
    scan_result result;
    const key_probe* probe = probe_for(key);
    const bool counting = probe != nullptr && counted_lines_fit(files_.strings);
    for (;;) {
        if (at_end_of_bytes(read_step::end_test)) return result;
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
            source_->line_matched();
            result.matched = true;
            return result;
        }
        ++result.lines_without_key;
    }
}

}  // namespace tovik::textio
