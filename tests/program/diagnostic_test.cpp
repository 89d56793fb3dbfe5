// SPDX-License-Identifier: MIT
// The diagnostic line of every kind of error end, through the fake: at the open of the log and of
// the report file, at a read, a write, a close and standard output, each number the run can
// reach there, with the system's reason planned or the program's own. Standard output keeps the
// error report for the same number, and nothing of the line.

#include "program/diagnostic.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "errors/messages.h"
#include "program/program.h"
#include "program/usage.h"
#include "support/expected.h"
#include "support/fake_system.h"

namespace tovik {
namespace {

using platform::failure;
using testing::fake_system;
using testing::op;

// The rows name the log relative to the fake's working directory, /BBS, so CALLERS.LOG on the
// command line leads here. From /BBS the row with two ".." steps passes the root at its second
// one.
const std::string log_path = "/BBS/CALLERS.LOG";
// The program's own spelling, in mixed case. The row that gives TOVIK.REP as the log reaches this
// same file, because the lookup ignores case, and so ends with error 55.
const std::string report_path = "/BBS/Tovik.REP";

// One run of the program that ends in an error: what it is given, what goes wrong in the fake, and
// what both output streams must then hold.
struct row {
    // Printed with each failed check, since all rows share the same expectations.
    const char* what;
    std::vector<std::string> arguments;
    // Called after the usual log has been put into the fake and before the run, so a plan may
    // change that log, replace it or erase it. An empty plan leaves the error to the arguments
    // alone.
    std::function<void(fake_system&)> plan;
    // Picks the text looked for on standard output. When two things fail it is the number of the
    // first: a failed read with 57 and then a failed close with 61 has 57 here.
    int number;
    std::string expected;  ///< standard error, every line
};

// Shared by the rows whose command line has no room for both parts. The last eight characters are
// the date and the one before them is dropped, so "CALLERS.LOG", eleven characters long, leaves 11
// - 8 - 1 = 2 for the name: CA. A tab and a date leave an empty name.
const std::string date_missing =
    "tovik: hint: the date is missing: it comes last, after a blank, written as the log writes it (MM-DD-YY)\n";

// The rows follow the course of a run, from the open of the log to standard output, with the
// command line last. Number and reason are checked apart because they can differ: a missing file
// may end as 53, 64 or 76 by the rules for names, while the reason stays the system's.
const std::vector<row>& rows() {
    // Built at the first call, from within a test, when the constants above that the rows use have
    // been constructed.
    static const std::vector<row> table = {
        // Opening the caller log.
        {"missing log",
         {"NOPE.LOG", "02-14-92"},
         [](fake_system&) {},
         53,
         "tovik: cannot open the caller log NOPE.LOG: No such file or directory (error 53)\n"},
        {"missing log typed in small letters",
         {"nope.log", "02-14-92"},
         [](fake_system&) {},
         53,
         "tovik: cannot open the caller log nope.log: No such file or directory (error 53)\n"},
        {"name shortened by the rules",
         {"callers1992.log", "02-14-92"},
         [](fake_system&) {},
         64,
         "tovik: cannot open the caller log callers1992.log: No such file or directory (error 64)\n"},
        {"long name made 8.3",
         {"callerlog", "02-14-92"},
         [](fake_system&) {},
         53,
         "tovik: cannot open the caller log callerlog: No such file or directory (error 53)\n"},
        {"missing directory",
         {"NODIR\\X.LOG", "02-14-92"},
         [](fake_system&) {},
         76,
         "tovik: cannot open the caller log NODIR\\X.LOG: there is no directory NODIR (error 76)\n"},
        {"missing directory, the name refused by the rules",
         {"no-such-directory-here/callers-2026.log", "02-14-92"},
         [](fake_system&) {},
         64,
         "tovik: cannot open the caller log no-such-directory-here/callers-2026.log: there is no directory "
         "no-such-directory-here (error 64)\n"},
        {"missing file in a long directory that exists",
         {"/srv/logs-archive/callers.log", "02-14-92"},
         [](fake_system& fake) {
             // With the directory there, the reason speaks of the missing file and no longer of a
             // missing directory, yet the number stays 76.
             fake.directories.insert({"/srv", "/srv/logs-archive"});
         },
         76,
         "tovik: cannot open the caller log /srv/logs-archive/callers.log: No such file or directory (error 76)\n"},
        {"a directory as written",
         {"a-long-directory", "02-14-92"},
         [](fake_system& fake) { fake.directories.insert("/BBS/a-long-directory"); },
         53,
         "tovik: cannot open the caller log a-long-directory: it is a directory, not a file (error 53)\n"},
        {"the rules' form of the name not readable",
         {"callers.log2", "02-14-92"},
         [](fake_system& fake) { fake.fail_on(log_path, op::open, failure::access_denied); },
         75,
         "tovik: cannot open the caller log callers.log2 (looked up as CALLERS.LOG): Permission denied "
         "(error 75)\n"},
        {"log not readable",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail_on(log_path, op::open, failure::access_denied); },
         75,
         "tovik: cannot open the caller log CALLERS.LOG: Permission denied (error 75)\n"},
        {"log found ignoring case, not readable",
         {"callers.log", "02-14-92"},
         [](fake_system& fake) {
             // The test loop has already put in the log in capitals. It has to go, or the lookup
             // could settle on it and miss the failure planned for the other spelling.
             fake.files.erase(log_path);
             fake.files["/BBS/Callers.Log"].bytes = "JOHN 02-14-92\r\n";
             // Planned for the name as it is stored, not as it is typed. The line still shows only
             // the typed name: a difference in case alone adds no "looked up as", unlike
             // callers.log2 in the row above.
             fake.fail_on("/BBS/Callers.Log", op::open, failure::access_denied);
         },
         75,
         "tovik: cannot open the caller log callers.log: Permission denied (error 75)\n"},
        {"no handle left",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail_on(log_path, op::open, failure::too_many_files, 1, ENFILE); },
         67,
         "tovik: cannot open the caller log CALLERS.LOG: Too many open files in system (error 67)\n"},
        {"refused character",
         {"A|B.LOG", "02-14-92"},
         [](fake_system&) {},
         64,
         "tovik: cannot open the caller log A|B.LOG: No such file or directory (error 64)\n"},
        {"above the root",
         {"..\\..\\X.LOG", "02-14-92"},
         [](fake_system&) {},
         64,
         "tovik: cannot open the caller log ..\\..\\X.LOG: \"..\" steps above the root (error 64)\n"},
        {"a pattern",
         {"CALL*.LOG", "02-14-92"},
         [](fake_system&) {},
         64,
         "tovik: cannot open the caller log CALL*.LOG: a file to open cannot be named with * or ? (error 64)\n"},
        {"another drive",
         {"D:X.LOG", "02-14-92"},
         [](fake_system&) {},
         68,
         "tovik: cannot open the caller log D:X.LOG: there is no such drive (C: is the only one) (error 68)\n"},
        {"working directory gone",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail(op::current_directory, failure::file_not_found); },
         68,
         "tovik: cannot open the caller log CALLERS.LOG: the working directory no longer exists (error 68)\n"},
        {"empty name",
         {"\t02-14-92"},
         [](fake_system&) {},
         52,
         "tovik: cannot open the caller log \"\": the name is empty (error 52)\n" + date_missing +
             std::string(usage_line())},
        {"keyboard",
         {"KYBD:", "02-14-92"},
         [](fake_system&) {},
         5,
         "tovik: reading the caller log KYBD:: the keyboard (KYBD:) is never read as a caller log (error 5)\n"},
        {"serial settings",
         {"COM1:9600,X", "02-14-92"},
         [](fake_system&) {},
         68,
         "tovik: cannot open the caller log COM1:9600,X: the port's settings are not baud,parity,data,stop "
         "(error 68)\n"},
        {"output device",
         {"SCRN:", "02-14-92"},
         [](fake_system&) {},
         54,
         "tovik: cannot open the caller log SCRN:: an output device cannot be read (error 54)\n"},
        // Opening the report file.
        {"report locked by another run",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.locked.insert(report_path); },
         70,
         "tovik: Tovik.REP is locked by another process; try again when it ends (error 70)\n"},
        {"report not writable",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.files[report_path].read_only = true; },
         75,
         "tovik: cannot open the report file Tovik.REP: Permission denied (error 75)\n"},
        {"report on a read-only file system",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail_on(report_path, op::create, failure::write_protected); },
         70,
         "tovik: cannot open the report file Tovik.REP: Read-only file system (error 70)\n"},
        {"report is the log",
         {"TOVIK.REP", "02-14-92"},
         [](fake_system& fake) { fake.files[report_path].bytes = "JOHN 02-14-92\r\n"; },
         55,
         "tovik: cannot open the report file Tovik.REP: the report file and the caller log are the same file "
         "(error 55)\n"},
        // Reading the log.
        {"read failing",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail_on(log_path, op::read, failure::device_error); },
         57,
         "tovik: reading the caller log CALLERS.LOG: Input/output error (error 57)\n"},
        {"device timing out",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) {
             // The log becomes a device under the same name, so the arguments stay those of the
             // other rows. The open succeeds and the read times out, which is why the line says
             // "reading" and the number is 24.
             fake.files[log_path].character_device = true;
             fake.fail_on(log_path, op::read, failure::timeout);
         },
         24,
         "tovik: reading the caller log CALLERS.LOG: Connection timed out (error 24)\n"},
        {"no medium",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail_on(log_path, op::open, failure::not_ready); },
         71,
         "tovik: cannot open the caller log CALLERS.LOG: No medium found (error 71)\n"},
        {"wrong medium",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail_on(log_path, op::read, failure::media_type); },
         72,
         "tovik: reading the caller log CALLERS.LOG: Wrong medium type (error 72)\n"},
        {"line too long for string space",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.files[log_path].bytes = std::string(70000, 'x') + "\r\n"; },
         14,
         "tovik: reading the caller log CALLERS.LOG: a line is longer than the room left for text (error 14)\n"},
        {"no memory while reading",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.reads_run_out_of_memory = true; },
         7,
         "tovik: reading the caller log CALLERS.LOG: Cannot allocate memory (error 7)\n"},
        // Writing and closing the report file.
        {"report disk full",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail_on(report_path, op::write, failure::disk_full); },
         61,
         "tovik: closing the report file Tovik.REP: No space left on device (error 61)\n"},
        {"report at a file-size limit",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail_on(report_path, op::write, failure::disk_full, 1, EFBIG); },
         61,
         "tovik: closing the report file Tovik.REP: File too large (error 61)\n"},
        {"report write taken in part",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.short_write_on(report_path, 10); },
         61,
         "tovik: closing the report file Tovik.REP: the system took only part of the bytes (a full disk or a "
         "file-size limit) (error 61)\n"},
        {"report write refused on the way",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) {
             // The line holds the date, so it goes into the report, and its 600 + 1 + 8 + 2 = 611
             // bytes make the report write while the run is still going. With the usual log of 15
             // bytes a refused write shows only at the close, as in the disk full rows.
             fake.files[log_path].bytes = std::string(600, 'x') + " 02-14-92\r\n";
             fake.fail_on(report_path, op::write, failure::device_error);
         },
         57,
         "tovik: writing the report file Tovik.REP: Input/output error (error 57)\n"},
        {"report close failing",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail_on(report_path, op::close, failure::device_error); },
         57,
         "tovik: closing the report file Tovik.REP: Input/output error (error 57)\n"},
        {"log close failing",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail_on(log_path, op::close, failure::device_error); },
         57,
         "tovik: closing the caller log CALLERS.LOG: Input/output error (error 57)\n"},
        {"a failure and then a failing close",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) {
             // Two failures in one run: the read ends it, and the close of the report fails on the
             // way out. Each gets a line of its own, in the order in which they happened, and the
             // first one gives the error report its number.
             fake.fail_on(log_path, op::read, failure::device_error);
             fake.fail_on(report_path, op::close, failure::disk_full);
         },
         57,
         "tovik: reading the caller log CALLERS.LOG: Input/output error (error 57)\n"
         "tovik: closing the report file Tovik.REP: No space left on device (error 61)\n"},
        // Standard output.
        {"standard output full",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail_on("stdout", op::write, failure::disk_full); },
         61,
         "tovik: writing standard output: No space left on device (error 61)\n"},
        {"standard output failing",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.fail_on("stdout", op::write, failure::device_error); },
         57,
         "tovik: writing standard output: Input/output error (error 57)\n"},
        {"standard output taking nothing",
         {"CALLERS.LOG", "02-14-92"},
         [](fake_system& fake) { fake.short_write(0); },
         61,
         "tovik: writing standard output: the system took only part of the bytes (a full disk or a file-size limit) "
         "(error 61)\n"},
        // The command line.
        {"date forgotten",
         {"CALLERS.LOG"},
         [](fake_system&) {},
         53,
         "tovik: cannot open the caller log CA: No such file or directory (error 53)\n" + date_missing +
             std::string(usage_line())},
        {"too short to split",
         {"02-14-92"},
         [](fake_system&) {},
         5,
         "tovik: reading the command line \"02-14-92\": it needs the log's name, a blank and the date MM-DD-YY "
         "(error 5)\n"
         "tovik: hint: the log's name is missing: it comes first, then a blank and the date\n" +
             std::string(usage_line())},
        {"nothing at all",
         {},
         [](fake_system&) {},
         5,
         "tovik: reading the command line \"\": it needs the log's name, a blank and the date MM-DD-YY (error 5)\n"
         "tovik: hint: the log's name and the date are missing\n" +
             std::string(usage_line())},
        {"date too short",
         {"callers.log", "1-4-27"},
         [](fake_system&) {},
         53,
         "tovik: cannot open the caller log callers.l: No such file or directory (error 53)\n"
         "tovik: hint: the date comes last, written as the log writes it (MM-DD-YY); the last word here is "
         "\"1-4-27\"\n"},
        {"date without a digit",
         {"nope", "today.log"},
         [](fake_system&) {},
         53,
         "tovik: cannot open the caller log nope : No such file or directory (error 53)\n"
         "tovik: hint: the date comes last, written as the log writes it (MM-DD-YY); the last word here is "
         "\"today.log\"\n"},
        {"a date of eight characters given",
         {"nope.log", "02-14-92"},
         [](fake_system&) {},
         53,
         "tovik: cannot open the caller log nope.log: No such file or directory (error 53)\n"},
    };
    return table;
}

// Runs the whole program once for each row against a fake of its own, then compares the exit
// status, standard error and standard output. A new fake each time keeps planned failures and
// changed files from reaching the next row.
TEST(Diagnostic, EveryKindOfErrorEndTellsWhatAndWhy) {
    for (const row& r : rows()) {
        fake_system fake;
        // Put in before the plan runs, since some plans erase or overwrite it.
        fake.files[log_path].bytes = "JOHN 02-14-92\r\n";
        r.plan(fake);
        // Views of the row's own strings, which live in the static table and so outlast the run.
        std::vector<std::string_view> arguments(r.arguments.begin(), r.arguments.end());
        // The exit status is 255 whatever the error number; only the texts tell the errors apart.
        EXPECT_EQ(run_program(fake, arguments, fake.segment), 255) << r.what;
        // Compared whole, so a missing hint, a missing usage line or one line too many fails the
        // row.
        EXPECT_EQ(fake.standard_error, r.expected) << r.what;
        // The report on standard output is the one for the number, and nothing of the line is there.
        std::string output = testing::mask_locations(fake.standard_output);
        // Searched for rather than compared, as the run may have written other output before the
        // error. The text comes from the row's number, which ties the report to the same error as
        // the line.
        EXPECT_NE(output.find(testing::error_report(std::string(error_text(r.number)))), std::string::npos) << r.what;
        // Every line of the diagnostic begins with this prefix, so its absence shows that none of
        // them came here.
        EXPECT_EQ(output.find("tovik:"), std::string::npos) << r.what;
    }
}

// On the console the line is written only once the terminal is given back, after the key.
TEST(Diagnostic, TheLineFollowsTheKeyAndTheTerminalGivenBack) {
    fake_system fake;
    // With a console at both ends, the run waits for a key before it ends. That brings the key
    // prompt and the change of terminal mode into the fake's log of calls.
    fake.output_is_console = true;
    fake.input_is_console = true;
    // The one key that answers the prompt.
    fake.keys = "x";
    std::vector<std::string_view> arguments = {"NOPE.LOG", "02-14-92"};
    EXPECT_EQ(run_program(fake, arguments, fake.segment), 255);
    // Gives the place of the first logged call that begins with the prefix. A call that was never
    // made gets the log's length and so counts as later than every call that was.
    auto at = [&](const std::string& prefix) {
        auto found = std::find_if(fake.log.begin(), fake.log.end(),
                                  [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
        return found - fake.log.begin();
    };
    // A line written before the key would appear while the prompt still has the terminal.
    EXPECT_LT(at("read_key"), at("write stderr"));
    EXPECT_LT(at("restore_terminal"), at("write stderr"));
    // Still with the run's signals, so that standard error cannot end the process.
    EXPECT_LT(at("write stderr"), at("restore_signals"));
    EXPECT_EQ(fake.standard_error,
              "tovik: cannot open the caller log NOPE.LOG: No such file or directory (error 53)\n");
}

// A diagnostic that cannot be written must change nothing else: the run keeps its exit status, and
// the error report still reaches standard output.
TEST(Diagnostic, AStandardErrorThatRefusesIsLeftAlone) {
    fake_system fake;
    // The plan is for standard error alone, so standard output goes on taking its bytes.
    fake.fail_on("stderr", op::write, failure::broken_pipe);
    std::vector<std::string_view> arguments = {"NOPE.LOG", "02-14-92"};
    EXPECT_EQ(run_program(fake, arguments, fake.segment), 255);
    // The same arguments end with error 53 in the table, and this is the text for that number.
    EXPECT_NE(testing::mask_locations(fake.standard_output).find(testing::error_report("File not found")),
              std::string::npos);
}

// Any eight characters are a valid search; one that is not of the form of a date gets a note.
TEST(Diagnostic, AKeyThatIsNoDateGetsANoteAndTheRunStillSucceeds) {
    struct key_row {
        const char* key;
        // Empty where the key is taken as a date; standard error must then stay empty too.
        std::string note;
    };
    // Where the key is not taken whole, its last eight characters count, and the note shows them
    // in capitals: "yesterdays" becomes STERDAYS and "02-14-19921" becomes 14-19921. Eight
    // characters alone do not make a date: slashes or a leading tab get a note as well.
    const std::vector<key_row> keys = {
        {"02-14-92", ""},
        // Long dates and named days are the key whole, and dates.
        {"2-14-1992", ""},
        {"1992.02.14", ""},
        {"yesterday", ""},
        {"yesterdays",
         "tovik: note: \"STERDAYS\" is not a date (MM-DD-YY); the section lists the lines holding that "
         "text\n"},
        {"02-14-19921",
         "tovik: note: \"14-19921\" is not a date (MM-DD-YY); the section lists the lines holding that "
         "text\n"},
        {"02/14/92",
         "tovik: note: \"02/14/92\" is not a date (MM-DD-YY); the section lists the lines holding that "
         "text\n"},
        {"\t2-14-92",
         "tovik: note: \"\\t2-14-92\" is not a date (MM-DD-YY); the section lists the lines holding "
         "that text\n"},
    };
    for (const key_row& k : keys) {
        fake_system fake;
        fake.files[log_path].bytes = "JOHN 02-14-92\r\n";
        std::vector<std::string_view> arguments = {"CALLERS.LOG", k.key};
        // The note is no error: the search is made with the key as it is, and the run ends with 0.
        EXPECT_EQ(run_program(fake, arguments, fake.segment), 0) << k.key;
        EXPECT_EQ(fake.standard_error, k.note) << k.key;
    }
}

TEST(DiagnosticLine, NamesAreEscapedAndShortenedInTheMiddle) {
    // Every call below is given this same buffer, so each line is checked before the next one is
    // composed.
    line_buffer buffer{};
    // The literal is split because a hex escape takes in every hex digit that follows: \x01
    // directly before B would be read as \x01B. The bytes cover control bytes, the control
    // character U+009B as C2 9B, whole characters of two and three bytes, a lone 9B, and a C3 at
    // the end with nothing after it.
    kept_name control(
        "A\x01"
        "B\tC\r\n\x1b[2J\x7f\xc2\x9b"
        "D\xc3\xa9\x9b\xe2\x82\xac\xc3");
    // A piece is either a fixed text or, with its text left empty, a pointer to a name. Only names
    // are escaped and shortened.
    line_piece with_control[] = {{"name "}, {{}, &control}, {" end"}};
    // Whole characters such as C3 A9 and E2 82 AC pass through unchanged. The lone 9B and the last
    // C3 are escaped byte by byte, and so are both bytes of C2 9B, though they form a valid
    // character.
    EXPECT_EQ(compose_line(with_control, buffer),
              "tovik: name A\\x01B\\tC\\r\\n\\x1B[2J\\x7F\\xC2\\x9BD\xc3\xa9\\x9B\xe2\x82\xac\\xC3 end\n");

    std::string long_name = "HEAD" + std::string(5000, 'm') + "TAIL";
    kept_name kept(long_name);
    line_piece alone[] = {{"cannot open "}, {{}, &kept}, {": reason (error 53)"}};
    std::string_view line = compose_line(alone, buffer);
    // 200 characters and the line's end. The prefix and "cannot open " take 19 and the reason
    // another 19, which leaves 162 for the name, its three dots included.
    EXPECT_EQ(line.size(), 201u);
    // The 19 characters before the name and its first four: the cut leaves the start of the name
    // alone.
    EXPECT_EQ(line.substr(0, 23), "tovik: cannot open HEAD");
    EXPECT_NE(line.find("m...m"), std::string_view::npos);
    // Four characters of the name, 19 of the reason and the line's end make 24, so the end of the
    // name survives too.
    EXPECT_EQ(line.substr(line.size() - 24), "TAIL: reason (error 53)\n");

    // Two long names share the room; a short one keeps all of itself.
    kept_name short_name("SHORT");
    // Prefix, texts and SHORT take 7 + 2 + 3 + 5 + 3 = 20 characters, which leaves 180 for the two
    // long names between them.
    line_piece three[] = {{"a "}, {{}, &kept}, {" b "}, {{}, &short_name}, {" c "}, {{}, &kept}};
    line = compose_line(three, buffer);
    EXPECT_EQ(line.size(), 201u);
    EXPECT_NE(line.find(" b SHORT c HEAD"), std::string_view::npos);

    // A cut never falls inside a character of several bytes, nor an escape.
    std::string accents;
    // Once escaped, each group is a character of two bytes and an escape of four, so almost any
    // place for the cut falls inside one or the other.
    for (int count = 0; count < 300; ++count) accents += "\xc3\xa9\x01";
    kept_name accented(accents);
    line_piece accented_alone[] = {{{}, &accented}};
    line = compose_line(accented_alone, buffer);
    // At most 201 here, not exactly: a cut that keeps characters and escapes whole may have to
    // leave some room unused.
    EXPECT_LE(line.size(), 201u);
    std::size_t cut = line.find("...");
    // An ASSERT, because the checks below use the place of the dots as an index.
    ASSERT_NE(cut, std::string_view::npos);
    // C3 is the first byte of a pair; before the dots it would have lost its second.
    EXPECT_NE(static_cast<unsigned char>(line[cut - 1]), 0xC3u);
    // The start of \x01 without its last digit.
    EXPECT_NE(line.substr(cut - 3, 3), "\\x0");
    unsigned char after = static_cast<unsigned char>(line[cut + 3]);
    // The part after the dots has to begin with a whole unit: the backslash of an escape or the
    // first byte of a character. A9, x or a digit here would be the rest of something cut in two.
    EXPECT_TRUE(after == '\\' || after == 0xC3) << static_cast<int>(after);
}

// Each of the 1000 bytes becomes four characters, 4000 in all, so the room has to be measured on
// the escaped name and not on the bytes it came from.
TEST(DiagnosticLine, ANameOfManyControlBytesStaysWithinTheLine) {
    line_buffer buffer{};
    kept_name controls(std::string(1000, '\x01'));
    line_piece pieces[] = {{"x "}, {{}, &controls}, {" y"}};
    std::string_view line = compose_line(pieces, buffer);
    EXPECT_LE(line.size(), 201u);
    EXPECT_EQ(line.back(), '\n');
    // The cast matters where char is signed: a byte from 80h on would be negative there and fail
    // the comparison.
    for (char character : line.substr(0, line.size() - 1)) EXPECT_GE(static_cast<unsigned char>(character), 0x20);
}

// Names of every length and every byte, alone and two at a time: the line stays within its 200
// characters, holds no control byte but its end, and keeps the texts around the names whole.
TEST(DiagnosticLine, AnyNamesMakeALineWithinTheRules) {
    // A fixed seed gives the same names in every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after a few steps; the shift drops them
        // before a byte is taken.
        return seed >> 8;
    };
    line_buffer buffer{};
    // The lengths lie just below, at and just above 200, the line's limit, and 400, with empty and
    // very long names besides. Twelve lengths of 20 rounds each make 240 lines.
    for (std::size_t length : {0u, 1u, 50u, 150u, 199u, 200u, 201u, 399u, 400u, 401u, 1000u, 5000u}) {
        for (int round = 0; round < 20; ++round) {
            std::string first(length, '\0');
            // Half as long, so the two names compete for the room unequally; for lengths 0 and 1
            // this one is empty.
            std::string second(length / 2, '\0');
            for (char& byte : first) byte = static_cast<char>(next() & 0xFF);
            for (char& byte : second) byte = static_cast<char>(next() & 0xFF);
            kept_name one(first);
            kept_name two(second);
            // The fixed texts take 7 + 12 + 15 + 17 = 51 characters, which leaves 149 for both
            // names after escaping.
            line_piece pieces[] = {
                {"cannot open "}, {{}, &one}, {" (looked up as "}, {{}, &two}, {"): why (error 53)"}};
            std::string_view line = compose_line(pieces, buffer);
            ASSERT_LE(line.size(), 201u) << length;
            ASSERT_EQ(line.back(), '\n');
            std::string_view text = line.substr(0, line.size() - 1);
            // Bytes from 80h on only as whole UTF-8 characters from U+00A0 on.
            for (std::size_t index = 0; index < text.size(); ++index) {
                auto byte = static_cast<unsigned char>(text[index]);
                // Refuses a line's end inside the text as well, since the real one was taken off
                // above.
                ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << length << " at " << index;
                if (byte < 0x80) continue;
                // The first byte tells the length of the character: E2 begins one of three bytes.
                // A stray 9B would count as two here, but the next check refuses it.
                std::size_t size = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
                // C0, C1 and bytes above F4 begin no UTF-8 character. The length is checked here
                // too, before the loop reads the following bytes, so a character cut off at the
                // end fails without a read past it.
                ASSERT_TRUE(byte >= 0xC2 && byte <= 0xF4 && index + size <= text.size()) << length << " at " << index;
                for (std::size_t follower = index + 1; follower < index + size; ++follower)
                    ASSERT_EQ(static_cast<unsigned char>(text[follower]) & 0xC0, 0x80) << length << " at " << index;
                // C2 80 to C2 9F are the control characters U+0080 to U+009F, which have to be
                // escaped although they are valid UTF-8; C2 A0 is the first pair allowed.
                ASSERT_FALSE(byte == 0xC2 && static_cast<unsigned char>(text[index + 1]) < 0xA0) << length;
                // The loop adds one itself: a character of three bytes at 10 moves the index to
                // 12, and the next round starts at 13.
                index += size - 1;
            }
            EXPECT_EQ(text.substr(0, 19), "tovik: cannot open ");
            // The reason and the error number stay whole at the end however long the names are;
            // only the names give up room.
            EXPECT_EQ(text.substr(text.size() - 17), "): why (error 53)");
            EXPECT_NE(text.find(" (looked up as "), std::string_view::npos);
        }
    }
}

}  // namespace
}  // namespace tovik
