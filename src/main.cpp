// SPDX-License-Identifier: MIT
#include "platform/posix_system.h"
#include "platform/process_facts.h"
#include "program/program.h"

int main(int argc, char** argv) {
    // Kept out of the stack, which the run uses little of: what the object keeps of the system
    // (the signal dispositions and terminal modes to put back) takes some 17 KiB.
    static tovik::platform::posix_system system;
    return tovik::run_program(system, argc, argv, tovik::platform::load_segment());
}
