#pragma once
// Reads made ahead of the run for a large regular file. Worker threads read the stretches that
// follow the one the run reads, each stretch in requests of the run's own size at the places where
// the run's own requests would go, and count in each request the runs of clean lines from the line
// starts where the run will stand. The run takes the requests in order; each is exactly what a
// read at its place would have delivered, and a failure met ahead reaches the run only when it
// takes the request that met it. Where a worker found the file's end, the run reads again when
// it gets there, so that a file that grows is read to its new end. The run waits for a worker
// only a moment: a worker that the system keeps from its processor longer than that leaves its
// stretch to the run, which reads it itself.

#include <atomic>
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
#include "textio/files/file_table.h"

namespace tovik::textio {

/// Room around a request in a reading buffer: before it a few bytes, the last of them 0, so that
/// a scan from its first byte may look at the byte before it; behind it room for a scan to read on
/// past its end.
inline constexpr std::size_t request_room_before = 64;
inline constexpr std::size_t request_room_after = 64 + scan_padding_after;
static_assert(request_room_before >= scan_padding_before);

/// How a large regular file is read ahead of the run.
struct read_ahead_settings {
    /// Worker threads; 0 leaves the file to the run's own reads. Nothing: machine_workers() for
    /// the system's usable processors.
    std::optional<unsigned> workers;
    std::size_t requests_per_stretch = 1;  ///< requests that a worker reads and scans at a time
    /// Stretches held at most: the one the run reads and those read ahead. Fifteen stretches of
    /// one request of 256 KiB, with their room, fill 4 MiB.
    std::size_t stretches = 15;
    /// A file smaller than this when its first request comes back is left to the run's own
    /// reads: the threads and buffers would cost more than they save.
    std::uint64_t least_size = 16 * 1024 * 1024;
    /// Whether the run reads a stretch itself where the worker reading it is held up longer than
    /// a moment; otherwise it waits for the worker (for tests whose planned failures hold only
    /// for the first read of a request).
    bool run_takes_over = true;
    /// Where, over 16 requests, more lines than one in this many bytes hold the key, the run is
    /// busy with their report and screen lines rather than with reading, and the workers stop:
    /// threads in the process only make each of its writes dearer. 0: they never stop for it.
    std::size_t least_bytes_per_match = 4096;
};

/// Worker threads for a file of the size on the processors the program may use: one for each
/// 4 MiB, at most one for each processor beside the run's own and at most 8; none on a single
/// processor.
unsigned machine_workers(unsigned processors, std::uint64_t file_size);

/// A count of clean lines made ahead from a line start of a request.
struct counted_ahead {
    std::size_t from = 0;
    clean_lines counted;
};

/// The reads ahead of one entry open for reading, from the end of its first request on.
class read_ahead {
public:
    /// Reads ahead from offset on through a handle of its own, for an entry whose last request
    /// ended at offset, in requests of request_size bytes (the entry's). The counts are made
    /// for the key when one is given (a key that the block scans can probe).
    read_ahead(platform::system_services& system, platform::file_handle own, std::size_t request_size, std::uint64_t offset,
               unsigned workers, const read_ahead_settings& settings, std::optional<std::string_view> key,
               const block_scanner& blocks);
    ~read_ahead();
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    /// The entry's next request, once its bytes are used up: its bytes stand in bytes(entry) from
    /// the entry's position on and end at its fill count; a count of 0 is the end, a failure the
    /// read's. Rethrows what the read threw.
    platform::transfer_result next_request(open_file& entry);
    /// The buffer that the entry's position and fill count stand in: the stretch the run reads,
    /// or the entry's own buffer before the first stretch and once the run reads alone.
    unsigned char* bytes(open_file& entry) {
        return held_ != nullptr ? held_->bytes : reinterpret_cast<unsigned char*>(entry.buffer.data());
    }
    /// The first count made ahead in the request the run reads from a line start at or after
    /// position, or nothing; the counts from before position are passed over for good.
    const counted_ahead* count_at_or_after(std::size_t position) {
        while (next_count_ != counts_end_ && next_count_->from < position) ++next_count_;
        return next_count_ != counts_end_ ? next_count_ : nullptr;
    }
    /// The count last given is used, and is not given again.
    void count_used() { ++next_count_; }
    /// From the next request on, the run reads alone, in the entry's own buffer; the workers,
    /// asked to stop, touch nothing of its.
    void go_on_alone();
    /// From the next request on, the workers read ahead again, after go_on_alone.
    void read_ahead_again();
    /// Whether the run reads alone: a stretch ended, a read failed, its workers were held up
    /// over and over, or it was told to.
    bool reads_alone() const { return alone_; }

private:
    struct request_read {
        std::size_t count = 0;
        platform::failure error = platform::failure::none;
        int reason = 0;  ///< the system's reason for the failure
        std::exception_ptr thrown;
        std::vector<counted_ahead> counts;  ///< by rising line start; capacity fixed at the start
    };
    struct stretch_read {
        std::vector<request_read> requests;
        std::size_t delivered = 0;  ///< requests read: all of them, or up to one short, failed or thrown
        bool ends = false;          ///< the last request read was short, failed or threw
    };
    enum class slot_state { free, reading, ready, held };
    struct slot {
        unsigned char* bytes = nullptr;  ///< the stretch's requests, one behind the other, with room around
        stretch_read stretch;
        std::uint64_t index = 0;
        slot_state state = slot_state::free;
        bool given_up = false;  ///< the run reads the stretch itself: its reading ends with the slot free
        /// The index + 1 of the last stretch whose reading into the slot ended; read without the
        /// lock by the run, which watches it a moment before it reads the stretch itself.
        std::atomic<std::uint64_t> finished{0};
    };
    struct block_release {
        std::size_t alignment;
        void operator()(std::byte* memory) const { ::operator delete[](memory, std::align_val_t{alignment}); }
    };

    bool take_stretch();
    bool finishes_soon(const slot& reading, std::uint64_t index) const;
    platform::transfer_result read_given_up(open_file& entry);
    void read_next(std::unique_lock<std::mutex>& lock, bool count_lines);
    void read_stretch(slot& into, std::uint64_t index, bool count_lines);
    void count_request(const unsigned char* data, std::size_t begin, std::size_t end, request_read& request) const;
    platform::transfer_result read_alone(open_file& entry);
    bool may_read_next() const;
    void start_worker();
    void work();
    void ask_workers_to_stop();
    void join_workers();

    platform::system_services& system_;
    platform::file_handle own_;
    const std::size_t request_size_;
    const std::size_t requests_per_stretch_;
    std::uint64_t start_;  ///< where stretch 0 starts in the file
    const std::string key_;
    std::optional<key_probe> probe_;  ///< reads key_
    const block_scanner& blocks_;
    const std::size_t watches_;  ///< before a wait sleeps
    const std::size_t run_watches_;  ///< before the run reads a stretch itself
    const bool run_takes_over_;

    std::unique_ptr<std::byte[], block_release> block_;  ///< the slots' bytes

    // The run's side.
    slot* held_ = nullptr;               ///< the stretch the run reads; changed under mutex_
    std::size_t requests_taken_ = 0;     ///< of held_
    std::size_t own_requests_left_ = 0;  ///< of a stretch the run gave up waiting for and reads itself
    std::size_t takes_seen_ = 0;         ///< stretches taken since the last look at the give-ups
    std::size_t give_ups_seen_ = 0;      ///< of those, the ones whose worker was held up
    bool workers_held_up_ = false;       ///< so many were that the run reads alone for a while
    std::size_t alone_for_ = 0;          ///< requests the run reads alone before the workers start again
    const counted_ahead* next_count_ = nullptr;  ///< of the request the run reads
    const counted_ahead* counts_end_ = nullptr;
    std::uint64_t offset_;               ///< where the run's next request starts in the file
    bool alone_ = false;                 ///< see reads_alone
    unsigned workers_wanted_;
    std::vector<std::thread> workers_;

    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable work_to_do_;   ///< a worker may read the next stretch, or must stop
    std::vector<slot> slots_;               ///< stretch n in slots_[n % size]; the run holds one
    std::uint64_t next_to_read_ = 0;
    std::uint64_t last_ = UINT64_MAX;       ///< no stretch after this one is read
    unsigned sleeping_workers_ = 0;
    unsigned workers_woken_ = 0;           ///< of the sleeping ones, woken and not yet running
    // Changed under mutex_; read without it by a thread that waits a moment before it sleeps.
    std::atomic<std::uint64_t> taken_{0};  ///< stretches the run has taken
    std::atomic<bool> stopping_{false};
};

}  // namespace tovik::textio
