// SPDX-License-Identifier: MIT
#include "platform/posix_system.h"
#include "platform/process_facts.h"
#include "program/program.h"

int main(int argc, char** argv) {
    tovik::platform::posix_system system;
    return tovik::run_program(system, argc, argv, tovik::platform::load_segment());
}
