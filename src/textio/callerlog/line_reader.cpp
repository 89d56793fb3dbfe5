#include "textio/callerlog/line_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "errors/failure_mapping.h"
#include "errors/own_reasons.h"
#include "errors/run_error.h"
#include "textio/callerlog/caller_log.h"
#include "textio/callerlog/line_bytes.h"

namespace tovik::textio {
namespace {

using namespace line_bytes;

constexpr std::size_t room_before = request_room_before;
constexpr std::size_t room_after = request_room_after;

// A key with a byte of a line end, a NUL or a Ctrl-Z can stand in a line that differs from the
// bytes in the buffer; lines are then gathered one by one.
bool key_can_be_probed(std::string_view key) {
    if (key.empty()) return false;
    return std::none_of(key.begin(), key.end(), [](char byte) {
        auto value = static_cast<unsigned char>(byte);
        return value == carriage_return || value == line_feed || value == nul || value == end_of_file_mark;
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
                         const read_ahead_settings* ahead)
    : files_(files),
      entry_(entry),
      observer_(observer),
      blocks_(blocks),
      ctrl_z_ends_(!entry.character_device),
      ahead_settings_(ahead),
      // The state of an entry open for reading is only ever made here.
      state_(static_cast<reading_state*>(entry.reader.get())),
      ahead_(state_ != nullptr ? state_->ahead.get() : nullptr) {
    // Bytes not yet taken keep their places when the buffer grows to the request size. The rest
    // is left unfilled: zeroing it would touch every page of a large request at every start.
    std::size_t buffer_bytes = room_before + entry_.request_size + room_after;
    if (entry_.buffer.size() < buffer_bytes) entry_.buffer.resize(buffer_bytes);
    find_bytes();
}

// The bytes are the entry's own buffer's, or those of the stretch read ahead that it reads.
void line_reader::find_bytes() {
    bytes_ = ahead_ != nullptr ? ahead_->bytes(entry_) : reinterpret_cast<unsigned char*>(entry_.buffer.data());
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
    if (ahead_ != nullptr) return take_request_ahead();
    const bool first_request = entry_.fill_count == 0;
    platform::transfer_result got =
        files_.system.read(entry_.handle.get(), std::span(entry_.buffer.data() + room_before, entry_.request_size));
    if (!take(got)) return false;
    entry_.position = room_before;
    entry_.fill_count = room_before + std::min(got.count, entry_.request_size);
    data()[room_before - 1] = 0;
    // The bytes a scan may read past the last one delivered are set, the same in every run.
    std::memset(data() + entry_.fill_count, 0, room_after);
    if (first_request && got.count >= entry_.request_size) start_reading_ahead();
    return true;
}

// The next request from the reads ahead. Every 16 requests, a look at how many lines held the
// key in them: where more than one in least_bytes_per_match bytes did, the run's own writes
// decide and the workers stop; where fewer do again, they start again.
bool line_reader::take_request_ahead() {
    reading_state& kept = *state_;
    constexpr std::size_t requests_looked_at = 16;
    if (kept.least_bytes_per_match != 0 && ++kept.requests_ahead % requests_looked_at == 0) {
        std::uint64_t matched = kept.matches - kept.matches_at_check;
        kept.matches_at_check = kept.matches;
        bool dense = matched * kept.least_bytes_per_match > requests_looked_at * entry_.request_size;
        if (dense && !ahead_->reads_alone()) {
            ahead_->go_on_alone();
            kept.stopped_for_matches = true;
        } else if (!dense && kept.stopped_for_matches) {
            ahead_->read_ahead_again();
            kept.stopped_for_matches = false;
        }
    }
    platform::transfer_result got = ahead_->next_request(entry_);
    find_bytes();
    return take(got);
}

// What a request delivered: a failure raises the read's error, no byte is the end.
bool line_reader::take(platform::transfer_result got) {
    if (got.error != platform::failure::none)
        raise_error(error_number_for(got.error, failed_call::read, entry_.device_class_of()), got.reason);
    // A terminal has no end but the key Ctrl-D, which is taken as a device that has no more bytes.
    constexpr std::byte end_of_typing{0x04};
    if (got.count == 0 || (entry_.console && entry_.buffer[room_before] == end_of_typing)) {
        entry_.at_end = true;
        return false;
    }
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

// A regular file whose first request came back full, and large enough when it did: the requests
// after it are read ahead. Where the system cannot give its size, a second handle or the memory
// for the stretches, the file is read as before.
void line_reader::start_reading_ahead() {
    if (ahead_settings_ == nullptr || state_ == nullptr || !ctrl_z_ends_ || entry_.device != device_name::none ||
        entry_.latency != platform::read_latency::immediate)
        return;
    if (ahead_settings_->workers == 0u) return;
    platform::size_result size = files_.system.file_size(entry_.handle.get());
    if (size.error != platform::failure::none || size.size < ahead_settings_->least_size) return;
    unsigned workers = ahead_settings_->workers ? *ahead_settings_->workers
                                                : machine_workers(files_.system.usable_processors(), size.size);
    if (workers == 0) return;
    platform::open_result own = files_.system.duplicate(entry_.handle.get());
    if (own.error != platform::failure::none) return;
    std::optional<std::string_view> key;
    if (state_->probe) key = state_->key;
    try {
        state_->ahead = std::make_unique<read_ahead>(files_.system, std::move(own.file), entry_.request_size,
                                                     entry_.request_size, workers, *ahead_settings_, key, blocks_);
    } catch (const std::bad_alloc&) {
        return;  // no room for the stretches: the file is read as before
    }
    state_->counts_ahead_for_key = key.has_value();
    state_->least_bytes_per_match = ahead_settings_->least_bytes_per_match;
    state_->matches_at_check = state_->matches;
    ahead_ = state_->ahead.get();
}

// The count made ahead for the key from the first line start at or after the position, if any.
const counted_ahead* line_reader::count_ahead() {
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
    if (ctrl_z_ends_ && data()[entry_.position] == end_of_file_mark) {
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
    if (at + length + 1 >= entry_.fill_count || data()[at + length] != carriage_return) return false;
    matched = blocks_.find_key(data() + at, length, probe) < length;
    piece_joins(files_.strings).finish(length);
    if (matched) line.assign(reinterpret_cast<const char*>(data() + at), length);
    entry_.position = at + length + 1;
    take_line_end();
    return true;
}

// After the CR that ends a line: an LF right behind it belongs to the line end.
void line_reader::take_line_end() {
    unsigned char next = data()[entry_.position];
    if (next == line_feed) {
        ++entry_.position;
    } else if (next == end_of_file_mark && ctrl_z_ends_) {
        entry_.at_end = true;
    }
}

// The line rules: one line from a line start that holds a byte, gathered in runs of the bytes
// that have no rule of their own.
void line_reader::gather_line(std::string& line) {
    line.clear();
    piece_joins joins(files_.strings);
    bool after_line_feed = false;  // the last byte taken into the line was an LF
    for (;;) {
        if (entry_.position == entry_.fill_count) {
            joins.settle(line.size());
            if (!refill(read_step::read_line)) break;
        }
        std::size_t at = entry_.position;
        std::size_t plain = blocks_.find_line_byte(data() + at, entry_.fill_count - at);
        if (plain > 0) {
            line.append(reinterpret_cast<const char*>(data() + at), plain);
            after_line_feed = false;
            entry_.position = at + plain;
            continue;
        }
        unsigned char byte = data()[at];
        entry_.position = at + 1;
        if (byte == end_of_file_mark) {
            if (ctrl_z_ends_) {
                // The file ends at the mark, which stays unread.
                entry_.position = at;
                entry_.at_end = true;
                break;
            }
            line += static_cast<char>(byte);
            after_line_feed = false;
        } else if (byte == nul) {
            // A NUL is dropped; a run of them (a sparse or zero-filled log) in one step.
            entry_.position = skip_nul_run(data(), entry_.position, entry_.fill_count);
            after_line_feed = false;
        } else if (byte == line_feed) {
            line += '\n';
            after_line_feed = true;
        } else if (after_line_feed) {
            // A CR right after an LF of the line is data.
            line += '\r';
            after_line_feed = false;
        } else {
            // The CR ends the line; the byte after it decides whether an LF belongs to its end.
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
    if (ahead != nullptr && ahead->from == entry_.position) {
        clean = ahead->counted;
        ahead_->count_used();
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
            matched = probe ? blocks_.find_key(reinterpret_cast<const unsigned char*>(line.data()), line.size(), *probe) <
                                  line.size()
                            : find_text(line, key) > 0;
        }
        if (matched) {
            ++state_->matches;
            result.matched = true;
            return result;
        }
        ++result.lines_without_key;
    }
}

}  // namespace tovik::textio
