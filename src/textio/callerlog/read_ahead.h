// SPDX-License-Identifier: MIT
#pragma once
// Reads made ahead of the run for a large regular file, a source of the reader's requests.
// Worker threads read the requests that follow the one the run reads, each at the place where the
// run's own request would go, and count in each the runs of clean lines from the line starts where
// the run will stand. The run takes the requests in order; each is exactly what a read at its place
// would have delivered, and a failure met ahead reaches the run only when it takes that request.
// Where a worker found the file's end, the run reads again when it gets there, so that a file that
// grows is read to its new end. A request read ahead is used only where one front-to-back read
// could have given its bytes after those the run used before it: where its read began after theirs
// ended, or the file's stamp stayed the same from before the one read to after the other. The run
// waits for a worker only a moment: a worker that the system keeps from its processor leaves its
// request to the run, which reads it itself.

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/system_services.h"
#include "textio/callerlog/line_blocks.h"
#include "textio/callerlog/request_source.h"

namespace tovik::textio {

/// Worker threads for a file of the size on the processors the program may use: none for a file
/// under 16 MiB (the threads and buffers would cost more than they save) or on a single
/// processor; otherwise one for each 4 MiB, at most one for each processor beside the run's own
/// and at most 8.
unsigned machine_workers(unsigned processors, std::uint64_t file_size);

/// Requests held for a number of workers: three for each worker and two more, so that a request
/// that comes late holds up neither the run nor the other workers, and at most 23. Twenty-three
/// requests of 256 KiB, with their room, fill 6 MiB. The program holds those of the workers the
/// machine gives a large file, for every file.
std::size_t machine_stretches(unsigned workers);

/// How a regular file open for reading is read ahead.
struct read_ahead_plan {
    unsigned workers = 0;
    std::size_t slots = 0;
};

/// The plan for the file, or nothing where it is left to plain reads: no worker is wanted
/// (workers, or the machine's number for the file's size when nothing is given), or the system
/// cannot give the file's size.
std::optional<read_ahead_plan> plan_read_ahead(platform::system_services& system, platform::handle file,
                                               std::optional<unsigned> workers);

/// The reads ahead of the file as planned, through a handle of their own, or nothing where the
/// system gives no second handle or no memory for them.
std::unique_ptr<request_source> make_read_ahead(platform::system_services& system, platform::handle file,
                                                std::size_t request_size, read_ahead_plan plan,
                                                const block_scanner& blocks);

/// The reads ahead of one entry. The run reads the first request itself; where it comes back
/// whole, the workers start and read from the second on. Any request that is not whole, any
/// change of the file between two requests used, or a failure to start the workers leaves the
/// run reading alone to the end; where lines holding the key come more densely than one in 4 KiB,
/// the workers wait while the run reads alone, and read ahead again where they come sparsely.
class read_ahead final : public request_source {
public:
    /// Reads ahead through a handle of its own, with the workers and slots (requests held) given.
    read_ahead(platform::system_services& system, platform::file_handle own, std::size_t request_size, unsigned workers,
               std::size_t slots, const block_scanner& blocks);
    ~read_ahead() override;
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    /// The next request: its bytes in the room it was read into, or in own where the run reads it
    /// itself. Rethrows what its read threw.
    platform::transfer_result next_request(std::span<std::byte> own, request_bytes& into) override;
    void counts_for(std::string_view key) override;
    const counted_ahead* count_at_or_after(std::size_t position) override;
    void count_used() override { ++next_count_; }
    void line_matched() override { ++matches_; }

private:
    enum class mode { first, ahead, held_back, alone };
    enum class slot_state { free, reading, ready, held };
    /// One request read ahead, in the room of the block it was given.
    struct slot {
        unsigned char* bytes = nullptr;
        std::size_t room = SIZE_MAX;
        std::uint64_t index = 0;
        slot_state state = slot_state::free;
        bool given_up = false;  ///< the run reads the request itself: its reading ends with the slot free
        /// index + 1 of the last reading into the slot that ended; watched without the lock.
        std::atomic<std::uint64_t> finished{0};
        platform::transfer_result got;  ///< of the read, its count at most the request size
        std::exception_ptr thrown;
        std::vector<counted_ahead> counts;  ///< by rising line start; capacity fixed at the start
        std::uint64_t began = 0;            ///< the reads' sequence number before the read
        std::uint64_t ended = 0;            ///< and after it
        std::optional<platform::file_stamp> before;
        std::optional<platform::file_stamp> after;
    };
    /// Room for one request in the block, and the thread that read into it last: a thread that
    /// takes the room it wrote last finds its bytes still in its own processor's cache.
    struct room {
        unsigned char* bytes = nullptr;
        unsigned last_reader = UINT_MAX;
        bool in_use = false;
    };
    struct block_release {
        std::size_t alignment;
        void operator()(std::byte* memory) const { ::operator delete[](memory, std::align_val_t{alignment}); }
    };
    static constexpr unsigned the_run = UINT_MAX - 1;

    void start_workers();
    void stop_workers();
    void work(unsigned reader);
    bool may_read_next() const;
    void read_next(std::unique_lock<std::mutex>& lock, bool count_lines, unsigned reader);
    void read_into(slot& into, std::uint64_t place, bool count_lines);
    void count_request(const unsigned char* data, std::size_t end, slot& request) const;
    slot* take_next();
    bool finishes_soon(const slot& reading, std::uint64_t index) const;
    void release_held();
    void watch_matches();
    void hold_back();
    void read_ahead_again();
    void go_on_alone();
    platform::transfer_result read_alone(std::span<std::byte> own, request_bytes& into);
    std::optional<platform::file_stamp> stamp();
    bool follows_what_was_used(const slot& request) const;

    platform::system_services& system_;
    platform::file_handle own_;
    const std::size_t request_size_;
    const block_scanner& blocks_;
    const unsigned workers_wanted_;
    const std::size_t run_watches_;  ///< before the run reads a request itself
    std::string key_;
    std::optional<key_probe> probe_;  ///< reads key_; set before the workers start
    bool counts_hold_ = false;        ///< the scan's key is the one counted for

    // The run's side.
    mode mode_ = mode::first;
    slot* held_ = nullptr;  ///< the request the run reads; changed under mutex_
    const counted_ahead* next_count_ = nullptr;
    const counted_ahead* counts_end_ = nullptr;
    std::uint64_t offset_ = 0;  ///< where the run's next request starts in the file
    std::uint64_t matches_ = 0;
    std::uint64_t matches_at_look_ = 0;
    std::size_t requests_watched_ = 0;
    std::uint64_t used_until_ = 0;                    ///< the reads' sequence number after the last read the run used
    std::optional<platform::file_stamp> used_stamp_;  ///< the file's stamp after it
    std::unique_ptr<std::byte[], block_release> block_;
    std::vector<std::thread> workers_;

    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable work_to_do_;
    std::vector<slot> slots_;        ///< request n in slots_[n % size]
    std::vector<room> rooms_;        ///< one for each slot
    std::uint64_t first_index_ = 0;  ///< the index of the request at start_
    std::uint64_t start_ = 0;        ///< where request first_index_ starts in the file
    std::uint64_t next_to_read_ = 0;
    std::uint64_t last_ = UINT64_MAX;  ///< no request after this one is read
    bool held_back_ = false;           ///< the workers wait
    unsigned sleeping_ = 0;
    unsigned woken_ = 0;  ///< of the sleeping workers, woken and not yet running
    std::atomic<std::uint64_t> reads_sequence_{0};
    std::atomic<std::uint64_t> taken_{0};  ///< the index of the request the run takes next
    std::atomic<bool> stopping_{false};
};

}  // namespace tovik::textio
