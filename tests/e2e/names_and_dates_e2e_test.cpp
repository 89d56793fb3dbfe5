// SPDX-License-Identifier: MIT
// The built program on the names and dates a Linux sysop types: the log's name as written beside
// the file that its DOS form finds, dates with four-digit years, today and yesterday under a fixed
// clock, "-" for standard input, and what standard error says for a mistyped date and for each
// failed open.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/expected.h"
#include "support/fixed_time_test.h"
#include "support/process.h"

namespace tovik::testing {
namespace {

// GoogleTest builds a new fixture for each test, so each test starts in its own directory. Within
// a test the directory stays, and Tovik.REP gains a section with each run that completes, so a
// test that reads the report must count the runs before it.
class NamesAndDates : public fixed_time_test {
protected:
    // Runs the program in the test's directory under the fixture's environment, with input as its
    // standard input. Tests that need another clock, another program or another output file fill
    // run_options themselves and call run_tovik directly.
    process_result run(const std::vector<std::string>& arguments, const std::string& input = {}) {
        run_options options{environment, input};
        return run_tovik(directory.path(), arguments, options);
    }

    temporary_directory directory;
};

// Each file holds one line that names it, dated 02-14-92, so the output tells which was read.
std::string line_of(const std::string& name) { return name + " CALLER 02-14-92"; }

// Each name is looked for as typed before its shortened DOS form. CALLERS.LOG2 shortens to
// CALLERS.LOG, so with callers.log also present a wrong choice would list the line of another file
// and fail the comparison.
TEST_F(NamesAndDates, TheFileAsWrittenWinsOverTheOneItsDosFormFinds) {
    for (const char* name : {"callers.log", "callers.log2", "callers.log-20270103", "callersnode2.log"})
        directory.write(name, line_of(name) + "\r\n");
    struct row {
        std::string typed;
        std::string read;  ///< the file whose line the run lists
    };
    // The last row has no file spelled as typed, yet callers.log2 must still win over callers.log:
    // a difference in case alone counts as found before the extension is cut to three letters.
    const row rows[] = {
        {"callers.log", "callers.log"},
        {"callers.log2", "callers.log2"},
        {"callers.log-20270103", "callers.log-20270103"},
        {"callersnode2.log", "callersnode2.log"},
        {"CALLERS.LOG2", "callers.log2"},
    };
    for (const row& r : rows) {
        process_result result = run({r.typed, "02-14-92"});
        EXPECT_EQ(result.status, 0) << r.typed;
        std::string shown = r.typed;
        // The screen shows the typed name in capitals, whichever file was read. Only ASCII letters
        // move, 'c' (0x63) to 'C' (0x43); digits, dots and dashes stay as they are.
        for (char& character : shown)
            if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 0x20);
        EXPECT_EQ(result.output, screen_lines(shown, "02-14-92", "02-15-1992", {line_of(r.read)}, " 1", " 1"))
            << r.typed;
        EXPECT_EQ(result.error_output, "") << r.typed;
    }
}

// Of names that differ in case alone, the one typed is read; a name typed in neither case reads
// the first of them in byte order.
TEST_F(NamesAndDates, TheLettersAsTypedChooseAmongNamesThatDifferInCaseAlone) {
    // The two names must be separate files, so the test needs a file system that tells case apart;
    // elsewhere the second write would replace the first.
    for (const char* name : {"Callers.log2", "callers.log2"}) directory.write(name, line_of(name) + "\r\n");
    struct row {
        std::string typed;
        std::string read;
    };
    // In the last row no name matches exactly. 'C' (0x43) sorts before 'c' (0x63), so Callers.log2
    // is the one read. The screen line is the same in the three rows, and the listed caller alone
    // tells the files apart.
    const row rows[] = {
        {"callers.log2", "callers.log2"},
        {"Callers.log2", "Callers.log2"},
        {"CALLERS.LOG2", "Callers.log2"},
    };
    for (const row& r : rows) {
        process_result result = run({r.typed, "02-14-92"});
        EXPECT_EQ(result.status, 0) << r.typed;
        EXPECT_EQ(result.output, screen_lines("CALLERS.LOG2", "02-14-92", "02-15-1992", {line_of(r.read)}, " 1", " 1"))
            << r.typed;
    }
}

TEST_F(NamesAndDates, WhereNothingIsFoundAsWrittenTheDosFormStandsAndADeviceKeepsItsDevice) {
    // With CALLERS.LOG the sole file here, neither CALLERS.LOG2 nor a variant of it in another
    // case exists, so the open falls back to the DOS form and the extension loses its fourth
    // character.
    directory.write("CALLERS.LOG", line_of("CALLERS.LOG") + "\r\n");
    process_result dos_form = run({"CALLERS.LOG2", "02-14-92"});
    EXPECT_EQ(dos_form.status, 0);
    EXPECT_EQ(dos_form.output,
              screen_lines("CALLERS.LOG2", "02-14-92", "02-15-1992", {line_of("CALLERS.LOG")}, " 1", " 1"));

    // The file exists under the very name typed and holds a matching line, so the zero matches and
    // zero lines expected below show that the device was read and not the file.
    directory.write("nul.log", line_of("nul.log") + "\r\n");
    process_result device = run({"nul.log", "02-14-92"});
    EXPECT_EQ(device.status, 0);
    EXPECT_EQ(device.output, screen_lines("NUL.LOG", "02-14-92", "02-15-1992", {}, " 0", " 0"));
}

TEST_F(NamesAndDates, ALongDateIsTheKeyWhole) {
    directory.write("CALLERS.LOG",
                    "A 02-14-1992\r\n"
                    "B 03-14-1992\r\n"
                    "C 1892-02-14\r\n"
                    "D 1992-02-14\r\n"
                    "E 2092-02-14\r\n"
                    "F 02-14-92\r\n"
                    "G 02/14/1992\r\n"
                    "H 14.02.1992\r\n"
                    "I 12-14-1992\r\n"
                    "J 2-14-1992\r\n");
    struct row {
        std::string key;
        std::vector<std::string> matches;
    };
    // The key is matched as plain text anywhere in a line, so 2-14-1992 is also found inside
    // 02-14-1992 and 12-14-1992 and gives three matches. Separators count too: the key with
    // slashes finds G and not A.
    const std::vector<row> rows = {
        {"02-14-1992", {"A 02-14-1992"}}, {"2-14-1992", {"A 02-14-1992", "I 12-14-1992", "J 2-14-1992"}},
        {"1992-02-14", {"D 1992-02-14"}}, {"02/14/1992", {"G 02/14/1992"}},
        {"14.02.1992", {"H 14.02.1992"}},
    };
    for (const row& r : rows) {
        process_result result = run({"callers.log", r.key});
        EXPECT_EQ(result.status, 0) << r.key;
        // Counts are written with a blank in front, as in " 3", and the expected texts here follow
        // that form.
        std::string count = " " + std::to_string(r.matches.size());
        EXPECT_EQ(result.output, screen_lines("CALLERS.LOG", r.key, "02-15-1992", r.matches, count, " 10")) << r.key;
        EXPECT_EQ(result.error_output, "") << r.key;
    }
    // The five runs appended to one report file, so the sections stand in the order of the rows
    // above. A row added, removed or moved there needs the same change here.
    EXPECT_EQ(
        directory.read("Tovik.REP"),
        report_section("02-15-1992", {"A 02-14-1992"}, " 1", " 10", "02-14-1992") +
            report_section("02-15-1992", {"A 02-14-1992", "I 12-14-1992", "J 2-14-1992"}, " 3", " 10", "2-14-1992") +
            report_section("02-15-1992", {"D 1992-02-14"}, " 1", " 10", "1992-02-14") +
            report_section("02-15-1992", {"G 02/14/1992"}, " 1", " 10", "02/14/1992") +
            report_section("02-15-1992", {"H 14.02.1992"}, " 1", " 10", "14.02.1992"));
}

// Today and yesterday are the local date at the start, across a month's, a year's and a leap
// day's end.
TEST_F(NamesAndDates, TodayAndYesterdayAreTheLocalDate) {
    directory.write("CALLERS.LOG",
                    "A 02-28-27\r\n"
                    "B 03-01-27\r\n"
                    "C 02-29-28\r\n"
                    "D 03-01-28\r\n"
                    "E 12-31-26\r\n"
                    "F 01-01-27\r\n"
                    "G 01-31-27\r\n"
                    "H 02-01-27\r\n");
    struct row {
        std::string when;
        std::string header;
        std::string word;
        std::string key;
        std::string match;
    };
    // Each row sets its own clock. Yesterday on 2027-03-01 is 02-28-27, but in the leap year 2028
    // it is 02-29-28. The times 00:00:05 and 23:59:00 stand close to midnight, where an error of
    // hours in the local date would give another day.
    const row rows[] = {
        {"2027-03-01 10:00:00", "03-01-2027", "yesterday", "02-28-27", "A 02-28-27"},
        {"2027-03-01 10:00:00", "03-01-2027", "today", "03-01-27", "B 03-01-27"},
        {"2028-03-01 00:00:05", "03-01-2028", "YESTERDAY", "02-29-28", "C 02-29-28"},
        {"2028-03-01 23:59:00", "03-01-2028", "TODAY", "03-01-28", "D 03-01-28"},
        {"2027-01-01 10:00:00", "01-01-2027", "Yesterday", "12-31-26", "E 12-31-26"},
        {"2027-01-01 10:00:00", "01-01-2027", "Today", "01-01-27", "F 01-01-27"},
        {"2027-02-01 10:00:00", "02-01-2027", "yesterday", "01-31-27", "G 01-31-27"},
    };
    for (const row& r : rows) {
        // The clock of the row takes the place of the fixture's environment, so the run helper,
        // which passes that one, does not serve here.
        run_options options{fixed_time(r.when), ""};
        process_result result = run_tovik(directory.path(), {"callers.log", r.word}, options);
        EXPECT_EQ(result.status, 0) << r.when << " " << r.word;
        // The screen shows the date that the word stands for, in the two-digit form searched for,
        // and not the word itself; the header line has the same clock's date with four digits.
        EXPECT_EQ(result.output, screen_lines("CALLERS.LOG", r.key, r.header, {r.match}, " 1", " 8"))
            << r.when << " " << r.word;
        EXPECT_EQ(result.error_output, "") << r.word;
    }
}

TEST_F(NamesAndDates, ADashIsStandardInputUnlessAFileHasThatName) {
    process_result piped = run({"-", "02-14-92"}, "ANN 02-13-92\r\nBOB 02-14-92\r\nCY 02-15-92\r\n");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.output, screen_lines("-", "02-14-92", "02-15-1992", {"BOB 02-14-92"}, " 1", " 3"));
    // Read before the second run below, which would append a section of its own.
    EXPECT_EQ(directory.read("Tovik.REP"), report_section("02-15-1992", {"BOB 02-14-92"}, " 1", " 3", "02-14-92"));

    // From here on a file named - exists. The second run gets a matching line on its standard
    // input as well, so a wrong choice of source would show in the listed caller.
    directory.write("-", "DASH FILE 02-14-92\r\n");
    process_result file = run({"-", "02-14-92"}, "FROM THE PIPE 02-14-92\r\n");
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.output, screen_lines("-", "02-14-92", "02-15-1992", {"DASH FILE 02-14-92"}, " 1", " 1"));
}

TEST_F(NamesAndDates, StandardInputThatIsTheReportFileIsRefused) {
    directory.write("Tovik.REP", "OLD\r\n");
    run_options options{environment, ""};
    // Standard input from the report file itself, as `tovik - DATE < Tovik.REP` gives it.
    // A shell of the machine starts the program: not under an emulator, which would run the shell.
    if (!program_emulator().empty()) GTEST_SKIP() << "the shell would run under the emulator";
    options.program = "/bin/sh";
    // In sh -c the first argument after the command text becomes $0, here the path of the program.
    // The exec replaces the shell with it, so the status and output checked below are the
    // program's own.
    process_result result =
        run_tovik(directory.path(), {"-c", "exec \"$0\" - 02-14-92 < Tovik.REP", tovik_binary()}, options);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(mask_locations(result.output),
              "Searching - for callers on 02-14-92\r\n" + error_report("File already open"));
    // The refusal must come before anything is written; a run that went on would read the lines it
    // was appending.
    EXPECT_EQ(directory.read("Tovik.REP"), "OLD\r\n");
}

// Standard input shares its place in a file with the processes before: a large file is read from
// where they left it, front to back.
TEST_F(NamesAndDates, StandardInputIsReadFromWhereItStands) {
    // Each filler line is 16 bytes with its line end, so these are 1,114,112 lines and exactly 17
    // MiB.
    constexpr std::size_t others = 17 * 1024 * 1024 / 16;
    std::string log = "FIRST 02-14-92\r\n";
    // FIRST takes 16 bytes and LAST 15, so room for two more lines of 16 holds the whole log
    // without a reallocation.
    log.reserve(16 * (others + 2));
    for (std::size_t index = 0; index < others; ++index) log += "OTHER 02-13-92\r\n";
    log += "LAST 02-14-92\r\n";
    directory.write("BIG.LOG", log);
    run_options options{environment, ""};
    // A shell of the machine starts the program: not under an emulator, which would run the shell.
    if (!program_emulator().empty()) GTEST_SKIP() << "the shell would run under the emulator";
    options.program = "/bin/sh";
    // The redirection covers the whole group, so dd and the program share one file position. dd
    // takes 16 bytes, exactly the FIRST line, and the program must go on after it.
    process_result result = run_tovik(
        directory.path(),
        {"-c", "{ dd bs=16 count=1 of=/dev/null 2>/dev/null; exec \"$0\" - 02-14-92; } < BIG.LOG", tovik_binary()},
        options);
    EXPECT_EQ(result.status, 0);
    // The fillers and LAST make others + 1 lines. A read from the start of the file would list
    // FIRST as a second match and count one line more.
    EXPECT_EQ(result.output,
              screen_lines("-", "02-14-92", "02-15-1992", {"LAST 02-14-92"}, " 1", " " + std::to_string(others + 1)));
}

TEST_F(NamesAndDates, AMistypedOrForgottenDateGetsAHint) {
    struct row {
        std::vector<std::string> arguments;
        std::string error_output;
    };
    // The name is what remains of the command line without its last nine characters, a blank and
    // an eight-character date. "callers.log 1-4-27" has 18 characters and leaves callers.l;
    // "CALLERS.LOG" has 11 and leaves CA. In the last row the date is well formed, so no hint
    // follows.
    const std::vector<row> rows = {
        {{"callers.log", "1-4-27"},
         "tovik: cannot open the caller log callers.l: No such file or directory (error 53)\n"
         "tovik: hint: the date comes last, written as the log writes it (MM-DD-YY); the last word here is "
         "\"1-4-27\"\n"},
        {{"CALLERS.LOG"},
         "tovik: cannot open the caller log CA: No such file or directory (error 53)\n"
         "tovik: hint: the date is missing: it comes last, after a blank, written as the log writes it "
         "(MM-DD-YY)\n"
         "Usage: tovik LOGFILE MM-DD-YY (tovik --help tells more)\n"},
        {{"nope.log", "02-14-92"},
         "tovik: cannot open the caller log nope.log: No such file or directory (error 53)\n"},
    };
    for (const row& r : rows) {
        process_result result = run(r.arguments);
        EXPECT_EQ(result.status, 255) << r.arguments[0];
        EXPECT_EQ(result.error_output, r.error_output) << r.arguments[0];
    }
}

// Each failed open names the log as typed, once and whole, with the cause that decided it;
// standard output keeps the DOS result.
TEST_F(NamesAndDates, TheCauseOfAFailedOpenIsToldTruly) {
    ::mkdir((directory.path() / "logs-archive-of-the-board").c_str(), 0777);
    ::mkdir((directory.path() / "a-long-directory").c_str(), 0777);
    struct row {
        std::string log;
        std::string message;  ///< of the error report on standard output
        std::string error_output;
    };
    // Three causes with three error numbers: the directory exists but the file in it does not
    // (76), the name is itself a directory (53), and the directory does not exist (64). The
    // messages on standard output are the DOS ones, while standard error names the actual cause.
    const row rows[] = {
        {"logs-archive-of-the-board/callers.log", "Path not found",
         "tovik: cannot open the caller log logs-archive-of-the-board/callers.log: No such file or directory "
         "(error 76)\n"},
        {"a-long-directory", "File not found",
         "tovik: cannot open the caller log a-long-directory: it is a directory, not a file (error 53)\n"},
        {"no-such-directory-here/callers-2026.log", "Bad file name",
         "tovik: cannot open the caller log no-such-directory-here/callers-2026.log: there is no directory "
         "no-such-directory-here (error 64)\n"},
    };
    for (const row& r : rows) {
        process_result result = run({r.log, "02-14-92"});
        EXPECT_EQ(result.status, 255) << r.log;
        std::string shown = r.log;
        for (char& character : shown)
            if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 0x20);
        EXPECT_EQ(mask_locations(result.output),
                  "Searching " + shown + " for callers on 02-14-92\r\n" + error_report(r.message))
            << r.log;
        EXPECT_EQ(result.error_output, r.error_output) << r.log;
    }
}

TEST_F(NamesAndDates, AWorkingDirectoryDeletedIsSaid) {
    ::mkdir((directory.path() / "gone").c_str(), 0777);
    run_options options{environment, ""};
    // A shell of the machine starts the program: not under an emulator, which would run the shell.
    if (!program_emulator().empty()) GTEST_SKIP() << "the shell would run under the emulator";
    options.program = "/bin/sh";
    // The shell enters the directory and then removes it, which Linux allows for an empty
    // directory still in use. The program inherits that working directory through exec, and the &&
    // chain starts it only if both steps worked.
    process_result result =
        run_tovik(directory.path(),
                  {"-c", "cd gone && rmdir ../gone && exec \"$0\" CALLERS.LOG 02-14-92", tovik_binary()}, options);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(mask_locations(result.output),
              "Searching CALLERS.LOG for callers on 02-14-92\r\n" + error_report("Device unavailable"));
    EXPECT_EQ(result.error_output,
              "tovik: cannot open the caller log CALLERS.LOG: the working directory no longer exists (error 68)\n");
}

TEST_F(NamesAndDates, AReportLockedByAnotherProcessIsSaidSo) {
    directory.write("CALLERS.LOG", "JOHN 02-14-92\r\n");
    directory.write("Tovik.REP", "OLD\r\n");
    // An flock belongs to the open file, so this descriptor conflicts with the one the program
    // opens, and a read-only descriptor is enough for an exclusive lock. O_CLOEXEC keeps the
    // program from inheriting the lock's holder.
    int held = ::open((directory.path() / "Tovik.REP").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The lock is held until the run has returned, so the program has to give up at once; one that
    // waited for the lock would not end by itself.
    process_result result = run({"CALLERS.LOG", "02-14-92"});
    ::close(held);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.error_output,
              "tovik: Tovik.REP is locked by another process; try again when it ends (error 70)\n");
    EXPECT_EQ(directory.read("Tovik.REP"), "OLD\r\n");
}

TEST_F(NamesAndDates, AVersionThatCannotBeWrittenIsSaid) {
    for (const char* asked : {"-V", "--help"}) {
        run_options options{environment, ""};
        // On Linux a write to /dev/full fails with ENOSPC, so a program that ignored the result of
        // its output would end with 0 here.
        options.output_file = "/dev/full";
        process_result result = run_tovik(directory.path(), {asked}, options);
        EXPECT_EQ(result.status, 255) << asked;
        EXPECT_EQ(result.error_output, "tovik: writing standard output: No space left on device\n") << asked;
    }
}

}  // namespace
}  // namespace tovik::testing
