#include "textio/line_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "errors/run_error.h"
#include "textio/line_bytes.h"

namespace tovik::textio {
namespace {

using line_bytes::carriage_return;
using line_bytes::end_of_file_mark;
using line_bytes::line_feed;
using line_bytes::nul;
constexpr std::size_t piece_size = line_piece_size;

// Requests land behind a few bytes of room, the last of them 0, so that a scan from the first
// byte may look at the byte before it; room behind the request lets a scan read on past its end.
constexpr std::size_t room_before = 64;
constexpr std::size_t room_after = 64 + scan_padding_after;
static_assert(room_before >= scan_padding_before);

// A key with a byte of a line end, a NUL or a Ctrl-Z can stand in a line that differs from the
// bytes in the buffer; lines are then gathered one by one.
bool key_can_be_probed(std::string_view key) {
    if (key.empty()) return false;
    for (char byte : key) {
        if (byte == '\r' || byte == '\n' || byte == '\0' || byte == '\x1A') return false;
    }
    return true;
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
        for (; length - joined_ >= piece_size; joined_ += piece_size) strings_.check_join(joined_, joined_ + piece_size);
    }

    void finish(std::size_t length) {
        settle(length);
        if (length > joined_) strings_.check_join(joined_, length);
    }

private:
    const string_space& strings_;
    std::size_t joined_ = 0;
};

// The place of the first byte other than NUL from at on, or end.
std::size_t skip_nul_run(const unsigned char* data, std::size_t at, std::size_t end) {
    while (end - at >= sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + at, sizeof word);
        if (word != 0) break;
        at += sizeof word;
    }
    while (at < end && data[at] == 0) ++at;
    return at;
}

class line_scanner {
public:
    line_scanner(text_files& files, open_file& entry, scan_observer& observer, read_failure_rule failure_number,
                 const scan_options& options)
        : files_(files),
          entry_(entry),
          observer_(observer),
          failure_number_(failure_number),
          request_size_(options.request_size),
          blocks_(options.blocks != nullptr ? *options.blocks : fastest_block_scanner()) {}

    scan_result run(std::string_view key, std::string& line);

private:
    unsigned char* data() { return reinterpret_cast<unsigned char*>(entry_.buffer.data()); }
    void prepare_buffer();
    void clear_room_after();
    bool refill(scan_step step);
    void tell(scan_step step);
    bool read_plain_line(std::string& line, const key_probe& probe, bool& matched);
    void gather_line(std::string& line);
    void take_line_end();

    text_files& files_;
    open_file& entry_;
    scan_observer& observer_;
    read_failure_rule failure_number_;
    std::size_t request_size_;
    const block_scanner& blocks_;
    std::size_t gather_until_ = 0;  ///< lines starting before this place are gathered
    std::optional<scan_step> told_;  ///< the step the observer heard of last
};

// The observer hears of the step before every request, and of the line read before a line is
// read (where string space may fail) unless it heard of that step last.
void line_scanner::tell(scan_step step) {
    observer_.at(step);
    told_ = step;
}

// The bytes not yet taken move to the buffer's place for requests when they are elsewhere (a
// file opened with its own buffer, or read by end_of_file and read_line in between).
void line_scanner::prepare_buffer() {
    std::size_t waiting = entry_.fill_count - entry_.position;
    // end_of_file and read_line fill the buffer from its start with requests of their own size.
    std::size_t buffer_bytes = std::max(room_before + request_size_, entry_.buffer_size) + room_after;
    if (entry_.buffer.size() < buffer_bytes) {
        // Left unfilled: zeroing it would touch every page of the request at every start.
        byte_buffer larger(buffer_bytes);
        std::copy_n(entry_.buffer.begin() + static_cast<std::ptrdiff_t>(entry_.position), waiting,
                    larger.begin() + static_cast<std::ptrdiff_t>(room_before));
        entry_.buffer.swap(larger);
    } else if (entry_.position < room_before) {
        std::memmove(data() + room_before, data() + entry_.position, waiting);
    } else {
        return;
    }
    entry_.position = room_before;
    entry_.fill_count = room_before + waiting;
    data()[room_before - 1] = 0;
    clear_room_after();
}

// The buffer is not filled when it is made, so the bytes a scan may read past the last one read
// are set, to the same value in every run.
void line_scanner::clear_room_after() {
    std::memset(data() + entry_.fill_count, 0, std::min(room_after, entry_.buffer.size() - entry_.fill_count));
}

bool line_scanner::refill(scan_step step) {
    tell(step);
    platform::transfer_result got =
        files_.system.read(entry_.handle, std::span(entry_.buffer.data() + room_before, request_size_));
    if (got.error != platform::failure::none) raise_error(failure_number_(entry_, got.error));
    if (got.count == 0) {
        entry_.at_end = true;
        return false;
    }
    entry_.position = room_before;
    entry_.fill_count = room_before + got.count;
    data()[room_before - 1] = 0;
    clear_room_after();
    gather_until_ = 0;
    return true;
}

// A line whose first byte of a line end is a CR with the byte after it in the buffer is its bytes
// as they stand: it is searched where it stands, and copied only when it holds the key. False,
// with nothing taken, for any other line.
bool line_scanner::read_plain_line(std::string& line, const key_probe& probe, bool& matched) {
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
void line_scanner::take_line_end() {
    unsigned char next = data()[entry_.position];
    if (next == line_feed) {
        ++entry_.position;
    } else if (next == end_of_file_mark) {
        entry_.at_end = true;
    }
}

// One line by the byte rules, from a line start that holds a byte other than Ctrl-Z.
void line_scanner::gather_line(std::string& line) {
    line.clear();
    piece_joins joins(files_.strings);
    bool after_line_feed = false;
    for (;;) {
        if (entry_.position == entry_.fill_count) {
            joins.settle(line.size());
            if (!refill(scan_step::read_line)) break;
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
        if (byte == end_of_file_mark) {
            entry_.at_end = true;
            break;
        }
        entry_.position = at + 1;
        if (byte == nul) {
            // A run of NUL bytes (a sparse or zero-filled log) is dropped in one step.
            entry_.position = skip_nul_run(data(), entry_.position, entry_.fill_count);
            after_line_feed = false;
        } else if (byte == line_feed) {
            line += '\n';
            after_line_feed = true;
        } else if (after_line_feed) {
            line += '\r';
            after_line_feed = false;
        } else {
            // The CR ends the line.
            if (entry_.position == entry_.fill_count) {
                joins.settle(line.size());
                if (!refill(scan_step::read_line)) break;
            }
            take_line_end();
            break;
        }
    }
    joins.finish(line.size());
}

scan_result line_scanner::run(std::string_view key, std::string& line) {
    scan_result result;
    prepare_buffer();
    std::optional<key_probe> probe;
    if (key_can_be_probed(key)) probe.emplace(key);
    const bool counting = probe && counted_lines_fit(files_.strings);
    for (;;) {
        // At a line start: the end test.
        if (entry_.at_end) return result;
        if (entry_.position == entry_.fill_count && !refill(scan_step::end_test)) return result;
        if (data()[entry_.position] == end_of_file_mark) {
            entry_.at_end = true;
            return result;
        }
        if (counting && entry_.position >= gather_until_) {
            clean_lines clean = blocks_.count_clean_lines(data(), entry_.position, entry_.fill_count, *probe);
            result.lines_without_key += clean.lines;
            entry_.position = clean.next;
            // The lines up to the end of the chunk that stopped the scan need the byte rules.
            gather_until_ = clean.stop + scan_chunk_size;
            continue;
        }
        if (told_ != scan_step::read_line) tell(scan_step::read_line);
        bool matched = false;
        if (!probe || !read_plain_line(line, *probe, matched)) {
            gather_line(line);
            matched = probe ? blocks_.find_key(reinterpret_cast<const unsigned char*>(line.data()), line.size(), *probe) <
                                  line.size()
                            : find_text(line, key) > 0;
        }
        if (matched) {
            result.matched = true;
            return result;
        }
        ++result.lines_without_key;
    }
}

}  // namespace

bool scans_whole_buffers(const open_file& entry) {
    return entry.mode == file_mode::reading && entry.device == device_name::none && !entry.character_device;
}

scan_result scan_until_match(text_files& files, open_file& entry, std::string_view key, std::string& line,
                             scan_observer& observer, read_failure_rule failure_number, const scan_options& options) {
    return line_scanner(files, entry, observer, failure_number, options).run(key, line);
}

}  // namespace tovik::textio
