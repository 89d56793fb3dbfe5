// SPDX-License-Identifier: MIT
#include "program/usage.h"

namespace tovik {

// Decides from the arguments whether a run or one of two texts is wanted, and holds those texts.
// run_program asks request_of first and passes a help or version request to show, so neither
// touches the console or the signals. The texts are string literals returned as views: they stay
// valid for the whole process and cost no memory, which lets end_with_error add usage_line even
// after a failed allocation.
request request_of(std::span<const std::string_view> arguments) {
    if (arguments.size() != 1) return request::run;
    // The comparison is exact and minds the case: -V gives the version, while -v is taken as a run
    // whose tail is a single word.
    if (arguments[0] == "--help" || arguments[0] == "-h") return request::help;
    if (arguments[0] == "--version" || arguments[0] == "-V") return request::version;
    return request::run;
}

// show writes this text as it stands, in pieces when the system takes only part of it, so each
// line must carry its own LF.
std::string_view usage_text() {
    // The rules a user must follow, in at most 24 lines of at most 79 columns: one screen of the
    // smallest terminal, and no line that wraps at 80 columns.
    return "Usage: tovik LOGFILE MM-DD-YY\n"
           "       tovik -h | --help | -V | --version\n"
           "\n"
           "Appends every line of the caller log LOGFILE that holds the date to a dated\n"
           "section of Tovik.REP in the current directory (made when missing), and shows\n"
           "the same on the screen with the number of matching lines and of all lines.\n"
           "\n"
           "The log comes first, the date last, written as the log writes it: MM-DD-YY\n"
           "(02-14-92), or whole for a log with four-digit years (02-14-1992, 1992-02-14).\n"
           "\"today\" and \"yesterday\" are the local date and the day before, as MM-DD-YY.\n"
           "A LOGFILE of - is standard input; a log compressed with gzip, xz, zstd or\n"
           "bzip2 is read as it is.\n"
           "\n"
           "  tovik CALLERS.LOG 02-14-92         the callers of 14 February 1992\n"
           "  tovik CALLERS.LOG yesterday        yesterday's callers (from cron)\n"
           "  tovik callers.log.1.gz 01-03-27    a rotated log, compressed or not\n"
           "\n"
           "Exit status: 0 after a normal run; 255 after a failure, which is reported in\n"
           "one line on standard output and, with its cause, on standard error. After a\n"
           "failure on a terminal the run waits for a key (</dev/null: it never waits).\n"
           "The manual page tovik(1) has the name rules and every error.\n";
}

std::string_view version_line() { return "Tovik 1.0\n"; }

std::string_view usage_line() { return "Usage: tovik LOGFILE MM-DD-YY (tovik --help tells more)\n"; }

}  // namespace tovik
