#include <string_view>
#include <vector>

#include "program/program.h"
#include "platform/posix_system.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    tovik::platform::posix_system system;
    return tovik::run_program(system, arguments);
}
