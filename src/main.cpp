// SPDX-License-Identifier: MIT
#include "platform/posix_system.h"
#include "program/program.h"

// Runs the program on POSIX services that outlive the run.
int main(int argc, char** argv) {
    tovik::platform::posix_system system;
    return tovik::run_program(system, argc, argv);
}
