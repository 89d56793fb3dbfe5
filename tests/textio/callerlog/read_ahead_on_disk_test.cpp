// SPDX-License-Identifier: MIT
// A large log on disk, read ahead through the real system while another thread changes it: cuts
// it, grows it, rewrites it in place through writes (each of which changes the file's stamp) and
// through a shared mapping (which leaves the stamp as it was). Every match is a whole line of one
// version, the lines come in the log's order and the counts between them are exact. Where each
// change moves the stamp, no old line comes after a new one.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/posix_system.h"
#include "support/process.h"
#include "textio/callerlog/caller_log.h"

namespace tovik::textio {
namespace {

using testing::temporary_directory;

const std::string key = "02-14-92";
constexpr std::size_t line_size = 64;
constexpr std::size_t line_count = std::size_t{24} * 1024 * 1024 / line_size;
constexpr std::size_t lines_per_page = 4096 / line_size;

// 64-byte lines that differ between versions only in their first byte, so that any read of a
// line gives a whole line of one version; one in 100 holds the key.
std::string tagged_line(char version, std::size_t number) {
    char text[80];
    std::snprintf(text, sizeof text, "%c %07zu CALLER OF DALLAS TX %s", version, number,
                  number % 100 == 0 ? key.c_str() : "01-01-91");
    std::string line(text);
    line.resize(line_size - 2, '.');
    return line;
}

std::string tagged_lines(char version, std::size_t first, std::size_t count) {
    std::string log;
    log.reserve(count * line_size);
    for (std::size_t number = first; number < first + count; ++number) log += tagged_line(version, number) + "\r\n";
    return log;
}

enum class change { cut_to_half, grown, written_back_to_front, mapped_back_to_front };

const char* name_of(change each) {
    switch (each) {
    case change::cut_to_half: return "cut to half";
    case change::grown: return "grown";
    case change::written_back_to_front: return "written in place";
    case change::mapped_back_to_front: return "written through a mapping";
    }
    return "";
}

// Rewrites the log as version B from its end to its front, a stretch at a time: one read from
// front to back then meets old lines and then new ones. Each write comes more than a tick of the
// file system's clock after the last, so that each moves the stamp.
void write_back_to_front(const std::string& path, const std::string& new_version) {
    int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0) return;
    constexpr std::size_t stretch = std::size_t{2} * 1024 * 1024;
    for (std::size_t end = new_version.size(); end > 0;) {
        const std::size_t begin = end > stretch ? end - stretch : 0;
        if (::pwrite(file, new_version.data() + begin, end - begin, static_cast<off_t>(begin)) < 0) break;
        end = begin;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    ::close(file);
}

// The same through a shared mapping whose pages were all written before the run: its stores
// change no time of the file.
void map_back_to_front(char* mapped, std::size_t size) {
    for (std::size_t line = size / line_size; line-- > 0;) {
        mapped[line * line_size] = 'B';
        if (line % 32768 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

class unheard final : public read_observer {
public:
    void at(read_step) override {}
    void before_request(platform::read_latency) override {}
};

struct run_record {
    std::string fault;      ///< the first wrong line or count, empty where none
    std::size_t lines = 0;  ///< counted in all
    std::size_t matched = 0;
    bool partial = false;  ///< the last match is the front of a line
    bool saw_new = false;
    bool old_after_new = false;
};

// Reads the log to its end through the real system, a little slower than the program would (a
// pause after each match, so that the change falls while it reads).
run_record read_while_changed(const std::string& path, unsigned workers) {
    platform::posix_system system;
    string_space strings;
    text_files files{system, strings, {}};
    open_input_file(files, 1, path, {.workers = workers});
    unheard observer;
    run_record record;
    std::string line;
    for (;;) {
        scan_result result = read_until_match(files, 1, key, line, observer);
        const auto number = static_cast<std::size_t>(record.lines + result.lines_without_key);
        record.lines = number + (result.matched ? 1 : 0);
        if (!result.matched) break;
        ++record.matched;
        // A line met part of the way through its growth can only be the last.
        if (record.partial) {
            record.fault = "line " + line + " after a line not whole";
            break;
        }
        const bool tagged = !line.empty() && (line[0] == 'A' || line[0] == 'B');
        const std::string whole = tagged ? tagged_line(line[0], number) : "";
        record.partial = tagged && line.size() < whole.size() && whole.compare(0, line.size(), line) == 0;
        if (!tagged || (line != whole && !record.partial)) {
            record.fault = "line " + line + " where line " + std::to_string(number) + " stands";
            break;
        }
        record.old_after_new = record.old_after_new || (record.saw_new && line[0] == 'A');
        record.saw_new = record.saw_new || line[0] == 'B';
        std::this_thread::sleep_for(std::chrono::microseconds(40));
    }
    return record;
}

TEST(ReadAheadOnDisk, ALogChangedWhileReadGivesWholeLinesInOrderWithExactCounts) {
    const std::string old_version = tagged_lines('A', 0, line_count);
    const std::string new_version = tagged_lines('B', 0, line_count);
    const std::string grown_by = tagged_lines('A', line_count, 128 * lines_per_page);
    temporary_directory directory;
    const std::string path = (directory.path() / "CALLERS.LOG").string();
    std::size_t new_lines_seen = 0;
    for (change each :
         {change::cut_to_half, change::grown, change::written_back_to_front, change::mapped_back_to_front})
        for (unsigned workers : {1u, 3u, 8u}) {
            directory.write("CALLERS.LOG", old_version);
            char* mapped = nullptr;
            if (each == change::mapped_back_to_front) {
                int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
                ASSERT_GE(file, 0);
                void* memory = ::mmap(nullptr, old_version.size(), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
                ::close(file);
                ASSERT_NE(memory, MAP_FAILED);
                mapped = static_cast<char*>(memory);
                for (std::size_t page = 0; page < old_version.size(); page += 4096) mapped[page] = old_version[page];
            }
            // The change comes early in the run, about its middle, or near its end.
            const auto delay = std::chrono::milliseconds(workers == 1 ? 5 : workers == 3 ? 120 : 250);
            std::thread writer([&] {
                std::this_thread::sleep_for(delay);
                switch (each) {
                case change::cut_to_half:
                    if (::truncate(path.c_str(), static_cast<off_t>(old_version.size() / 2)) != 0) return;
                    break;
                case change::grown: {
                    int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                    if (file < 0) break;
                    testing::write_all(file, grown_by);
                    ::close(file);
                    break;
                }
                case change::written_back_to_front: write_back_to_front(path, new_version); break;
                case change::mapped_back_to_front: map_back_to_front(mapped, old_version.size()); break;
                }
            });
            run_record record = read_while_changed(path, workers);
            writer.join();
            if (mapped != nullptr) ::munmap(mapped, old_version.size());
            const std::string at = std::string(name_of(each)) + ", " + std::to_string(workers) + " workers";
            ASSERT_EQ(record.fault, "") << at;
            if (each != change::grown) {
                EXPECT_FALSE(record.partial) << at;
            }
            // Pages end at line ends, and a read that meets the end (one that meets a cut, at a
            // page's end at the least) stops the run there; a growth may be met part of the way
            // into one of its lines.
            switch (each) {
            case change::cut_to_half:
                EXPECT_GE(record.lines, line_count / 2) << at;
                EXPECT_LE(record.lines, line_count) << at;
                EXPECT_EQ(record.lines % lines_per_page, 0u) << at;
                break;
            case change::grown:
                EXPECT_GE(record.lines, line_count) << at;
                EXPECT_LE(record.lines, line_count + grown_by.size() / line_size) << at;
                break;
            case change::written_back_to_front:
            case change::mapped_back_to_front:
                EXPECT_EQ(record.lines, line_count) << at;
                EXPECT_EQ(record.matched, (line_count + 99) / 100) << at;
                break;
            }
            // Where every change moved the stamp, one read from front to back is all the run can
            // have given. A rewrite that leaves the stamp as it was is not seen: the order of the
            // versions is not held there.
            if (each != change::mapped_back_to_front) {
                EXPECT_FALSE(record.old_after_new) << at;
            }
            if (record.saw_new) ++new_lines_seen;
        }
    // The rewrites fell while the log was read in some of the runs at least.
    EXPECT_GT(new_lines_seen, 0u);
}

}  // namespace
}  // namespace tovik::textio
