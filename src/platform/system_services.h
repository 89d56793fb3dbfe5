// SPDX-License-Identifier: MIT
#pragma once
// The one seam between the program and the operating system, in parts by concept: files and
// names, transfers and waits, the terminal, signals and the process, the clock. The POSIX
// implementation is the only code that talks to the system, and tests put a fake in its place.

#include "platform/clock_services.h"
#include "platform/file_services.h"
#include "platform/handle.h"
#include "platform/process_services.h"
#include "platform/terminal_services.h"
#include "platform/transfer_services.h"

namespace tovik::platform {

/// Every service of the system: what the program is handed at start and passes down, each layer
/// calling the parts it needs.
class system_services : public file_services,
                        public transfer_services,
                        public terminal_services,
                        public process_services,
                        public clock_services {
public:
    virtual ~system_services() = default;
};

}  // namespace tovik::platform
