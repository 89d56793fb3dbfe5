// SPDX-License-Identifier: MIT
#pragma once
// Reads made ahead of the run for a large regular file: a source of the reader's requests whose
// worker threads read the requests that follow the run's, each at its place in the file, and
// count in each the clean lines from the line starts where the run will stand. The run takes the
// requests in order; each is what a read at its place gives. See doc/ARCHITECTURE.md, "The caller
// log's reader", for when the run goes on alone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/system_services.h"
#include "textio/callerlog/request_source.h"
#include "textio/lines/line_blocks.h"

namespace tovik::textio {

/// Worker threads for a file of the size on the processors the program may use: none for a file
/// under 16 MiB or on a single processor; otherwise one for each 4 MiB, at most one for each
/// processor beside the run's own and at most 8.
unsigned machine_workers(unsigned processors, std::uint64_t file_size);

/// Requests held for a number of workers: three for each and two more, at most 22. With the
/// run's own room, 23 rooms of 256 KiB requests fill 6 MiB.
std::size_t machine_stretches(unsigned workers);

/// How a regular file open for reading is read ahead.
struct read_ahead_plan {
    unsigned workers = 0;
    std::size_t slots = 0;
    bool run_reads_beside = true;  ///< while a worker reads the request the run wants next
};

/// The plan for the file, or nothing where it is left to plain reads: no worker is wanted
/// (workers, or the machine's number for the file's size when nothing is given), or the system
/// cannot give the file's size. The slots follow the machine, not the file: a larger log on the
/// same machine takes no more memory.
std::optional<read_ahead_plan> plan_read_ahead(platform::system_services& system, platform::handle file,
                                               std::optional<unsigned> workers);

/// The reads ahead of the file as planned, through a handle of their own, or nothing where the
/// system gives no second handle or no memory for them. Their next_request rethrows what a read
/// threw.
std::unique_ptr<request_source> make_read_ahead(platform::system_services& system, platform::handle file,
                                                std::size_t request_size, read_ahead_plan plan,
                                                const block_scanner& blocks);

}  // namespace tovik::textio
