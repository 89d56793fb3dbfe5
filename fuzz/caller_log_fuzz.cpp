// SPDX-License-Identifier: MIT
// The caller-log reader through the fake platform, against a model of the line rules written here
// over the whole file at once, and against the line rules read one byte at a time. Line by line
// (end_of_file and read_line) and by the scan that the report run uses (read_until_match), with
// the file's own request size and with each block scanner and a range of request sizes, it must
// give the model's lines in order, the same counts up to each match, the same end, "Out of string
// space" only for a line too long to gather, and after a refused read the error of the rules with
// exactly the lines that the bytes before that read decide. Reads may come back short, as from a
// pipe; scans may be mixed with line reads. With the chosen request size the log is also read
// ahead by worker threads: the scans must give what the single reader gives, after as many
// requests.
//
// Input: a byte of options (bit 0: the log is a character device; bits 1 to 3: a pattern of short
// reads; bits 4 to 6: how many times the data is repeated; bit 7: a read fails), a byte whose low
// four bits give the key's length (at most 8) and whose high four bits choose a request size,
// eight bytes of the key, a byte choosing a block scanner (bits 0 and 1), a failure class (bits 2
// to 5) and the reads ahead (bits 6 and 7: none to three workers), a byte placing the
// failing read, then the log's bytes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_error.h"
#include "support/byte_reader.h"
#include "support/fake_system.h"
#include "textio/callerlog/caller_log.h"
#include "textio/callerlog/line_reader.h"
#include "textio/compressed/log_format.h"
#include "textio/files/file_close.h"
#include "textio/lines/line_blocks.h"

namespace {

using tovik::platform::failure;
using tovik::testing::fake_system;
using tovik::testing::op;

constexpr std::size_t header_size = 12;
// A line this short always fits in string space; one this long never does.
constexpr std::size_t always_fits = 20000;
constexpr std::size_t never_fits = 60000;

const std::vector<std::size_t> read_patterns[] = {
    {}, {1}, {7}, {511, 1}, {512}, {513, 3, 100000}, {4096, 1, 65535}, {2, 3, 5, 7, 11, 13},
};
const unsigned repetitions[] = {1, 1, 1, 1, 2, 3, 5, 9};
const std::size_t request_sizes[] = {1,   2,    7,    64,   255,   300,    511,    512,
                                     513, 1000, 4096, 5000, 65536, 100000, 262144, 262144};
const failure failure_classes[] = {
    failure::file_not_found, failure::path_not_found, failure::too_many_files,  failure::sharing_violation,
    failure::access_denied,  failure::disk_full,      failure::write_protected, failure::no_such_unit,
    failure::not_ready,      failure::media_type,     failure::timeout,         failure::device_error,
    failure::refused,
};

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "caller-log reading: %s\n", what);
    std::abort();
}

// ---- The model -------------------------------------------------------------------------------

struct model_line {
    std::string text;
    std::size_t need;  ///< bytes that must have come in to decide the line; the size + 1 when its end must be seen
};

struct model {
    std::vector<model_line> lines;
    bool too_long = false;  ///< the model stopped at a line that never fits
};

// A log's line ends are decided by its first 64 KiB (before a disk file's Ctrl-Z): a CR there is
// CR line ends; else an LF there is LF line ends. The decision needs the bytes up to its first CR,
// 64 KiB of them, or the end (seen at the mark, or by a read past the last byte).
struct line_end_decision {
    bool line_feed = false;
    std::size_t need = 0;
};

line_end_decision decision_of(std::string_view data, std::size_t size, bool marked, std::size_t mark) {
    constexpr std::size_t window = std::size_t{64} * 1024;
    std::string_view first = data.substr(0, window);
    std::size_t carriage_return = first.find('\r');
    if (carriage_return != std::string_view::npos) return {false, carriage_return + 1};
    bool line_feed = first.find('\n') != std::string_view::npos;
    if (data.size() >= window) return {line_feed, window};
    return {line_feed, marked ? mark + 1 : size + 1};
}

// With CR line ends, a CR ends a line unless the byte before it, inside the line, is an LF; an LF
// right after the ending CR belongs to the line end. With LF line ends, an LF ends a line and a CR
// right before it belongs to the line end. NUL bytes are dropped; a disk file ends at its first
// Ctrl-Z, which is seen but never read. A failing read at `failed_at` ends the bytes that decide
// the line ends where they were not yet decided.
model model_of(std::string_view bytes, bool character_device, std::size_t failed_at = SIZE_MAX) {
    model result;
    std::size_t size = bytes.size();
    std::size_t mark = character_device ? std::string_view::npos : bytes.find('\x1A');
    std::string_view data = bytes.substr(0, mark);
    bool marked = mark != std::string_view::npos;
    line_end_decision decision = decision_of(data, size, marked, mark);
    if (failed_at < decision.need) {
        std::string_view seen = data.substr(0, failed_at);
        decision = {decision_of(seen, seen.size(), true, seen.size()).line_feed, 0};
    }
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = start;
        if (decision.line_feed) {
            while (end < data.size() && data[end] != '\n') ++end;
        } else {
            while (end < data.size() && !(data[end] == '\r' && (end == start || data[end - 1] != '\n'))) ++end;
        }
        std::size_t text_end = end;
        if (decision.line_feed && end < data.size() && end > start && data[end - 1] == '\r') --text_end;
        std::string text;
        for (std::size_t i = start; i < text_end; ++i)
            if (data[i] != '\0') text += data[i];
        if (text.size() >= never_fits) {
            result.too_long = true;
            return result;
        }
        std::size_t need = 0;
        if (end < data.size() && decision.line_feed) {
            need = end + 1;
            start = end + 1;
        } else if (end < data.size()) {
            // The byte after the CR is looked at: the LF of the line end, or the next line's first.
            need = end + 1 < data.size() || marked ? end + 2 : size + 1;
            start = end + 1;
            if (start < data.size() && data[start] == '\n') ++start;
        } else {
            need = marked ? mark + 1 : size + 1;
            start = end;
        }
        result.lines.push_back({text, std::max(need, decision.need)});
    }
    return result;
}

// The lines decided by the bytes before a read at `position`.
std::vector<std::string> decided_before(const model& m, std::size_t position) {
    std::vector<std::string> lines;
    for (const model_line& line : m.lines) {
        if (line.need > position) break;
        lines.push_back(line.text);
    }
    return lines;
}

// The lines given before a read at `position` fails.
std::vector<std::string> decided_before(std::string_view bytes, bool character_device, std::size_t position) {
    return decided_before(model_of(bytes, character_device, position), position);
}

std::vector<std::string> texts_of(const model& m) { return decided_before(m, SIZE_MAX); }

bool has_long_line(const model& m) {
    for (const model_line& line : m.lines)
        if (line.text.size() >= always_fits) return true;
    return m.too_long;
}

int device_number(failure f, bool character_device) {
    switch (f) {
    case failure::sharing_violation:
    case failure::write_protected: return 70;
    case failure::no_such_unit: return 68;
    case failure::not_ready: return 71;
    case failure::media_type: return 72;
    case failure::timeout: return character_device ? 24 : 57;
    default: return 57;
    }
}

bool is_device_class(failure f) {
    return f == failure::write_protected || f == failure::no_such_unit || f == failure::not_ready ||
           f == failure::media_type || f == failure::timeout || f == failure::device_error;
}

int read_number(failure f, bool character_device) {
    if (is_device_class(f)) return device_number(f, character_device);
    if (character_device) return 57;
    return f == failure::sharing_violation ? 70 : 75;
}

// ---- The readers -----------------------------------------------------------------------------

struct setup {
    std::string bytes;
    bool character_device = false;
    std::vector<std::size_t> limits;
    std::optional<std::size_t> failing_from;
    failure failing_with = failure::device_error;
};

struct fixture {
    explicit fixture(const setup& s) {
        fake.files["/BBS/CALLERS.LOG"].bytes = s.bytes;
        fake.files["/BBS/CALLERS.LOG"].character_device = s.character_device;
        fake.read_limits = s.limits;
        fake.failing_reads_from = s.failing_from;
        fake.read_failure = s.failing_with;
        tovik::textio::open_input_file(files, 1, "CALLERS.LOG");
    }
    ~fixture() {
        tovik::textio::close_file(files, 1);
        if (fake.open_handles() != 0) fault("a handle is left open");
    }
    tovik::textio::open_file& entry() { return *files.table.find(1); }
    // The place of the read that failed, or nothing when no read went that far (a Ctrl-Z ended
    // the reading before it).
    std::optional<std::size_t> failed_read_position() const {
        for (const tovik::testing::call_record& record : fake.records)
            if (record.operation == op::read && record.position >= *fake.failing_reads_from) return record.position;
        return std::nullopt;
    }

    fake_system fake;
    tovik::textio::string_space strings;
    tovik::textio::text_files files{fake, strings, {}};
};

// Told of the step before each request: no read may come before the first word, and every
// read is announced, where the watch is the only observer of the reading: a request makes at most
// one read, but for the first, which may take up to format_magic_size to gather the log's first
// bytes until they tell whether it is compressed. Reads made ahead are the workers': only the
// requests announced are counted then.
class request_watch final : public tovik::textio::read_observer {
public:
    enum class announcements { checked, not_checked };
    explicit request_watch(const fake_system& fake, announcements checked = announcements::checked)
        : fake_(fake), checked_(checked) {}
    void at(tovik::textio::read_step) override {
        if (!told_ && reads() > 0) fault("a read request before the step was told");
        told_ = true;
    }
    void before_request(tovik::platform::read_latency) override {
        check_last_request();
        ++announced_;
        reads_when_announced_ = reads();
    }
    void check() const {
        if (!told_ && reads() > 0) fault("a read request before the step was told");
        check_last_request();
    }
    int announced() const { return announced_; }

private:
    int reads() const {
        auto held = fake_.hold();
        auto found = fake_.calls.find(op::read);
        return found == fake_.calls.end() ? 0 : found->second;
    }
    const fake_system& fake_;
    announcements checked_;
    // A request makes at most one read, but for the first, which may gather the log's first
    // bytes in several; one that hands on bytes gathered before makes none.
    void check_last_request() const {
        if (checked_ != announcements::checked) return;
        int most = announced_ == 1 ? static_cast<int>(tovik::textio::format_magic_size) : 1;
        if (reads() - reads_when_announced_ > (announced_ == 0 ? 0 : most))
            fault("a read request that was not announced");
    }

    bool told_ = false;
    int announced_ = 0;
    int reads_when_announced_ = 0;  ///< the reads made before the last request announced
};

struct reading {
    std::vector<std::string> lines;
    int error = 0;
};

reading read_by_lines(fixture& f) {
    reading result;
    try {
        while (!tovik::textio::end_of_file(f.files, 1)) result.lines.push_back(tovik::textio::read_line(f.files, 1));
    } catch (const tovik::RunError& failure) {
        result.error = failure.number;
    }
    return result;
}

// The same through the oracle, one byte at a time, in requests of the same size.
reading read_by_bytes(fixture& f) {
    reading result;
    tovik::testing::byte_reader oracle(f.files, 1, f.entry().request_size);
    try {
        while (!oracle.end_of_file()) result.lines.push_back(oracle.read_line());
    } catch (const tovik::RunError& failure) {
        result.error = failure.number;
    }
    return result;
}

struct scanned {
    std::vector<std::uint64_t> before_each_match;  ///< lines without the key before each match
    std::vector<std::string> matches;
    std::uint64_t after_last = 0;
    int error = 0;
    int requests = 0;  ///< announced; not compared with the model
    bool operator==(const scanned& other) const {
        return before_each_match == other.before_each_match && matches == other.matches &&
               after_last == other.after_last && error == other.error;
    }
};

// How a reading is made: with the file's own request size and the fastest scans, or with a
// request size, block scanner and workers reading ahead of the input's choosing (none to three),
// from the end of the first request whatever the log's size.
struct reading_options {
    std::size_t request_size = 0;  ///< 0: the file's own
    const tovik::textio::block_scanner* blocks = nullptr;
    unsigned workers = 0;
    bool reads_ahead() const { return workers != 0; }
};

// The log opened again as the options say.
void apply(fixture& f, const reading_options& options) {
    tovik::textio::close_file(f.files, 1);
    tovik::textio::log_reading reading;
    if (options.request_size != 0) reading.request_size = options.request_size;
    reading.workers = options.workers;
    reading.blocks = options.blocks;
    tovik::textio::open_input_file(f.files, 1, "CALLERS.LOG", reading);
}

scanned scan(fixture& f, std::string_view key, const reading_options& options) {
    scanned result;
    request_watch watch(f.fake, options.reads_ahead() ? request_watch::announcements::not_checked
                                                      : request_watch::announcements::checked);
    apply(f, options);
    try {
        std::string line;
        for (;;) {
            tovik::textio::scan_result step = tovik::textio::read_until_match(f.files, 1, key, line, watch);
            if (!step.matched) {
                result.after_last = step.lines_without_key;
                break;
            }
            result.before_each_match.push_back(step.lines_without_key);
            result.matches.push_back(line);
        }
    } catch (const tovik::RunError& failure) {
        result.error = failure.number;
    }
    watch.check();
    result.requests = watch.announced();
    // The workers stop before the fake's records are looked at.
    f.entry().reader.reset();
    return result;
}

// The scan read ahead against the single reader with the same requests: the same lines, counts
// and error, after as many requests. Short reads are a pipe's, and the fake gives them to read
// only: there the single reader's requests lie elsewhere.
void check_read_ahead(const setup& s, std::string_view key, const reading_options& options, const scanned& want) {
    if (!options.reads_ahead()) return;
    fixture ahead(s);
    scanned got = scan(ahead, key, options);
    if (!(got == want)) fault("the scan read ahead differs from the single reader");
    if (s.limits.empty() && got.requests != want.requests) fault("the scan read ahead announced other requests");
}

scanned scan_of(const std::vector<std::string>& lines, std::string_view key) {
    scanned result;
    std::uint64_t without = 0;
    for (const std::string& line : lines) {
        if (tovik::textio::find_text(line, key) > 0) {
            result.before_each_match.push_back(without);
            result.matches.push_back(line);
            without = 0;
        } else {
            ++without;
        }
    }
    result.after_last = without;
    return result;
}

// With short reads the single reader's requests lie elsewhere than those read ahead, so a read
// that fails at a place falls in other requests. Read ahead, the run must then stop at one of the
// failing reads made, with exactly the lines that the bytes before its place decide, or read the
// whole file where none of them was the run's.
void check_read_ahead_after_short_reads(const setup& s, std::string_view key, const reading_options& options,
                                        const model& want, int number) {
    if (!options.reads_ahead()) return;
    fixture ahead(s);
    scanned got = scan(ahead, key, options);
    if (got.error == 0) {
        if (!(got == scan_of(texts_of(want), key))) fault("the scan read ahead after short reads, with no failure");
        return;
    }
    for (const tovik::testing::call_record& record : ahead.fake.records) {
        bool read = record.operation == op::read || record.operation == op::read_at;
        if (!read || record.position < *ahead.fake.failing_reads_from) continue;
        scanned expected = scan_of(decided_before(s.bytes, s.character_device, record.position), key);
        if (got.error == number && got.matches == expected.matches &&
            got.before_each_match == expected.before_each_match)
            return;
    }
    fault("the scan read ahead after short reads and a failing read");
}

// The fast scan and line reads taking turns must go through the model's lines one after another.
void check_taking_turns(const setup& s, std::string_view key, const reading_options& options,
                        const std::vector<std::string>& lines) {
    fixture f(s);
    // The line reads between the scans make requests of their own, which no observer hears of.
    request_watch watch(f.fake, request_watch::announcements::not_checked);
    apply(f, options);
    std::size_t next = 0;
    std::string line;
    for (;;) {
        tovik::textio::scan_result step = tovik::textio::read_until_match(f.files, 1, key, line, watch);
        for (std::uint64_t i = 0; i < step.lines_without_key; ++i, ++next)
            if (next >= lines.size() || tovik::textio::find_text(lines[next], key) > 0)
                fault("turns: a line counted wrongly");
        if (step.matched) {
            if (next >= lines.size() || line != lines[next]) fault("turns: the scan's match is not the next line");
            ++next;
        }
        if (tovik::textio::end_of_file(f.files, 1)) break;
        if (next >= lines.size() || tovik::textio::read_line(f.files, 1) != lines[next])
            fault("turns: read_line differs");
        ++next;
    }
    if (next != lines.size()) fault("turns: lines left over at the end");
    watch.check();
}

// The lines read must be the model's; a reading that ran out of string space must have stopped at
// a line that is long, after the same lines as the model.
void check_reading(const reading& got, const model& want) {
    std::vector<std::string> lines = texts_of(want);
    if (got.error == 0) {
        if (want.too_long || got.lines != lines) fault("lines differ from the model");
        return;
    }
    if (got.error != 14) fault("an error other than 14 without a failing read");
    if (got.lines.size() > lines.size()) fault("more lines than the model");
    for (std::size_t i = 0; i < got.lines.size(); ++i)
        if (got.lines[i] != lines[i]) fault("lines before the 14 differ from the model");
    bool at_long_line =
        got.lines.size() == lines.size() ? want.too_long : lines[got.lines.size()].size() >= always_fits;
    if (!at_long_line) fault("14 for a line that fits");
}

void check_scan(const scanned& got, const reading& by_lines, std::string_view key, const char* which) {
    scanned want = scan_of(by_lines.lines, key);
    bool same_matches = got.matches == want.matches && got.before_each_match == want.before_each_match;
    if (by_lines.error == 0 && !(got.error == 0 && same_matches && got.after_last == want.after_last)) fault(which);
    if (by_lines.error != 0) {
        // Matches found before the line that does not fit are the same; then the same error.
        if (got.error != by_lines.error) fault(which);
        if (got.matches.size() > want.matches.size()) fault(which);
        for (std::size_t i = 0; i < got.matches.size(); ++i)
            if (got.matches[i] != want.matches[i] || got.before_each_match[i] != want.before_each_match[i])
                fault(which);
    }
}

// After a refused read: the rules' error, and exactly the lines that the bytes before it decide.
void check_failed_scan(const scanned& got, const std::vector<std::string>& decided, std::string_view key, int number,
                       const char* which) {
    scanned want = scan_of(decided, key);
    if (got.error != number || got.matches != want.matches || got.before_each_match != want.before_each_match)
        fault(which);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) return 0;
    setup s;
    s.character_device = (data[0] & 1u) != 0;
    s.limits = read_patterns[(data[0] >> 1) & 7u];
    unsigned times = s.character_device ? 1 : repetitions[(data[0] >> 4) & 7u];
    bool failing = (data[0] & 0x80u) != 0;
    std::string_view key(reinterpret_cast<const char*>(data + 2), std::min<std::size_t>(data[1] & 15u, 8));
    std::vector<const tovik::textio::block_scanner*> scanners = tovik::textio::runnable_block_scanners();
    reading_options chosen{request_sizes[data[1] >> 4], scanners[(data[10] & 3u) % scanners.size()],
                           static_cast<unsigned>(data[10] >> 6)};
    // A character device is read a byte at a time whatever is chosen.
    if (s.character_device) chosen.request_size = 0;
    failure failing_with = failure_classes[((data[10] >> 2) & 15u) % std::size(failure_classes)];
    std::string_view piece(reinterpret_cast<const char*>(data + header_size), size - header_size);
    for (unsigned i = 0; i < times; ++i) s.bytes += piece;
    model want = model_of(s.bytes, s.character_device);

    if (!failing) {
        reading by_lines;
        {
            fixture f(s);
            by_lines = read_by_lines(f);
            if (s.character_device && f.fake.largest_read != 1)
                fault("a character device read more than a byte at a time");
        }
        check_reading(by_lines, want);
        {
            fixture f(s);
            apply(f, chosen);
            reading by_bytes = read_by_bytes(f);
            fixture g(s);
            apply(g, chosen);
            reading chosen_lines = read_by_lines(g);
            if (by_bytes.lines != chosen_lines.lines || by_bytes.error != chosen_lines.error)
                fault("line reads differ from the oracle");
        }
        {
            fixture f(s);
            check_scan(scan(f, key, {}), by_lines, key, "read_until_match differs");
        }
        if (!s.character_device) {
            reading_options single = chosen;
            single.workers = 0;
            fixture f(s);
            scanned alone = scan(f, key, single);
            check_scan(alone, by_lines, key, "read_until_match with the chosen requests differs");
            if (by_lines.error == 0) check_taking_turns(s, key, chosen, by_lines.lines);
            check_read_ahead(s, key, chosen, alone);
        }
        return 0;
    }

    // A read fails at the first request that starts at or beyond a place in the file.
    if (has_long_line(want)) return 0;
    s.failing_from = data[11] * (s.bytes.size() + 1) / 255;
    s.failing_with = failing_with;
    int number = read_number(failing_with, s.character_device);
    std::vector<std::string> all = texts_of(want);
    {
        fixture f(s);
        reading by_lines = read_by_lines(f);
        std::optional<std::size_t> failed_at = f.failed_read_position();
        bool right = failed_at ? by_lines.error == number &&
                                     by_lines.lines == decided_before(s.bytes, s.character_device, *failed_at)
                               : by_lines.error == 0 && by_lines.lines == all;
        if (!right) fault("the byte-by-byte reader after a failing read");
    }
    {
        fixture f(s);
        scanned got = scan(f, key, {});
        std::optional<std::size_t> failed_at = f.failed_read_position();
        if (failed_at)
            check_failed_scan(got, decided_before(s.bytes, s.character_device, *failed_at), key, number,
                              "read_until_match after a failing read");
        else if (!(got == scan_of(all, key)))
            fault("read_until_match before a failing read");
    }
    if (!s.character_device) {
        reading_options single = chosen;
        single.workers = 0;
        fixture f(s);
        scanned got = scan(f, key, single);
        std::optional<std::size_t> failed_at = f.failed_read_position();
        if (failed_at)
            check_failed_scan(got, decided_before(s.bytes, s.character_device, *failed_at), key, number,
                              "read_until_match with the chosen requests after a failing read");
        else if (!(got == scan_of(all, key)))
            fault("read_until_match with the chosen requests before a failing read");
        if (s.limits.empty())
            check_read_ahead(s, key, chosen, got);
        else
            check_read_ahead_after_short_reads(s, key, chosen, want, number);
    }
    return 0;
}
