// The caller-log reader through the fake platform, against a model of the line rules written here
// over the whole file at once: the same lines in the same order, the same end, and "Out of string
// space" only for a line too long to gather. The scan that the report run uses (lines counted up
// to each match) must agree with reading line by line. Reads may come back short, as from a pipe.
//
// Input: a byte of options (bit 0: the log is a character device; bits 1 to 3: a pattern of short
// reads; bits 4 to 6: how many times the data is repeated), a byte whose low four bits give the
// key's length (at most 8), eight bytes of the key, then the log's bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "errors/run_error.h"
#include "support/fake_system.h"
#include "textio/caller_log.h"
#include "textio/report_file.h"

namespace {

using tovik::testing::fake_system;

constexpr std::size_t header_size = 10;
// A line this short always fits in string space; one this long never does.
constexpr std::size_t always_fits = 20000;
constexpr std::size_t never_fits = 60000;

const std::vector<std::size_t> read_patterns[] = {
    {}, {1}, {7}, {511, 1}, {512}, {513, 3, 100000}, {4096, 1, 65535}, {2, 3, 5, 7, 11, 13},
};
const unsigned repetitions[] = {1, 1, 1, 1, 2, 3, 5, 9};

struct reading {
    std::vector<std::string> lines;
    int error = 0;  ///< the RunError that ended the reading, 0 at the end of the file
};

// The lines of a log: a CR ends a line unless the byte before it, inside the line, is an LF; an LF
// right after the ending CR belongs to the line end; NUL bytes are dropped; a disk file ends at its
// first Ctrl-Z.
reading model_lines(std::string_view bytes, bool character_device) {
    reading result;
    if (!character_device) bytes = bytes.substr(0, bytes.find('\x1A'));
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = start;
        while (end < bytes.size() && !(bytes[end] == '\r' && (end == start || bytes[end - 1] != '\n'))) ++end;
        std::string line;
        for (std::size_t i = start; i < end; ++i)
            if (bytes[i] != '\0') line += bytes[i];
        if (line.size() >= never_fits) {
            result.error = 14;
            return result;
        }
        result.lines.push_back(line);
        start = end;
        if (start < bytes.size()) ++start;
        if (start < bytes.size() && bytes[start] == '\n') ++start;
    }
    return result;
}

struct fixture {
    fixture(const std::string& bytes, bool character_device, const std::vector<std::size_t>& limits) {
        fake.files["/BBS/CALLERS.LOG"].bytes = bytes;
        fake.files["/BBS/CALLERS.LOG"].character_device = character_device;
        fake.read_limits = limits;
    }
    fake_system fake;
    tovik::textio::string_space strings;
    tovik::textio::text_files files{fake, strings, {}};
};

reading read_by_lines(fixture& f) {
    reading result;
    try {
        tovik::textio::open_input_file(f.files, 1, "CALLERS.LOG");
        while (!tovik::textio::end_of_file(f.files, 1)) result.lines.push_back(tovik::textio::read_line(f.files, 1));
        tovik::textio::close_file(f.files, 1);
    } catch (const tovik::RunError& failure) {
        result.error = failure.number;
        tovik::textio::close_file(f.files, 1);
    }
    return result;
}

class no_places final : public tovik::textio::scan_observer {
public:
    void at(tovik::textio::scan_step) override {}
};

struct scanned {
    std::vector<std::uint64_t> before_each_match;  ///< lines without the key before each match
    std::vector<std::string> matches;
    std::uint64_t after_last = 0;
    int error = 0;
};

scanned scan(fixture& f, std::string_view key) {
    scanned result;
    no_places places;
    try {
        tovik::textio::open_input_file(f.files, 1, "CALLERS.LOG");
        std::string line;
        for (;;) {
            tovik::textio::scan_result step = tovik::textio::read_until_match(f.files, 1, key, line, places);
            if (!step.matched) {
                result.after_last = step.lines_without_key;
                break;
            }
            result.before_each_match.push_back(step.lines_without_key);
            result.matches.push_back(line);
        }
        tovik::textio::close_file(f.files, 1);
    } catch (const tovik::RunError& failure) {
        result.error = failure.number;
        tovik::textio::close_file(f.files, 1);
    }
    return result;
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

// The lines read must be the model's; a reading that ran out of string space must have stopped at
// a line that is long, after the same lines as the model.
void check_reading(const reading& got, const reading& want) {
    if (got.error == 0) {
        if (want.error != 0 || got.lines != want.lines) std::abort();
        return;
    }
    if (got.error != 14) std::abort();
    if (got.lines.size() > want.lines.size()) std::abort();
    for (std::size_t i = 0; i < got.lines.size(); ++i)
        if (got.lines[i] != want.lines[i]) std::abort();
    // The line that did not fit is the model's next line, or the one the model found too long.
    if (got.lines.size() == want.lines.size() ? want.error != 14 : want.lines[got.lines.size()].size() < always_fits)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header_size) return 0;
    bool character_device = (data[0] & 1u) != 0;
    const std::vector<std::size_t>& limits = read_patterns[(data[0] >> 1) & 7u];
    unsigned times = character_device ? 1 : repetitions[(data[0] >> 4) & 7u];
    std::string_view key(reinterpret_cast<const char*>(data + 2), std::min<std::size_t>(data[1] & 15u, 8));
    std::string_view piece(reinterpret_cast<const char*>(data + header_size), size - header_size);
    std::string bytes;
    for (unsigned i = 0; i < times; ++i) bytes += piece;

    reading want = model_lines(bytes, character_device);

    fixture by_lines(bytes, character_device, limits);
    reading got = read_by_lines(by_lines);
    check_reading(got, want);
    if (by_lines.fake.open_handles() != 0) std::abort();
    if (character_device && by_lines.fake.largest_read != 1) std::abort();

    if (got.error == 0) {
        fixture scanning(bytes, character_device, limits);
        scanned found = scan(scanning, key);
        scanned expected = scan_of(want.lines, key);
        if (found.error != 0 || found.matches != expected.matches || found.before_each_match != expected.before_each_match ||
            found.after_last != expected.after_last)
            std::abort();
        if (scanning.fake.open_handles() != 0) std::abort();
    }
    return 0;
}
