// SPDX-License-Identifier: MIT
// File names as the open uses them: the device form, the prepared disk name, the host path, and
// the error numbers of drive and device failures.

#include "textio/files/file_name.h"

#include <gtest/gtest.h>

#include <optional>

#include "errors/run_error.h"
#include "support/fake_system.h"

namespace tovik::textio {
namespace {

using platform::failure;
using testing::fake_system;
using testing::op;

// The prepared name, or "error N" when preparing the name raises RunError N.
std::string prepare(fake_system& system, std::string_view name) {
    // Turning the exception into text lets a table hold both outcomes in one string column. An
    // exception of another type is not caught here and fails the test that called.
    try {
        // The device and whatever else prepared_name carries are dropped here, so tests that need
        // them call prepare_file_name themselves.
        return prepare_file_name(system, name).text;
    } catch (const RunError& failed) {
        // The prepared names expected in these tables begin with "C:", so this text cannot be
        // mistaken for one of them.
        return "error " + std::to_string(failed.number);
    }
}

// Directories of the given lengths, each with its closing backslash, as a name's leading part.
std::string directories_of(std::initializer_list<std::size_t> lengths) {
    std::string text;
    // A length of n adds n + 1 characters because of the backslash: {8, 8} gives 18. The length
    // sums in the tests below rest on this, and a name appended to the result needs no separator
    // of its own.
    for (std::size_t length : lengths) text += std::string(length, 'D') + "\\";
    return text;
}

// Runs typed names through the preparation with the fake system's default working directory, which
// shows up as "C:\BBS\" in front of relative names. The rows cover capitals, the 8.3 cut, refused
// characters, drives, "." and "..", and the length limit, which lies between 129 characters
// (accepted) and 130 (error 64).
TEST(PrepareFileName, NameTableWithCurrentDirectoryBbsOnDriveC) {
    // "C:\BBS\" is 7 characters; thirteen directories of eight characters bring it to 124.
    const std::string deep = directories_of({8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8});
    // The prefix counts towards the limit although it was not typed: the 117 characters of deep
    // become 124, which leaves room for five more. "ABCDE" just fits and "ABCDEF" is one too many.
    const std::string deep_prepared = "C:\\BBS\\" + deep;
    // Twelve such directories and one of four: 120 characters before the name.
    const std::string deep_120 = directories_of({8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 4});
    struct row {
        std::string name;
        std::string expected;
    };
    // A component without a dot gets one after eight characters, and at most three more follow:
    // "ABCDEFGHIJKLMN" gives "ABCDEFGH", a dot and "IJK", and "LMN" is dropped. In
    // "ABCDEFGHIJ.TXT" the typed dot would be the second one, so it fails like "A.B.C". Going up
    // works on what has been built so far: "LOGS\..\..\CALLERS.LOG" adds LOGS, removes it, then
    // removes BBS and ends at "C:\CALLERS.LOG", while one more ".." than there are directories is
    // error 64.
    const row rows[] = {
        {"callers.log", "C:\\BBS\\CALLERS.LOG"},
        {"CALLERSLOG", "C:\\BBS\\CALLERSL.OG"},
        {"ABCDEFGHIJKLMN", "C:\\BBS\\ABCDEFGH.IJK"},
        {"CALLERS.LOGX", "C:\\BBS\\CALLERS.LOG"},
        {"CALLERS.LOG ", "C:\\BBS\\CALLERS.LOG"},
        {"CALLERS ", "C:\\BBS\\CALLERS "},
        {"\tCALLERS.LOG", "error 64"},
        {"ABCDEFGHIJ.TXT", "error 64"},
        {"A.B.C", "error 64"},
        {"LOG;1", "error 64"},
        {"LOG,TXT", "error 64"},
        {".LOG", "error 64"},
        {"...\\X", "error 64"},
        {"LOG*.TXT", "error 64"},
        {"..\\CALLERS.LOG", "C:\\CALLERS.LOG"},
        {"../../CALLERS.LOG", "error 64"},
        {".\\CALLERS.LOG", "C:\\BBS\\CALLERS.LOG"},
        {"\\LOGS\\CALLERS.LOG", "C:\\LOGS\\CALLERS.LOG"},
        {"D:CALLERS.LOG", "error 68"},
        {"C:/LOGS/CALLERS.LOG", "C:/LOGS/CALLERS.LOG"},
        {"@:CALLERS.LOG", "error 68"},
        {"@:", "error 68"},
        {"", "error 52"},
        {deep + "ABCDE", deep_prepared + "ABCDE"},  // 129 characters
        {deep + "ABCDEF", "error 64"},              // 130 characters
        // Device forms that are not one: a disk name, or a colon in a component.
        {"KYBD", "C:\\BBS\\KYBD"},
        {"kybd.log", "C:\\BBS\\KYBD.LOG"},
        {"CON:", "error 64"},
        {"COM3:", "error 64"},
        // Drives.
        {"c:callers.log", "C:\\BBS\\CALLERS.LOG"},
        {"C:\\CALLERS.LOG", "C:\\CALLERS.LOG"},
        {"C:", "C:\\BBS\\"},
        {"d:\\CALLERS.LOG", "error 68"},
        {"A:X", "error 68"},
        {"Z:X", "error 68"},
        {"1:X", "error 68"},
        // Separators, "." and "..".
        {"\\", "C:\\"},
        {".", "C:\\BBS\\"},
        {"..", "C:\\"},
        {"LOGS\\..", "C:\\BBS\\"},
        {"LOGS\\.", "C:\\BBS\\LOGS\\"},
        {"LOGS\\..\\..\\CALLERS.LOG", "C:\\CALLERS.LOG"},
        {"LOGS/./CALLERS.LOG", "C:\\BBS\\LOGS/CALLERS.LOG"},
        {"\\..", "error 64"},
        {"..\\..", "error 64"},
        {"\\LOGS\\..\\..\\X", "error 64"},
        {"LOGS\\\\X", "C:\\BBS\\LOGS\\\\X"},
        {"LOGS\\\\..\\X", "C:\\BBS\\LOGS\\X"},
        {"...", "error 64"},
        {"..X", "error 64"},
        {".X\\Y", "error 64"},
        {". \\X", "error 64"},
        // Dots and the 8.3 rules.
        {"A..B", "error 64"},
        {"ABC.", "C:\\BBS\\ABC."},
        {"ABCDEFGH.", "C:\\BBS\\ABCDEFGH."},
        {"ABCDEFGHI", "C:\\BBS\\ABCDEFGH.I"},
        {"ABCDEFGHIJKLMNOP\\X", "C:\\BBS\\ABCDEFGH.IJK\\X"},
        {"A.BCDEFG\\H.IJKLM", "C:\\BBS\\A.BCD\\H.IJK"},
        {"A.LOG.X", "error 64"},
        {"a b.c d", "C:\\BBS\\A B.C D"},
        // Characters: capitals for a to z only, every refused byte, the rest as typed.
        {"caf\xe9\x81.\x7f", "C:\\BBS\\CAF\xe9\x81.\x7f"},
        {"x\x01", "error 64"},
        {"x\x1f", "error 64"},
        {std::string("x\0y", 3), "error 64"},
        {"A\"B", "error 64"},
        {"A+B", "error 64"},
        {"AB:C", "error 64"},
        {"A<B", "error 64"},
        {"A=B", "error 64"},
        {"A>B", "error 64"},
        {"A[B", "error 64"},
        {"A]B", "error 64"},
        {"A|B", "error 64"},
        {"~!@#$%^&", "C:\\BBS\\~!@#$%^&"},
        {"(){}'`-_", "C:\\BBS\\(){}'`-_"},
        // Patterns: refused in the last component only.
        {"LOG?.TXT", "error 64"},
        {"LOGS\\*", "error 64"},
        {"LOG?\\X", "C:\\BBS\\LOG?\\X"},
        {"*\\", "C:\\BBS\\*\\"},
        // The length counts every character placed, also one the rules then drop.
        {deep + "A.BCD", deep_prepared + "A.BCD"},  // 129 characters
        {deep + "A.BCDE", "error 64"},
        {deep + "ABC\\..\\X", "error 64"},  // 130 when placed, although ".." would shorten it
        // The dot put in before a ninth name character counts as well.
        {deep_120 + "ABCDEFGH", "C:\\BBS\\" + deep_120 + "ABCDEFGH"},
        {deep_120 + "ABCDEFGHI", "error 64"},
    };
    for (const row& r : rows) {
        // A new system for each row keeps one name's preparation from affecting the next.
        fake_system system;
        EXPECT_EQ(prepare(system, r.name), r.expected) << "name: " << r.name;
    }
}

// The part that comes from the working directory follows other rules than the typed part: it is
// neither capitalised nor cut to 8.3, and it adds at most 64 characters to the counted length. The
// prepared text may therefore be far longer than 129 characters.
TEST(PrepareFileName, CurrentDirectoryIsTakenAsTheSystemGivesIt) {
    // Sixty-one and sixty-two characters of a name's own, in 8.3 components.
    const std::string name_61 = directories_of({8, 8, 8, 8, 8, 8}) + "ABCDEFG";
    // One character more than name_61 and otherwise alike, so a pair of rows with the two names
    // puts the limit exactly between a counted 129 and 130.
    const std::string name_62 = directories_of({8, 8, 8, 8, 8, 8}) + "ABCDEFGH";
    const std::string w64(64, 'w');
    // One past the cap. With name_61 the real text has 3 + 65 + 1 + 61 = 130 characters, yet it is
    // accepted because the 65 count as 64. Counting real characters would give error 64 here.
    const std::string w65(65, 'w');
    const std::string w300(300, 'w');
    const std::string a100(100, 'a');
    const std::string b100(100, 'b');
    struct row {
        std::string working_directory;
        std::string name;
        std::string expected;
    };
    // Spaces, small letters and extra dots survive in the directory part: "/home/Sysop/bbs
    // files.d/x.y.z" keeps them all, while the typed "callers.log" after it becomes "CALLERS.LOG".
    // The cap applies to what ".." leaves: with two directories of 100 characters, one ".." leaves
    // 100, counted as 64, and name_61 brings the sum to 129 again.
    const row rows[] = {
        {"/", "callers.log", "C:\\CALLERS.LOG"},
        {"/", "..\\X", "error 64"},
        {"/home/Sysop/bbs files.d/x.y.z", "callers.log", "C:\\home\\Sysop\\bbs files.d\\x.y.z\\CALLERS.LOG"},
        {"/home/Sysop/bbs", "..\\..\\LOGS\\X", "C:\\home\\LOGS\\X"},
        {"/home/Sysop/bbs", "\\X", "C:\\X"},
        {"/" + w64, "", "error 52"},
        // Up to 64 characters the working directory counts as it is: "C:\", 64, "\" and 61 make 129.
        {"/" + w64, name_61, "C:\\" + w64 + "\\" + name_61},
        {"/" + w64, name_62, "error 64"},
        // A longer one counts as 64, however long it is.
        {"/" + w65, name_61, "C:\\" + w65 + "\\" + name_61},
        {"/" + w65, name_62, "error 64"},
        {"/" + w300, name_61, "C:\\" + w300 + "\\" + name_61},
        {"/" + w300, name_62, "error 64"},
        {"/" + w300, "C:", "C:\\" + w300 + "\\"},
        {"/" + w300, "..\\X", "C:\\X"},
        {"/" + w300, "\\X", "C:\\X"},
        // What ".." leaves of it counts as 64 at most, and its own characters below that.
        {"/" + a100 + "/" + b100, "..\\" + name_61, "C:\\" + a100 + "\\" + name_61},
        {"/" + a100 + "/" + b100, "..\\" + name_62, "error 64"},
        {"/" + a100 + "/" + w64.substr(0, 10), "..\\..\\" + name_61 + "\\X", "C:\\" + name_61 + "\\X"},
        // A backslash inside one of its names is part of that name: ".." steps over the name whole.
        {"/T/X\\Y", "CALLERS.LOG", "C:\\T\\X\\Y\\CALLERS.LOG"},
        {"/T/X\\Y", "..\\CALLERS.LOG", "C:\\T\\CALLERS.LOG"},
        {"/T/X\\Y", "..\\..\\CALLERS.LOG", "C:\\CALLERS.LOG"},
        {"/T/X\\Y", "..\\..\\..\\CALLERS.LOG", "error 64"},
        {"/X\\Y", "..\\..\\X", "error 64"},
        {"/X\\Y", ".", "C:\\X\\Y\\"},
        {"/X/Y\\", "A", "C:\\X\\Y\\\\A"},  // a name that ends in a backslash still gets its separator
        {"/X/Y\\", "..\\A", "C:\\X\\A"},
    };
    for (const row& r : rows) {
        fake_system system;
        // Has to be set before the call to prepare, which asks the system for the directory while
        // it builds the name.
        system.working_directory = r.working_directory;
        EXPECT_EQ(prepare(system, r.name), r.expected) << r.working_directory << " then " << r.name;
    }
}

// Covers which queries a disk name causes and which error number each failure turns into. The free
// space query runs for a name on drive C:, the current directory query only when the name does not
// start at the root.
TEST(PrepareFileName, SystemQueriesAndTheirFailures) {
    {
        // Both names share this system, so the counts add up: the second name raises the free
        // space count from 1 to 2 and the current directory count from 0 to 1.
        fake_system system;
        EXPECT_EQ(prepare(system, "\\LOGS\\X"), "C:\\LOGS\\X");
        EXPECT_EQ(system.calls[op::query_free_space], 1) << "asked for every disk name";
        EXPECT_EQ(system.calls[op::current_directory], 0) << "not needed after a leading separator";
        EXPECT_EQ(prepare(system, "X"), "C:\\BBS\\X");
        EXPECT_EQ(system.calls[op::query_free_space], 2);
        EXPECT_EQ(system.calls[op::current_directory], 1);
    }
    struct row {
        op operation;
        failure error;
        std::string expected;
    };
    // Both failures of the current directory query give 68, whatever the cause. Failures of the
    // free space query are told apart: 57, 70, 71 and 72 have one cause each here, and the
    // remaining three causes share 68.
    const row rows[] = {
        {op::current_directory, failure::file_not_found, "error 68"},
        {op::current_directory, failure::access_denied, "error 68"},
        {op::query_free_space, failure::not_ready, "error 71"},
        {op::query_free_space, failure::media_type, "error 72"},
        {op::query_free_space, failure::no_such_unit, "error 68"},
        {op::query_free_space, failure::device_error, "error 57"},
        {op::query_free_space, failure::refused, "error 68"},
        {op::query_free_space, failure::access_denied, "error 68"},
        {op::query_free_space, failure::write_protected, "error 70"},
    };
    for (const row& r : rows) {
        fake_system system;
        system.fail(r.operation, r.error);
        // The name has to be a relative one. After a leading separator the current directory is
        // not asked for, and the failures set on that query would go unnoticed.
        EXPECT_EQ(prepare(system, "CALLERS.LOG"), r.expected)
            << testing::op_name(r.operation) << " " << platform::failure_name(r.error);
    }
    // Error 68 also stands for several failed queries, so the number alone does not show where it
    // came from. The count of 0 shows that the drive letter was refused before the system was
    // asked.
    fake_system system;
    EXPECT_EQ(prepare(system, "D:X"), "error 68");
    EXPECT_EQ(system.calls[op::query_free_space], 0) << "no drive but C: is asked for";
}

// The device form is tested before any disk rule. Its four letters and the colon must stand at the
// very start, so "C:KYBD:" is no device, and whatever follows the colon is left to the device.
TEST(DeviceForm, FourLettersOfADeviceAndAColonInAnyCase) {
    struct row {
        std::string name;
        device_name device;
    };
    // "PIPE:x\y|z" holds small letters, a separator and a "|". As a disk name it would be refused
    // for the "|"; as a device it has to come back character for character.
    const row rows[] = {
        {"KYBD:", device_name::keyboard},
        {"kybd:", device_name::keyboard},
        {"SCRN:", device_name::screen},
        {"CONS:", device_name::console},
        {"cOm1:9600,N,8,1", device_name::com1},
        {"COM2:", device_name::com2},
        {"LPT1:", device_name::lpt1},
        {"LPT2:", device_name::lpt2},
        {"Lpt3:", device_name::lpt3},
        {"PIPE:x\\y|z", device_name::pipe},
        {"KYBD", device_name::none},
        {"KYBDX", device_name::none},
        {"KYB:", device_name::none},
        {"COM3:", device_name::none},
        {"CON:", device_name::none},
        {"C:KYBD:", device_name::none},
    };
    for (const row& r : rows) {
        EXPECT_EQ(device_of(r.name), r.device) << r.name;
        // The rest would not work for these rows: "CON:" and "COM3:" make prepare_file_name raise
        // error 64, which nothing here catches.
        if (r.device == device_name::none) continue;
        // Made anew for each device, so that the zero counts below speak for this name alone.
        fake_system system;
        prepared_name prepared = prepare_file_name(system, r.name);
        EXPECT_EQ(prepared.device, r.device) << r.name;
        EXPECT_EQ(prepared.text, r.name) << "the whole name goes with the device";
        EXPECT_EQ(system.calls[op::query_free_space], 0) << r.name;
        EXPECT_EQ(system.calls[op::current_directory], 0) << r.name;
    }
}

// host_path turns a prepared name into a path by looking up one component after another without
// regard to case. An exact match is preferred, then the first match in byte order. From the first
// component that is not found, the rest stays as written.
TEST(HostPath, EachComponentIsFoundInItsDirectory) {
    fake_system system;
    // Directories are listed apart from files because the device names depend on them: NUL becomes
    // "/dev/null" in "/BBS", but stays an ordinary name below "/NOSUCH", which is not in this set.
    system.directories = {"/", "/BBS", "/Logs", "/var", "/var/bbs", "/MIXED", "/EXACT"};
    // "/BBS/NUL.TXT" exists here as a plain file, yet its row expects "/dev/null", so the device
    // takes precedence over a file of that name. "/BBS/NULL" shows that a longer name beginning
    // with NUL is no device, and it serves as the file that is no directory.
    for (const char* path :
         {"/BBS/callers.log", "/Logs/Callers.Log", "/var/bbs/CALLERS.LOG", "/MIXED/callers.log", "/MIXED/cALLERS.LOG",
          "/MIXED/Callers.log", "/EXACT/callers.log", "/EXACT/CALLERS.LOG", "/BBS/NULL", "/BBS/NUL.TXT"})
        system.files[path] = {};
    struct row {
        std::string prepared;
        std::string expected;
    };
    // In "/MIXED" there are "callers.log", "cALLERS.LOG" and "Callers.log" but no exact
    // "CALLERS.LOG". Capital letters come before small ones in byte order, so "Callers.log" is
    // taken. In "C:\VAR\NOSUCH\DEEPER\X" the first component is found as "var" and the other three
    // keep their capitals.
    const row rows[] = {
        {"C:\\BBS\\CALLERS.LOG", "/BBS/callers.log"},
        {"C:\\LOGS\\CALLERS.LOG", "/Logs/Callers.Log"},
        {"C:/VAR/BBS/CALLERS.LOG", "/var/bbs/CALLERS.LOG"},
        {"C:\\EXACT\\CALLERS.LOG", "/EXACT/CALLERS.LOG"},  // the exact name wins
        {"C:\\MIXED\\CALLERS.LOG", "/MIXED/Callers.log"},  // the first in byte order of several
        {"C:\\NOSUCH\\CALLERS.LOG", "/NOSUCH/CALLERS.LOG"},
        {"C:\\BBS\\NOSUCH.LOG", "/BBS/NOSUCH.LOG"},
        {"C:\\VAR\\NOSUCH\\DEEPER\\X", "/var/NOSUCH/DEEPER/X"},
        {"C:\\BBS\\\\CALLERS.LOG", "/BBS/callers.log"},
        {"C:\\", "/"},
        {"C:\\BBS\\", "/BBS/"},
        {"C:\\BBS\\NULL", "/BBS/NULL"},
        // The system's own devices, whatever the extension and the directory.
        {"C:\\BBS\\NUL", "/dev/null"},
        {"C:\\BBS\\NUL.TXT", "/dev/null"},
        {"C:\\NOSUCH\\NUL.", "/NOSUCH/NUL."},     // only in a directory that exists
        {"C:\\BBS\\NULL\\NUL", "/BBS/NULL/NUL"},  // a file is no directory
        {"C:\\NOSUCH\\CON", "/NOSUCH/CON"},
        {"C:\\CON", "/dev/tty"},
        {"C:/VAR/CON.LOG", "/dev/tty"},
        {"C:\\BBS\\CON ", "/dev/tty"},
        {"C:\\NUL\\X", "/NUL/X"},
        {"C:\\BBS\\CONS", "/BBS/CONS"},
    };
    // The prepared name is built by hand from a device and a text, without prepare_file_name, so
    // no working directory is involved and the lookup starts at the root.
    for (const row& r : rows) EXPECT_EQ(host_path(system, {device_name::none, r.prepared}), r.expected) << r.prepared;
}

// A directory that cannot be listed is no error for host_path. It ends the lookup, and the name
// goes on to the open with the remaining components unchanged.
TEST(HostPath, AnUnreadableDirectoryLeavesTheRestAsWritten) {
    fake_system system;
    system.directories.insert("/BBS/Logs");
    system.files["/BBS/Logs/callers.log"] = {};
    // The 2 picks the second listing: "/" is read and gives "BBS", then the listing of "/BBS"
    // fails. "LOGS" therefore keeps its capitals although "/BBS/Logs" exists.
    system.fail(op::list_directory, failure::access_denied, 2);
    EXPECT_EQ(host_path(system, {device_name::none, "C:\\BBS\\LOGS\\CALLERS.LOG"}), "/BBS/LOGS/CALLERS.LOG");
    // A third listing would mean that the search went on below a component it could not look up.
    EXPECT_EQ(system.calls[op::list_directory], 2);
}

// The working directory is "/T" followed by one directory whose own name holds a backslash.
// "CALLERS.LOG" and "\T\X\Y\CALLERS.LOG" are prepared to the same text here but lead to different
// files, so the text alone cannot decide the path.
TEST(HostPath, TheWorkingDirectoryIsUsedAsTheSystemGivesIt) {
    fake_system system;
    system.working_directory = "/T/X\\Y";
    // Both readings of "X\Y", as one name and as two, exist and hold a callers.log. Either way a
    // file is found, and the result shows which reading was used.
    system.directories = {"/", "/T", "/T/X\\Y", "/T/X", "/T/X/Y"};
    system.files["/T/X\\Y/callers.log"] = {};
    system.files["/T/X/Y/callers.log"] = {};
    struct row {
        std::string name;
        std::string expected;
    };
    const row rows[] = {
        {"CALLERS.LOG", "/T/X\\Y/callers.log"},
        {"..\\X\\Y\\CALLERS.LOG", "/T/X/Y/callers.log"},
        {"\\T\\X\\Y\\CALLERS.LOG", "/T/X/Y/callers.log"},
        {"C:", "/T/X\\Y/"},
        {"..", "/T/"},
        {"NUL", "/dev/null"},
        {"..\\NUL", "/dev/null"},
        {"NOSUCH\\NUL", "/T/X\\Y/NOSUCH/NUL"},
    };
    // The whole prepared_name is passed on, not just its text; rebuilding it from the text would
    // send "CALLERS.LOG" to "/T/X/Y".
    for (const row& r : rows) EXPECT_EQ(host_path(system, prepare_file_name(system, r.name)), r.expected) << r.name;
}

// The path of the working directory is used as it stands, and the lookup begins with the first
// typed component inside it.
TEST(HostPath, TheWorkingDirectoryIsNeverLookedUp) {
    fake_system system;
    // The length is no obstacle to the preparation: the directory part counts as 64, so the name
    // comes to 3 + 64 + 1 + 11 = 79.
    system.working_directory = "/" + std::string(300, 'a') + "/" + std::string(300, 'b');
    // The two parents are left out of the set, so a lookup that started at the root would have
    // nothing to find there.
    system.directories.insert(system.working_directory);
    system.files[system.working_directory + "/Callers.Log"] = {};
    prepared_name prepared = prepare_file_name(system, "CALLERS.LOG");
    EXPECT_EQ(host_path(system, prepared), system.working_directory + "/Callers.Log");
    EXPECT_EQ(system.calls[op::list_directory], 1) << "only the working directory itself is listed";
}

// path_as_written looks components up as host_path does but applies no 8.3 rules: long names,
// several dots, a leading dot and a tab pass through, although prepare_file_name would cut or
// refuse them.
TEST(PathAsWritten, EachComponentKeptWholeAndFoundInItsDirectory) {
    fake_system system;
    system.directories = {"/", "/BBS", "/BBS/bbs-logs-archive", "/srv", "/srv/Bbs-Logs-Archive", "/T", "/T/X\\Y"};
    for (const char* path : {"/BBS/callers-2026.12.log", "/BBS/bbs-logs-archive/CALLERS.LOG", "/BBS/.hidden"})
        system.files[path] = {};
    // An expected value of nullopt means that the name climbs above the root, the case in which
    // prepare_file_name raises error 64.
    struct row {
        std::string working_directory;
        std::string name;
        std::optional<std::string> expected;
    };
    // "c:SRV" has no separator after the drive, so it is looked up in "/BBS" and does not reach
    // the existing "/srv". "../SRV/../BBS/CALLERS-2026.12.LOG" goes from "/BBS" to the root, into
    // SRV, back to the root and into BBS, where the file is found in small letters. Empty and "."
    // components disappear, but a closing separator is kept.
    const row rows[] = {
        {"/BBS", "CALLERS-2026.12.LOG", "/BBS/callers-2026.12.log"},
        {"/BBS", "callers-2026.12.log", "/BBS/callers-2026.12.log"},
        {"/BBS", "BBS-LOGS-ARCHIVE\\CALLERS.LOG", "/BBS/bbs-logs-archive/CALLERS.LOG"},
        {"/BBS", "BBS-LOGS-ARCHIVE/CALLERS.LOG", "/BBS/bbs-logs-archive/CALLERS.LOG"},
        {"/", "\\SRV\\BBS-LOGS-ARCHIVE\\X", "/srv/Bbs-Logs-Archive/X"},
        {"/BBS", "C:/SRV/BBS-LOGS-ARCHIVE/X", "/srv/Bbs-Logs-Archive/X"},
        {"/BBS", "c:SRV", "/BBS/SRV"},
        {"/BBS", ".HIDDEN", "/BBS/.hidden"},
        {"/BBS", "A.B.C", "/BBS/A.B.C"},
        {"/BBS", "...", "/BBS/..."},
        {"/BBS", "\tTAB", "/BBS/\tTAB"},
        {"/BBS", "./X//Y/.", "/BBS/X/Y"},
        {"/BBS", "..\\..\\X", std::nullopt},
        {"/BBS", "../SRV/../BBS/CALLERS-2026.12.LOG", "/BBS/callers-2026.12.log"},
        {"/BBS", "", "/BBS"},
        {"/BBS", "BBS-LOGS-ARCHIVE\\", "/BBS/bbs-logs-archive/"},
        {"/T/X\\Y", "Z", "/T/X\\Y/Z"},
        {"/T/X\\Y", "..\\Z", "/T/Z"},
        // The system's devices, only in a directory that exists.
        {"/BBS", "BBS-LOGS-ARCHIVE\\NUL", "/dev/null"},
        {"/BBS", "NOSUCH-DIRECTORY\\NUL.TXT", "/BBS/NOSUCH-DIRECTORY/NUL.TXT"},
        {"/BBS", "con.2026.log", "/dev/tty"},
    };
    // All rows share one system, so the count checked after the loop covers the whole table.
    for (const row& r : rows) EXPECT_EQ(path_as_written(system, r.name, r.working_directory), r.expected) << r.name;
    EXPECT_EQ(system.calls[op::current_directory], 0) << "the working directory is the one the preparation had";
}

}  // namespace
}  // namespace tovik::textio
