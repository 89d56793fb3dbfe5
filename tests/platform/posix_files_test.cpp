// SPDX-License-Identifier: MIT
// The files and directories of the real platform: every descriptor a call opens is closed on
// every way out, and paths longer than the system takes whole are opened, created, classified
// and listed one directory at a time.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix_system.h"
#include "support/process.h"

namespace tovik::platform {
namespace {

using testing::temporary_directory;

// The descriptors the process has open now (the look itself holds one more, the same each time).
std::size_t open_descriptors() {
    std::size_t count = 0;
    // The entries of /proc/self/fd are the process's open descriptors, so two counts can be
    // compared; a descriptor closed while another leaks would leave the count unchanged.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A name of one directory on the long way down, long enough that a few make a path beyond
// PATH_MAX.
std::string level_name(std::size_t level) { return std::string(200, 'd') + std::to_string(level); }

// A directory so deep under the given one that its path is longer than PATH_MAX, made and removed
// one directory at a time; it holds a file "log" of one byte.
class deep_directory {
public:
    explicit deep_directory(const std::filesystem::path& under) : path_(under.string()) {
        // The given directory is the base at index 0. O_PATH is enough for a descriptor that
        // serves as the starting point of the *at calls.
        levels_.push_back(::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // A level adds a slash, 200 letters and its number, so 202 or 203 characters here. With
        // PATH_MAX at 4096 and a starting path of 30 characters, ten levels give 2050 and twelve
        // more give 4486, the first length above 4296.
        for (std::size_t level = 0; path_.size() <= PATH_MAX + 200; ++level) {
            std::string name = level_name(level);
            ::mkdirat(levels_.back(), name.c_str(), 0700);
            // Going from the parent's descriptor keeps the name handed to the system short,
            // however deep the directory lies. The directory called level_name(n) ends up at
            // levels_[n + 1].
            levels_.push_back(::openat(levels_.back(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            // The full path is only collected as text here, for the tests to hand to the platform;
            // as a whole it is too long for a single system call.
            path_ += "/" + name;
        }
        int file = ::openat(levels_.back(), "log", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (::write(file, "x", 1) != 1) ADD_FAILURE() << "the log of the deep directory was not written";
        ::close(file);
    }
    // A copy would close the same descriptors a second time and remove the same directories.
    deep_directory(const deep_directory&) = delete;
    deep_directory& operator=(const deep_directory&) = delete;
    ~deep_directory() {
        // AT_REMOVEDIR takes only empty directories, so the files go first. A test may have
        // created "new"; where it did not, the failed unlink is ignored.
        for (const char* name : {"log", "new"}) ::unlinkat(levels_.back(), name, 0);
        // From the deepest level up, since a directory can go only once its child is gone. With
        // three descriptors, level 2 removes name 1 from levels_[1], then level 1 removes name 0
        // from levels_[0]. Index 0 is the caller's directory, which stays; its descriptor alone is
        // closed.
        for (std::size_t level = levels_.size() - 1; level > 0; --level) {
            ::close(levels_[level]);
            ::unlinkat(levels_[level - 1], level_name(level - 1).c_str(), AT_REMOVEDIR);
        }
        ::close(levels_.front());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    // Owned by this object and open for its whole life, so a count of descriptors meant to stay
    // level has to start after construction.
    std::vector<int> levels_;
};

// A call of the platform, its outcome, and what it leaves open afterwards: nothing.
struct descriptor_case {
    const char* what;
    // Runs against a fresh directory that holds a one-byte file "plain". Results with open files
    // must be gone by the time it returns, because the descriptors are counted again right after.
    std::function<failure(posix_system&, const temporary_directory&)> call;
    failure expected;
};

std::string in(const temporary_directory& directory, const std::string& name) {
    return (directory.path() / name).string();
}

// A path beyond PATH_MAX whose first directory is missing: the walk down fails at once.
std::string long_missing_path(const temporary_directory& directory) {
    // Nothing is created on disk; the path is just text. The current length serves as the number
    // in each further name, and a name stays near 204 characters, within the usual limit of 255
    // for one component.
    std::string path = in(directory, "none");
    while (path.size() <= PATH_MAX) path += "/" + level_name(path.size());
    return path + "/log";
}

const descriptor_case descriptor_cases[] = {
    {"open of a missing file",
     [](posix_system& system, const temporary_directory& directory) {
         return system.open(in(directory, "missing"), access::read_only).error;
     },
     failure::file_not_found},
    {"open under a missing directory",
     [](posix_system& system, const temporary_directory& directory) {
         // The system gives ENOENT for a missing file and for a missing directory on the way
         // alike; the platform is expected to tell the two apart.
         return system.open(in(directory, "none/log"), access::read_write).error;
     },
     failure::path_not_found},
    {"open of a directory for reading, opened and then refused",
     [](posix_system& system, const temporary_directory& directory) {
         // The system itself lets a directory be opened for reading, so the refusal comes when a
         // descriptor already exists and has to be closed.
         return system.open(directory.path().string(), access::read_only).error;
     },
     failure::access_denied},
    {"open of a long path whose first directory is missing",
     [](posix_system& system, const temporary_directory& directory) {
         return system.open(long_missing_path(directory), access::read_only).error;
     },
     failure::path_not_found},
    {"creation of a file that exists",
     [](posix_system& system, const temporary_directory& directory) {
         return system.create(in(directory, "plain")).error;
     },
     failure::refused},
    {"creation through a link into a missing directory",
     [](posix_system& system, const temporary_directory& directory) {
         // The link's own directory exists but its target's does not, so the expected answer is
         // that of a missing path, not the refusal an existing name gets.
         std::filesystem::create_symlink(directory.path() / "none" / "target", directory.path() / "dangling");
         return system.create(in(directory, "dangling")).error;
     },
     failure::path_not_found},
    {"listing of a plain file",
     [](posix_system& system, const temporary_directory& directory) {
         return system.list_directory(in(directory, "plain")).error;
     },
     failure::path_not_found},
    {"listing of a missing directory",
     [](posix_system& system, const temporary_directory& directory) {
         return system.list_directory(in(directory, "missing")).error;
     },
     failure::file_not_found},
    {"listing of a long path whose first directory is missing",
     [](posix_system& system, const temporary_directory& directory) {
         // The same path gives path_not_found when opened as a file; a listing answers
         // file_not_found, as it does for a short missing directory.
         return system.list_directory(long_missing_path(directory)).error;
     },
     failure::file_not_found},
    {"duplicate of a handle that is not open",
     [](posix_system& system, const temporary_directory&) { return system.duplicate(handle{900}).error; },
     failure::refused},
    {"lock of a file whose name now leads to another",
     [](posix_system& system, const temporary_directory& directory) {
         // The open descriptor follows the file through its rename to "old", while "plain" becomes
         // a new file. The lock must notice that the name and the descriptor no longer mean the
         // same file.
         open_result opened = system.open(in(directory, "plain"), access::read_write);
         std::filesystem::rename(directory.path() / "plain", directory.path() / "old");
         directory.write("plain", "");
         return system.lock(opened.file.get(), in(directory, "plain")).error;
     },
     failure::file_not_found},
    {"serial port that is no terminal, opened and then refused",
     [](posix_system&, const temporary_directory&) {
         // The system passed in has no part here: this case needs one whose ports are /dev/null,
         // which opens normally but is no terminal.
         posix_system serial({"/dev/null", "/dev/null"});
         return serial.open_serial(1, serial_settings{}).error;
     },
     failure::no_such_unit},
    {"files opened, duplicated and closed",
     [](posix_system& system, const temporary_directory& directory) {
         open_result opened = system.open(in(directory, "plain"), access::read_only);
         open_result copy = system.duplicate(opened.file.get());
         open_result made = system.create(in(directory, "made"));
         // Success needs all three calls: a failed open or duplicate is turned into refused, which
         // differs from the expected none.
         return opened.error == failure::none && copy.error == failure::none ? made.error : failure::refused;
     },
     failure::none},
    {"listing of a directory",
     [](posix_system& system, const temporary_directory& directory) {
         return system.list_directory(directory.path().string()).error;
     },
     failure::none},
};

TEST(PlatformDescriptors, EveryCallClosesWhatItOpenedOnEveryWayOut) {
    for (const descriptor_case& each : descriptor_cases) {
        // Made anew for each case, since some cases rename "plain" or add entries.
        temporary_directory directory;
        directory.write("plain", "x");
        posix_system system;
        // Counted after the directory and the system exist, so whatever they hold open is in both
        // counts.
        std::size_t before = open_descriptors();
        EXPECT_EQ(each.call(system, directory), each.expected) << each.what;
        EXPECT_EQ(open_descriptors(), before) << each.what << " left a descriptor open";
    }
}

// Each failing call's result carries the system's own reason, and keeps it after later calls on the
// same thread succeed or fail otherwise; a failure that the service found itself carries none.
TEST(PlatformReasons, EachResultCarriesTheReasonOfItsOwnFailure) {
    temporary_directory directory;
    directory.write("plain", "x");
    posix_system system;
    // All the calls run before the first check, so a reason looked up late, from errno, would show
    // up as that of a later call.
    open_result missing = system.open(in(directory, "missing"), access::read_only);
    open_result no_directory = system.create(in(directory, "none/new"));
    seek_result bad_seek = system.seek(handle{900}, 0, seek_origin::start);
    size_result bad_size = system.file_size(handle{900});
    directory_listing no_listing = system.list_directory(in(directory, "plain"));
    // Same ENOENT as the creation under "none", but this call is expected to report it as
    // file_not_found.
    call_result no_space = system.query_free_space(in(directory, "none/deeper"));
    open_result opened = system.open(in(directory, "plain"), access::read_write);
    std::filesystem::rename(directory.path() / "plain", directory.path() / "old");
    directory.write("plain", "");
    call_result replaced = system.lock(opened.file.get(), in(directory, "plain"));
    call_result unknown_close = system.close(handle{900});

    struct reason_case {
        const char* what;
        failure error;
        int reason;
        failure expected_error;
        int expected_reason;
    };
    for (const reason_case& each : {
             reason_case{"open of a missing file", missing.error, missing.reason, failure::file_not_found, ENOENT},
             reason_case{"create in a missing directory", no_directory.error, no_directory.reason,
                         failure::path_not_found, ENOENT},
             reason_case{"seek of no handle", bad_seek.error, bad_seek.reason, failure::refused, EBADF},
             reason_case{"size of no handle", bad_size.error, bad_size.reason, failure::refused, EBADF},
             reason_case{"listing of a file", no_listing.error, no_listing.reason, failure::path_not_found, ENOTDIR},
             reason_case{"free space of a missing path", no_space.error, no_space.reason, failure::file_not_found,
                         ENOENT},
             reason_case{"lock of a name that leads elsewhere", replaced.error, replaced.reason,
                         failure::file_not_found, 0},
             reason_case{"close of no handle", unknown_close.error, unknown_close.reason, failure::refused, EBADF},
         }) {
        EXPECT_EQ(each.error, each.expected_error) << each.what;
        EXPECT_EQ(each.reason, each.expected_reason) << each.what;
    }
}

TEST(PlatformPaths, APathLongerThanTheSystemTakesIsWalkedOneDirectoryAtATime) {
    temporary_directory directory;
    deep_directory deep(directory.path());
    // Without this the test could pass on a path the system takes whole, and the walk would go
    // untested.
    ASSERT_GT(deep.path().size(), static_cast<std::size_t>(PATH_MAX));
    posix_system system;
    std::size_t before = open_descriptors();
    {
        // The block ends the life of the opened files, so their descriptors are closed before the
        // final count.
        EXPECT_EQ(system.classify(deep.path()), entry_type::directory);
        EXPECT_EQ(system.classify(deep.path() + "/log"), entry_type::other);
        EXPECT_EQ(system.classify(deep.path() + "/missing"), entry_type::missing);
        open_result log = system.open(deep.path() + "/log", access::read_only);
        ASSERT_EQ(log.error, failure::none);
        // Larger than the file, so a count of 1 shows that the read stopped at the end of the
        // single byte in "log".
        std::array<std::byte, 4> bytes{};
        EXPECT_EQ(system.read(log.file.get(), bytes).count, 1u);
        EXPECT_EQ(system.open(deep.path() + "/missing", access::read_only).error, failure::file_not_found);
        // Kept open for the lock below; the file itself is removed by the destructor of
        // deep_directory.
        open_result made = system.create(deep.path() + "/new");
        EXPECT_EQ(made.error, failure::none);
        directory_listing listing = system.list_directory(deep.path());
        EXPECT_EQ(listing.error, failure::none);
        // A directory is read in no guaranteed order, so the names are sorted before the
        // comparison. The exact match also requires that "." and ".." are left out.
        std::sort(listing.names.begin(), listing.names.end());
        EXPECT_EQ(listing.names, (std::vector<std::string>{"log", "new"}));
        // The lock compares the name with the open file, so the long path has to be resolved here
        // too.
        EXPECT_EQ(system.lock(made.file.get(), deep.path() + "/new").error, failure::none);
    }
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace tovik::platform
