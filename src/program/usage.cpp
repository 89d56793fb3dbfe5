// SPDX-License-Identifier: MIT
#include "program/usage.h"

namespace tovik {

// Sorts the command line into a run or a request for a fixed text, and hands out those texts as
// views of string literals, valid for the whole process. An option counts only as the sole
// argument and in its exact spelling: --help followed by 02-14-92, or --HELP alone, is taken as a
// command tail for a run.
request request_of(std::span<const std::string_view> arguments) {
    // No arguments at all also means a run: split_command_tail then refuses the empty tail as too
    // short.
    if (arguments.size() != 1) return request::run;
    if (arguments[0] == "--help" || arguments[0] == "-h") return request::help;
    if (arguments[0] == "--version" || arguments[0] == "-V") return request::version;
    return request::run;
}

// The text restates rules kept elsewhere: the cut by position in split_command_tail, the capitals
// in take_command_tail, and the sample address 0075, which is the open_log location of the report
// run. A change there needs one here.
std::string_view usage_text() {
    // Every line fits an 80-column terminal.
    return "Usage: tovik LOGFILE MM-DD-YY\n"
           "       tovik -h | --help | -V | --version\n"
           "\n"
           "Copies every line of the caller log LOGFILE that holds the date MM-DD-YY, as\n"
           "the log writes it, into a dated section appended to Tovik.REP in the current\n"
           "directory, and shows the same on the screen with the number of matching lines\n"
           "and of all lines read.\n"
           "\n"
           "  tovik CALLERS.LOG 02-14-92             the callers of 14 February 1992\n"
           "  tovik CALLERS.LOG $(date +%m-%d-%y)    today's callers (crontab: \\% for %)\n"
           "  tovik CALLERS.LOG $(date -d yesterday +%m-%d-%y)\n"
           "                                         yesterday's callers\n"
           "  tovik -h, tovik --help                 this text\n"
           "  tovik -V, tovik --version              the version\n"
           "\n"
           "The date is the last eight characters of the command line and the log's name\n"
           "all before the ninth character from the end; letters a to z are made capitals.\n"
           "Any eight characters are searched for, but a key that is not a date gets a\n"
           "note on standard error. A log whose lines end in LF alone is read as one line.\n"
           "\n"
           "Exit status: 0 after a normal run; 255 after a failure. The failure is reported\n"
           "on standard output in one line, such as \"File not found in module TOVIK01  at\n"
           "address 1F3A:0075\", and on standard error with what failed and why. The manual\n"
           "page tovik(1) lists every error.\n";
}

std::string_view version_line() { return "Tovik 1.0\n"; }

std::string_view usage_line() { return "Usage: tovik LOGFILE MM-DD-YY (tovik --help tells more)\n"; }

}  // namespace tovik
