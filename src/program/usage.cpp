#include "program/usage.h"

namespace tovik {

request request_of(std::span<const std::string_view> arguments) {
    if (arguments.size() != 1) return request::run;
    if (arguments[0] == "--help") return request::help;
    if (arguments[0] == "--version") return request::version;
    return request::run;
}

std::string_view usage_text() {
    return "Usage: tovik LOGFILE MM-DD-YY\n"
           "Copies every line of the caller log LOGFILE that holds the date MM-DD-YY, written as\n"
           "the log writes it, into a dated section appended to Tovik.REP in the current\n"
           "directory, and shows the same on the screen with the number of matching lines and of\n"
           "all lines read.\n"
           "\n"
           "  tovik CALLERS.LOG 02-14-92    the callers of 14 February 1992\n"
           "  tovik --help                  this text\n"
           "  tovik --version               the version\n"
           "\n"
           "The date is the last eight characters of the command line and the log's name all\n"
           "before the ninth character from the end; letters a to z are made capitals, and the\n"
           "date is not checked. A log whose lines end in LF alone is read as one line.\n"
           "\n"
           "Exit status: 0 after a normal run; 255 after a failure, which is reported in one line\n"
           "such as \"File not found in module TOVIK01  at address 1F3A:0075\". The manual page\n"
           "tovik(1) lists every error.\n";
}

std::string_view version_line() { return "Tovik 1.0\n"; }

std::string_view usage_line() { return "Usage: tovik LOGFILE MM-DD-YY (tovik --help tells more)\n"; }

}  // namespace tovik
