// SPDX-License-Identifier: MIT
// The built program run in a directory of its own with names that the name rules refuse, that
// lead nowhere, that lead to the report file itself, and that a Linux file system holds in
// another case or under an absolute path.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built program with a log name and the key 02-14-92, then compares the exit status, the
// bytes on standard output and what is left on disk. A test first lays out files, directories or
// links in a temporary directory. Refused names mostly go through expect_refused, which compares
// the whole tree before and after the run, and names that lead to a log go through expect_found or
// a direct run. Successful runs append a section to Tovik.REP in the working directory, so tests
// that read that file must account for earlier runs or start from a fresh directory.
const std::string sample_log =
    "JOHN SMITH, DALLAS TX 02-13-92 21:04 2400\r\n"
    "MARY JONES, AUSTIN TX 02-14-92 08:15 9600\r\n";
// One of the two log lines holds the key, which gives the totals " 1" and " 2" in the expected
// screens.
const std::vector<std::string> sample_matches = {"MARY JONES, AUSTIN TX 02-14-92 08:15 9600"};
// Holds the key 02-14-92 itself, so a run that read the report file as a log would find a match in
// it.
const std::string old_report = "OLD REPORT 02-14-92\r\n";

// A directory whose real path has only components that are valid 8.3 names, so that the path
// can be given to the program as an absolute name.
class short_directory {
public:
    // The base is resolved to its real path before the check, because a link could hide a long
    // component. When the usual temporary directory does not qualify, /tmp is taken without a
    // further check, so absolute-name tests still have to ask usable_as_absolute_name. The pattern
    // has exactly eight characters, the longest component accepted, and mkdtemp writes the final
    // name into that same buffer.
    short_directory() {
        fs::path base = fs::canonical(fs::temp_directory_path());
        if (!valid_as_name(base)) base = fs::canonical("/tmp");
        std::string pattern = (base / "TVXXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~short_directory() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same directory a second time, while the first owner may still use
    // it.
    short_directory(const short_directory&) = delete;
    short_directory& operator=(const short_directory&) = delete;

    const fs::path& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const {
        // Makes the parent directories too, so "LOGDIR/CALLERS.LOG" needs no separate step for
        // LOGDIR.
        fs::create_directories((path_ / name).parent_path());
        std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::string read(const std::string& name) const {
        std::ifstream file(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Whether every component of the real path would pass the name rules unchanged.
    bool usable_as_absolute_name() const { return valid_as_name(path_); }

private:
    // Checks the components below the root: "/tmp/TVab12cd" passes with "tmp" and "TVab12cd". A
    // dot is refused as well, so a directory with an extension does not qualify even where it
    // would be a valid 8.3 name.
    static bool valid_as_name(const fs::path& path) {
        for (const fs::path& component : path.relative_path()) {
            std::string text = component.string();
            if (text.empty() || text.size() > 8 || text.find_first_of(".:;,+=<>[]|\"*? ") != std::string::npos)
                return false;
        }
        return true;
    }

    fs::path path_;
};

// Every entry under a directory: its kind and bytes, or a link's target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // The map sorts by relative name, so two snapshots compare equal whatever order the file
    // system lists its entries in.
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).string();
        // Links are tested first because the other checks follow them: a link to a file would
        // otherwise be recorded as that file's bytes.
        if (entry.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[name] = "directory";
        } else {
            std::ifstream file(entry.path(), std::ios::binary);
            entries[name] =
                "file " + std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
    }
    return entries;
}

std::string upper(std::string text) {
    // Changes the letters a to z and leaves other bytes alone, whatever the locale: 'c' (0x63)
    // becomes 'C' (0x43).
    for (char& character : text)
        if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 0x20);
    return text;
}

// A run that fails at the log's or the report file's open: its announcement, then the report.
std::string failed_open(const std::string& log_argument, const std::string& message) {
    // The program announces the name in capitals however it was typed, so "logdir" is expected as
    // "LOGDIR".
    return "Searching " + upper(log_argument) + " for callers on 02-14-92\r\n" + error_report(message);
}

class FileNames : public fixed_time_test {
protected:
    // Runs with the log's name in the directory; expects the failure's report, exit status 255,
    // and every file and directory left as it was.
    void expect_refused(const fs::path& where, const std::string& log_argument, const std::string& message) {
        // Taken of the whole test directory, not just of where the program runs. The comparison
        // after the run therefore also fails if a new Tovik.REP appears.
        std::map<std::string, std::string> before = snapshot(directory.path());
        process_result result = run_tovik(where, {log_argument, "02-14-92"}, {environment, ""});
        EXPECT_EQ(result.status, 255) << log_argument;
        EXPECT_EQ(mask_locations(result.output), failed_open(log_argument, message)) << log_argument;
        EXPECT_EQ(snapshot(directory.path()), before) << log_argument;
    }

    // The log at the given name must hold sample_log. A successful call adds one section to
    // Tovik.REP in the working directory, which the caller has to count.
    void expect_found(const fs::path& where, const std::string& log_argument) {
        process_result result = run_tovik(where, {log_argument, "02-14-92"}, {environment, ""});
        EXPECT_EQ(result.status, 0) << log_argument;
        EXPECT_EQ(result.output,
                  screen_lines(upper(log_argument), "02-14-92", "02-15-1992", sample_matches, " 1", " 2"))
            << log_argument;
    }

    short_directory directory;
};

TEST_F(FileNames, NamesTheRulesRefuse) {
    // The log exists, so the names that merely add a tab or a drive to CALLERS.LOG are refused for
    // their form and not because the file is missing.
    directory.write("CALLERS.LOG", sample_log);
    struct row {
        std::string name;
        std::string message;
    };
    const row rows[] = {
        {"\tCALLERS.LOG", "Bad file name"},
        {"A.B.C", "Bad file name"},
        {".LOG", "Bad file name"},
        {"LOG*.TXT", "Bad file name"},
        {"D:CALLERS.LOG", "Device unavailable"},
        {"@:CALLERS.LOG", "Device unavailable"},
    };
    for (const row& r : rows) expect_refused(directory.path(), r.name, r.message);
}

TEST_F(FileNames, NineCharacterTailIsAnEmptyName) {
    std::map<std::string, std::string> before = snapshot(directory.path());
    // The last eight characters are the key and the one before them is dropped, so "X02-14-92"
    // leaves no name at all. The announcement then has two blanks in a row. The helper cannot be
    // used here because it passes the key as a second argument.
    process_result result = run_tovik(directory.path(), {"X02-14-92"}, {environment, ""});
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(mask_locations(result.output),
              "Searching  for callers on 02-14-92\r\n" + error_report("Bad file name or number"));
    EXPECT_EQ(snapshot(directory.path()), before);
}

TEST_F(FileNames, NamesThatLeadNowhereOrToADirectory) {
    // Makes LOGDIR a directory and CALLERS.LOG a file in it, so the last name below asks for an
    // entry beneath a file.
    directory.write("LOGDIR/CALLERS.LOG", sample_log);
    expect_refused(directory.path(), "NOSUCH.LOG", "File not found");
    expect_refused(directory.path(), "logdir", "Path/File access error");
    expect_refused(directory.path(), "NOSUCH\\CALLERS.LOG", "Path not found");
    expect_refused(directory.path(), "LOGDIR\\CALLERS.LOG\\X", "Path not found");
}

TEST_F(FileNames, TheReportFileAsTheLogIsAlreadyOpen) {
    directory.write("Tovik.REP", old_report);
    fs::create_symlink("Tovik.REP", directory.path() / "LINK.LOG");
    // A hard link has a name of its own and no target to follow, so comparing names or resolving
    // links would not show that it is the report file.
    fs::create_hard_link(directory.path() / "Tovik.REP", directory.path() / "HARD.LOG");
    expect_refused(directory.path(), "Tovik.REP", "File already open");
    expect_refused(directory.path(), "tovik.rep", "File already open");
    expect_refused(directory.path(), "LINK.LOG", "File already open");
    expect_refused(directory.path(), "HARD.LOG", "File already open");
    // Another prepared name of the same file: slashes in place of backslashes.
    expect_refused(directory.path(), "../" + directory.path().filename().string() + "/TOVIK.REP", "File already open");
    // An absolute name can be tried only where the components of the real path pass the name
    // rules; otherwise the run would fail for another reason.
    if (directory.usable_as_absolute_name())
        expect_refused(directory.path(), (directory.path() / "Tovik.REP").string(), "File already open");
    EXPECT_EQ(directory.read("Tovik.REP"), old_report);
}

TEST_F(FileNames, LogIsFoundInAnyCase) {
    for (const char* spelling : {"callers.log", "CALLERS.LOG", "Callers.Log"}) {
        // A fresh directory holds the log under one spelling alone, and its report file ends up
        // with exactly one section.
        short_directory fresh;
        fresh.write(spelling, sample_log);
        process_result result = run_tovik(fresh.path(), {"callers.log", "02-14-92"}, {environment, ""});
        EXPECT_EQ(result.status, 0) << spelling;
        EXPECT_EQ(result.output, screen_lines("CALLERS.LOG", "02-14-92", "02-15-1992", sample_matches, " 1", " 2"))
            << spelling;
        EXPECT_EQ(fresh.read(spelling), sample_log) << spelling;
        EXPECT_EQ(fresh.read("Tovik.REP"), report_section("02-15-1992", sample_matches, " 1", " 2", "02-14-92"))
            << spelling;
    }
}

TEST_F(FileNames, RelativeAndAbsolutePaths) {
    directory.write("LOGS/callers.log", sample_log);
    fs::create_directory(directory.path() / "BBS");
    // The program runs in BBS while the log lies in the sibling directory LOGS, so the names must
    // climb out of the working directory.
    fs::path bbs = directory.path() / "BBS";
    expect_found(bbs, "..\\LOGS\\CALLERS.LOG");
    // Mixes forward slashes, a "." component and lower-case "logs" for the directory LOGS.
    expect_found(bbs, "../logs/./callers.log");
    if (directory.usable_as_absolute_name()) {
        std::string absolute = (directory.path() / "LOGS" / "callers.log").string();
        expect_found(bbs, absolute);
        expect_found(bbs, "C:" + absolute);
        std::string backslashed = "c:" + absolute;
        std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
        expect_found(bbs, backslashed);
    }
    std::string section = report_section("02-15-1992", sample_matches, " 1", " 2", "02-14-92");
    // Two relative names are always run and three absolute ones where possible, 2 + 3 = 5. The
    // report beside the working directory's other files must hold one section for each run.
    int runs = directory.usable_as_absolute_name() ? 5 : 2;
    std::string expected;
    for (int run = 0; run < runs; ++run) expected += section;
    EXPECT_EQ(directory.read("BBS/Tovik.REP"), expected);
    EXPECT_EQ(directory.read("LOGS/callers.log"), sample_log);
}

TEST_F(FileNames, NulIsTheNullDeviceInADirectoryThatExists) {
    for (const char* name : {"NUL", "nul.log", "SUB\\NUL", "SUB\\NUL.TXT"}) {
        short_directory fresh;
        // With the report file, SUB makes the two entries counted below; a third would mean that
        // NUL had been created as an ordinary file.
        fs::create_directory(fresh.path() / "SUB");
        process_result result = run_tovik(fresh.path(), {name, "02-14-92"}, {environment, ""});
        EXPECT_EQ(result.status, 0) << name;
        EXPECT_EQ(result.output, screen_lines(upper(name), "02-14-92", "02-15-1992", {}, " 0", " 0")) << name;
        EXPECT_EQ(snapshot(fresh.path()).size(), 2u) << name << ": only the report file was made";
    }
    // In a directory that does not exist the name fails as a missing path, so it tells whether a
    // directory is there.
    for (const char* name : {"NODIR\\NUL", "nodir\\nul.txt", "SUB\\NODIR\\NUL"}) {
        // SUB exists, so SUB\NODIR\NUL fails at its second component and not at its first.
        // Repeating the call in later rounds does no harm.
        fs::create_directories(directory.path() / "SUB");
        expect_refused(directory.path(), name, "Path not found");
    }
}

}  // namespace
}  // namespace tovik::testing
