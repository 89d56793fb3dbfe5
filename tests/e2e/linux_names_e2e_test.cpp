// SPDX-License-Identifier: MIT
// The built program among names that a Linux file system holds and DOS could not: deep working
// directories, long names, two dots, a backslash inside a directory's name, and the report file
// reached through them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

const std::string sample_log =
    "JOHN SMITH, DALLAS TX 02-13-92 21:04 2400\r\n"
    "MARY JONES, AUSTIN TX 02-14-92 08:15 9600\r\n";
const std::vector<std::string> sample_matches = {"MARY JONES, AUSTIN TX 02-14-92 08:15 9600"};
const std::string section = report_section("02-15-1992", sample_matches, " 1", " 2", "02-14-92");

std::string upper(std::string text) {
    for (char& character : text)
        if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 0x20);
    return text;
}

std::string backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string repeated(std::size_t times, const std::string& text) {
    std::string joined;
    for (std::size_t i = 0; i < times; ++i) joined += text;
    return joined;
}

// The directory that holds a path's last component, opened one directory at a time, so that a
// path longer than the system takes whole can be used (the descriptor is closed by the caller).
int open_parent(const fs::path& path) {
    int directory = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const fs::path& component : path.parent_path().relative_path()) {
        int next = ::openat(directory, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(directory);
        if (next < 0) throw std::runtime_error("no directory " + component.string());
        directory = next;
    }
    return directory;
}

// Directories below base, one for each name, made however deep they go; gives the deepest.
fs::path make_directories(const fs::path& base, const std::vector<std::string>& names) {
    fs::path path = base;
    for (const std::string& name : names) {
        path /= name;
        int parent = open_parent(path);
        int made = ::mkdirat(parent, name.c_str(), 0777);
        ::close(parent);
        if (made != 0) throw std::runtime_error("mkdirat failed");
    }
    return path;
}

void write_file(const fs::path& path, const std::string& bytes) {
    int parent = open_parent(path);
    int file = ::openat(parent, path.filename().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ::close(parent);
    if (file < 0 || ::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("write failed");
    ::close(file);
}

// The bytes of a file, or "missing".
std::string read_file(const fs::path& path) {
    int parent = open_parent(path);
    int file = ::openat(parent, path.filename().c_str(), O_RDONLY | O_CLOEXEC);
    ::close(parent);
    if (file < 0) return "missing";
    std::string bytes;
    char buffer[4096];
    for (ssize_t count; (count = ::read(file, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(count));
    ::close(file);
    return bytes;
}

class LinuxNames : public fixed_time_test {
protected:
    process_result run(const fs::path& where, const std::string& log) {
        return run_tovik(where, {log, "02-14-92"}, {environment, ""});
    }

    // Runs with the log's name; expects a complete run that found the sample log.
    void expect_found(const fs::path& where, const std::string& log) {
        process_result result = run(where, log);
        EXPECT_EQ(result.status, 0) << log;
        EXPECT_EQ(result.output, screen_lines(upper(log), "02-14-92", "02-15-1992", sample_matches, " 1", " 2")) << log;
    }

    void expect_refused(const fs::path& where, const std::string& log, const std::string& message) {
        process_result result = run(where, log);
        EXPECT_EQ(result.status, 255) << log;
        EXPECT_EQ(mask_locations(result.output),
                  "Searching " + upper(log) + " for callers on 02-14-92\r\n" + error_report(message))
            << log;
    }

    temporary_directory base;
};

TEST_F(LinuxNames, AWorkingDirectoryOfMoreThan200Characters) {
    fs::path directory = make_directories(
        base.path(), std::vector<std::string>(4, "bulletin-board-caller-logs-kept-for-the-yearly-report"));
    ASSERT_GT(directory.string().size(), 200u);
    write_file(directory / "CALLERS.LOG", sample_log);
    expect_found(directory, "CALLERS.LOG");
    EXPECT_EQ(read_file(directory / "Tovik.REP"), section) << "created";
    expect_found(directory, (directory / "CALLERS.LOG").string());
    expect_found(directory, "c:" + backslashed((directory / "callers.log").string()));
    EXPECT_EQ(read_file(directory / "Tovik.REP"), repeated(3, section)) << "appended";
}

TEST_F(LinuxNames, AWorkingDirectoryDeeperThanTheSystemTakesInOnePath) {
    fs::path directory = make_directories(base.path(), std::vector<std::string>(30, std::string(200, 'd')));
    ASSERT_GT(directory.string().size(), 6000u);
    write_file(directory / "CALLERS.LOG", sample_log);
    expect_found(directory, "CALLERS.LOG");
    EXPECT_EQ(read_file(directory / "Tovik.REP"), section) << "created";
    expect_found(directory, "callers.log");
    expect_found(directory, (directory / "CALLERS.LOG").string());
    expect_found(directory, "../" + std::string(200, 'd') + "/CALLERS.LOG");
    EXPECT_EQ(read_file(directory / "Tovik.REP"), repeated(4, section)) << "appended";
    expect_refused(directory, "NOSUCH.LOG", "File not found");
}

TEST_F(LinuxNames, ALongDirectoryNameRelativeAbsoluteAndWithBackslashes) {
    fs::create_directory(base.path() / "bbs-logs-archive");
    base.write("bbs-logs-archive/CALLERS.LOG", sample_log);
    std::string absolute = (base.path() / "bbs-logs-archive" / "CALLERS.LOG").string();
    for (const std::string& log :
         {std::string("bbs-logs-archive/CALLERS.LOG"), std::string("bbs-logs-archive\\callers.log"), absolute,
          backslashed(absolute), "C:" + backslashed(absolute)})
        expect_found(base.path(), log);
    EXPECT_EQ(base.read("Tovik.REP"), repeated(5, section));
    // Missing either way: the number the prepared name gives.
    expect_refused(base.path(), "bbs-logs-archive/NOSUCH.LOG", "Path not found");
    expect_refused(base.path(), "no-such-archive/CALLERS.LOG", "Path not found");
    expect_refused(base.path(), "bbs-logs-archive", "File not found");
}

TEST_F(LinuxNames, ANameWithTwoDots) {
    base.write("callers-2026.12.log", sample_log);
    expect_found(base.path(), "callers-2026.12.log");
    expect_found(base.path(), "CALLERS-2026.12.LOG");
    EXPECT_EQ(base.read("Tovik.REP"), repeated(2, section));
    expect_refused(base.path(), "callers-2027.01.log", "Bad file name");
}

// A name whose last component is "." or ".." names a directory: the file before it is never
// opened, and the DOS result stands, the same as for the name ending in a separator.
TEST_F(LinuxNames, ANameEndingInADotComponentNamesADirectory) {
    base.write("callers.log", sample_log);
    base.write("callers-2026.12.log", sample_log);
    fs::create_directory(base.path() / "logs");
    struct refused {
        std::string name;
        std::string message;
    };
    for (const refused& test :
         {refused{"callers.log/.", "Path not found"}, refused{"callers.log\\.", "Path not found"},
          refused{"callers.log/x/..", "Path not found"}, refused{"callers.log/", "Path not found"},
          refused{"callers.log/./", "Path not found"}, refused{"C:callers.log/.", "Path not found"},
          refused{"callers-2026.12.log/.", "Bad file name"}, refused{"callers-2026.12.log/x/..", "Bad file name"},
          refused{"logs/../callers.log/..", "Path/File access error"}})
        expect_refused(base.path(), test.name, test.message);
    EXPECT_FALSE(base.exists("Tovik.REP"));
    // Stepping through a directory to the file is still found.
    expect_found(base.path(), "logs/../callers-2026.12.log");
}

// A report file that is a symbolic link to nothing has its target made, as an append redirection
// makes it, whatever the link's spelling; where the target's directory is missing, the open fails
// with "Path not found" and nothing is made.
TEST_F(LinuxNames, AReportFileLinkedToNothingHasItsTargetMade) {
    base.write("CALLERS.LOG", sample_log);
    for (const std::string& link : {std::string("Tovik.REP"), std::string("tovik.rep")}) {
        temporary_directory own;
        own.write("CALLERS.LOG", sample_log);
        fs::create_symlink("archive.rep", own.path() / link);
        process_result first = run(own.path(), "CALLERS.LOG");
        EXPECT_EQ(first.status, 0) << link;
        process_result second = run(own.path(), "CALLERS.LOG");
        EXPECT_EQ(second.status, 0) << link;
        EXPECT_TRUE(fs::is_symlink(own.path() / link)) << link;
        EXPECT_EQ(own.read("archive.rep"), repeated(2, section)) << link;
        EXPECT_EQ(std::distance(fs::directory_iterator(own.path()), fs::directory_iterator()), 3) << link;
    }
    fs::create_symlink("nosuch-directory/archive.rep", base.path() / "Tovik.REP");
    expect_refused(base.path(), "CALLERS.LOG", "Path not found");
    EXPECT_FALSE(fs::exists(base.path() / "nosuch-directory"));
    EXPECT_TRUE(fs::is_symlink(base.path() / "Tovik.REP"));
}

// A backslash inside the working directory's name is part of that name; one typed in a name
// separates its components.
TEST_F(LinuxNames, AWorkingDirectoryNamedWithABackslashBesideARealPath) {
    fs::create_directories(base.path() / "x\\y");
    fs::create_directories(base.path() / "x" / "y");
    write_file(base.path() / "x\\y" / "CALLERS.LOG", "IN X BACKSLASH Y 02-14-92\r\n");
    write_file(base.path() / "x" / "y" / "CALLERS.LOG", "IN X SLASH Y 02-14-92\r\n");
    fs::path odd = base.path() / "x\\y";

    process_result first = run(odd, "CALLERS.LOG");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.output,
              screen_lines("CALLERS.LOG", "02-14-92", "02-15-1992", {"IN X BACKSLASH Y 02-14-92"}, " 1", " 1"));
    process_result second = run(odd, "..\\x\\y\\CALLERS.LOG");
    EXPECT_EQ(second.status, 0);
    process_result third = run(odd, "../x\\y/CALLERS.LOG");
    EXPECT_EQ(third.status, 0);

    EXPECT_EQ(read_file(odd / "Tovik.REP"),
              report_section("02-15-1992", {"IN X BACKSLASH Y 02-14-92"}, " 1", " 1", "02-14-92") +
                  report_section("02-15-1992", {"IN X SLASH Y 02-14-92"}, " 1", " 1", "02-14-92") +
                  report_section("02-15-1992", {"IN X SLASH Y 02-14-92"}, " 1", " 1", "02-14-92"));
    EXPECT_FALSE(fs::exists(base.path() / "x" / "y" / "Tovik.REP"));
    EXPECT_EQ(read_file(base.path() / "x" / "y" / "CALLERS.LOG"), "IN X SLASH Y 02-14-92\r\n");
}

TEST_F(LinuxNames, TheReportFileReachedAnotherWayIsAlreadyOpen) {
    fs::path archive = base.path() / "bbs-logs-archive";
    fs::create_directory(archive);
    const std::string old_report = "OLD REPORT 02-14-92\r\n";
    write_file(archive / "Tovik.REP", old_report);
    fs::create_directory_symlink("bbs-logs-archive", base.path() / "link-to-the-archive");
    fs::create_symlink("Tovik.REP", archive / "callers-2026.12.log");
    for (const std::string& log :
         {std::string("../bbs-logs-archive/Tovik.REP"), std::string("..\\BBS-LOGS-ARCHIVE\\TOVIK.REP"),
          (archive / "Tovik.REP").string(), std::string("../link-to-the-archive/Tovik.REP"),
          (base.path() / "link-to-the-archive" / "TOVIK.REP").string(), std::string("callers-2026.12.log")})
        expect_refused(archive, log, "File already open");
    EXPECT_EQ(read_file(archive / "Tovik.REP"), old_report);
}

}  // namespace
}  // namespace tovik::testing
