#include "report/command_tail.h"

#include "errors/run_error.h"
#include "textio/files/capitals.h"
#include "textio/files/string_space.h"

namespace tovik {

std::string take_command_tail(std::span<const std::string_view> arguments) {
    // The system hands the blank that follows the program's name, then the words as typed.
    std::string raw;
    for (std::string_view argument : arguments) {
        raw += ' ';
        raw += argument;
    }
    std::string tail;
    std::size_t index = 0;
    while (index < raw.size() && raw[index] == ' ') ++index;
    for (; index < raw.size(); ++index) {
        char character = raw[index];
        if (character == '\r' || character == '\0') break;
        tail += textio::to_capital(character);
    }
    return tail;
}

split_tail split_command_tail(const std::string& command_tail) {
    split_tail parts;
    std::size_t length = command_tail.size();
    if (length > textio::longest_text) raise_error(error::illegal_function_call);
    parts.date_key = length >= 8 ? command_tail.substr(length - 8) : command_tail;
    if (length < command_tail_shortest) raise_error(error::illegal_function_call);
    parts.log_path = command_tail.substr(0, length - 9);
    return parts;
}

}  // namespace tovik
