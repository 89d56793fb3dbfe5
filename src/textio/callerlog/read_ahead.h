// SPDX-License-Identifier: MIT
#pragma once
// Reads made ahead of the run for a large regular file, a source of the reader's requests that
// decides for itself when it reads ahead: for which files, with how many workers, and when the run
// reads alone instead. Worker threads read the stretches that follow the one the run reads, each
// stretch in requests of the run's own size at the places where the run's own requests would go,
// and count in each request the runs of clean lines from the line starts where the run will stand.
// The run takes the requests in order; each is exactly what a read at its place would have
// delivered, and a failure met ahead reaches the run only when it takes the request that met it.
// Where a worker found the file's end, the run reads again when it gets there, so that a file that
// grows is read to its new end. A stretch read ahead is used only where one front-to-back read
// could have given its bytes after those the run used before it: where it was read after them, or
// the file's stamp stayed the same from before the one read to after the other; otherwise the run
// reads it again itself. Where the file system can show the file in memory (a view of the whole
// file, system_services::view_file), the workers read no bytes: each stretch stands in the view,
// where the workers count its lines and the run reads them, without a copy out of the system's
// cache; the pages of the stretches the run let go are dropped from the process's memory as it
// goes. A stretch is taken from the view only where the file's stamp is the same from when the view
// was made, through the worker's count, to the run's taking of it, and no touch of a view met the
// end of a file cut short (view_faults); the same holds for each further request of a stretch, and
// a count of a stretch is given only while no touch has met such an end since and the file's
// stamp is still that one; otherwise the run reads the rest of the file itself. The run waits for
// a worker only a moment: a worker that the system keeps from its processor longer than that
// leaves its stretch to the run, which reads it itself.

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

/// How a large regular file is read ahead of the run.
struct read_ahead_settings {
    /// Worker threads; 0 leaves the file to the run's own reads. Nothing: machine_workers() for
    /// the system's usable processors.
    std::optional<unsigned> workers;
    std::size_t requests_per_stretch = 1;  ///< requests that a worker reads and scans at a time
    /// Stretches held at most: the one the run reads and those read ahead. Nothing:
    /// machine_stretches() for the workers that the machine gives a large file, or for the
    /// workers set here.
    std::optional<std::size_t> stretches{};
    /// A file smaller than this when its first request comes back is left to the run's own
    /// reads: the threads and buffers would cost more than they save.
    std::uint64_t least_size = std::uint64_t{16} * 1024 * 1024;
    /// Where, over 16 requests, more lines than one in this many bytes hold the key, the run is
    /// busy with their report and screen lines rather than with reading, and the workers stop:
    /// threads in the process only make each of its writes dearer. 0: they never stop for it.
    std::size_t least_bytes_per_match = 4096;
    /// Where the file system can show the file in a view, the stretches are taken from it only
    /// where at most this many workers read ahead. A view shows the file as it is at each touch;
    /// the block scans and the reader read only within a stretch and the room around it however
    /// its bytes change between two touches, and a stretch whose file changed is read again.
    /// None by default: a view is no faster than reading where the system copies its cache
    /// about as fast as it maps it. The count of a stretch then waits for memory rather than
    /// for the processor's own cache, dropping the pages behind the run interrupts the other
    /// processors, many workers fault the view's pages in at once within the same page tables
    /// and wait for each other's locks there, and a view keeps more of the file's pages in
    /// memory than the stretches' own block takes.
    unsigned most_workers_for_views = 0;
    /// Whether the run reads a stretch itself where the worker reading it is held up longer than
    /// a moment; otherwise it waits for the worker (for tests whose planned failures hold only
    /// for the first read of a request).
    bool run_takes_over = true;
};

/// Worker threads for a file of the size on the processors the program may use: one for each
/// 4 MiB, at most one for each processor beside the run's own and at most 8; none on a single
/// processor.
unsigned machine_workers(unsigned processors, std::uint64_t file_size);

/// What the reader knows of a file once its first request has come back.
struct read_ahead_start {
    platform::handle file;
    std::size_t request_size = 0;
    std::size_t first_count = 0;  ///< what the first request delivered
    bool file_on_a_disk = false;  ///< not a device: a Ctrl-Z ends it
    platform::read_latency latency = platform::read_latency::may_wait;
};

/// Stretches held for a number of workers: three for each worker and two more, so that a stretch
/// that comes late holds up neither the run nor the other workers, and at most 23. Twenty-three
/// stretches of one request of 256 KiB, with their room, fill 6 MiB.
std::size_t machine_stretches(unsigned workers);

class read_ahead;

/// The reads ahead for the requests after the first, or nothing where the file is left to the
/// reader's plain reads: a file that is not a regular file on a disk, whose first request came
/// back short, smaller than the settings' least size, on a single processor, or for which the
/// system cannot give a second handle or the memory. Where the system can show the file in
/// memory, the stretches are shown there, not read (see read_ahead).
std::unique_ptr<read_ahead> start_read_ahead(platform::system_services& system, const read_ahead_start& start,
                                             const read_ahead_settings& settings, std::optional<std::string_view> key,
                                             const block_scanner& blocks);

/// The reads ahead of one entry open for reading, from the end of its first request on.
class read_ahead final : public request_source {
public:
    /// Reads ahead from offset on through a handle of its own, for an entry whose last request
    /// ended at offset, in requests of request_size bytes (the entry's). The counts are made
    /// for the key when one is given (a key that the block scans can probe). Given the file shown
    /// in a view (views, reserved space), the stretches are read there, and the space is released
    /// at the end.
    read_ahead(platform::system_services& system, platform::file_handle own, std::size_t request_size,
               std::uint64_t offset, unsigned workers, const read_ahead_settings& settings,
               std::optional<std::string_view> key, const block_scanner& blocks, std::span<std::byte> views = {});
    ~read_ahead() override;
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    /// The next request: its bytes in the stretch the run reads, or in own before the first
    /// stretch and once the run reads alone. Rethrows what the read threw.
    platform::transfer_result next_request(std::span<std::byte> own, request_bytes& into) override;
    /// The first count made ahead in the request the run reads from a line start at or after
    /// position, or nothing; the counts from before position are passed over for good.
    const counted_ahead* count_at_or_after(std::size_t position) override {
        while (next_count_ != counts_end_ && next_count_->from < position) ++next_count_;
        if (next_count_ == counts_end_) return nullptr;
        // A view that met a file's end since the stretch was taken may show zeros where its
        // lines were counted.
        if (!views_.empty() && system_.view_faults() != held_faults_) return nullptr;
        // A count about to be taken from a view holds only while the file is as it was counted: a
        // file rewritten since shows its new lines there, and the run may have read some of them
        // before this place already.
        if (!views_.empty() && next_count_->from == position && !view_shows_the_file_viewed()) return nullptr;
        return next_count_;
    }
    /// The count last given is used, and is not given again.
    void count_used() override { ++next_count_; }
    /// Counted for the density of matches, which decides whether the workers read on.
    void line_matched() override { ++matches_; }
    /// From the next request on, the run reads alone, in the entry's own buffer; the workers,
    /// asked to stop, touch nothing of its.
    void go_on_alone();
    /// From the next request on, the workers read ahead again, after go_on_alone.
    void read_ahead_again();
    /// Whether the run reads alone: a stretch ended, a read failed, its workers were held up
    /// over and over, or it was told to.
    bool reads_alone() const { return alone_; }
    /// Whether a worker thread could be started.
    bool has_workers() const { return !workers_.empty(); }
    /// Whether the stretches are shown in views rather than read.
    bool views_stretches() const { return !views_.empty(); }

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
        std::uint64_t began = 0;    ///< the reads' sequence number before its first read
        std::uint64_t ended = 0;    ///< and after its last
        std::optional<platform::file_stamp> before;  ///< the file's stamp before its first read
        std::optional<platform::file_stamp> after;   ///< and after its last; nothing where unknown
        std::uint64_t faults = 0;                    ///< view_faults before it was shown
    };
    enum class slot_state { free, reading, ready, held };
    /// Room for one stretch read, in the block. A thread that reads a stretch takes the room it
    /// read into last where that is free: its bytes are then still in the thread's own cache,
    /// and writing them again costs no transfer from another processor's.
    struct stretch_room {
        unsigned char* bytes = nullptr;
        unsigned last_reader = UINT_MAX;  ///< the thread that read into it last
        bool in_use = false;
    };
    static constexpr std::size_t no_room = SIZE_MAX;
    static constexpr unsigned the_run = UINT_MAX - 1;  ///< the reader number of the run's own thread
    struct slot {
        unsigned char* bytes = nullptr;           ///< the stretch's requests, one behind the other, with room around
        std::size_t room = no_room;               ///< the room of the block that bytes is, if any
        std::size_t first = request_room_before;  ///< where the stretch's first byte stands in bytes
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

    void watch_matches();
    std::optional<platform::file_stamp> stamp();
    bool follows_what_was_used(const stretch_read& stretch) const;
    void used_own_read(std::optional<platform::file_stamp> after);
    bool take_stretch();
    bool finishes_soon(const slot& reading, std::uint64_t index) const;
    platform::transfer_result read_given_up(std::span<std::byte> own, request_bytes& into);
    void read_next(std::unique_lock<std::mutex>& lock, bool count_lines, unsigned reader);
    void take_room(slot& into, unsigned reader);
    void free_slot(slot& freed);
    void read_stretch(slot& into, std::uint64_t index, bool count_lines);
    void view_stretch(slot& into, std::uint64_t index, bool count_lines);
    void count_stretch(slot& into);
    void drop_pages_let_go();
    bool shows_what_was_counted(const stretch_read& stretch);
    bool view_shows_the_file_viewed();
    void count_request(const unsigned char* data, std::size_t begin, std::size_t end, request_read& request) const;
    platform::transfer_result read_alone(std::span<std::byte> own, request_bytes& into);
    bool may_read_next() const;
    void start_workers();
    void work(unsigned reader);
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
    const std::size_t watches_;      ///< before a wait sleeps
    const std::size_t run_watches_;  ///< before the run reads a stretch itself
    const bool run_takes_over_;
    const std::size_t least_bytes_per_match_;

    std::unique_ptr<std::byte[], block_release> block_;  ///< the slots' bytes, where they are read
    std::span<std::byte> views_;                         ///< or the space where they are shown
    std::size_t view_page_ = 0;                          ///< the system's view granularity
    std::uint64_t held_faults_ = 0;                      ///< view_faults when the run took the stretch it reads
    std::optional<platform::file_stamp> view_stamp_;     ///< the file's stamp once the view was made
    bool views_spoiled_ = false;  ///< the view may no longer show the file: the run reads alone to the end
    std::atomic<std::uint64_t> let_go_until_{0};   ///< the view's bytes before this the run let go
    std::atomic<std::uint64_t> dropped_until_{0};  ///< and those whose pages were dropped

    // The run's side.
    slot* held_ = nullptr;                       ///< the stretch the run reads; changed under mutex_
    std::size_t requests_taken_ = 0;             ///< of held_
    std::size_t own_requests_left_ = 0;          ///< of a stretch the run gave up waiting for and reads itself
    std::size_t takes_seen_ = 0;                 ///< stretches taken since the last look at the give-ups
    std::size_t give_ups_seen_ = 0;              ///< of those, the ones whose worker was held up
    bool workers_held_up_ = false;               ///< so many were that the run reads alone for a while
    std::size_t alone_for_ = 0;                  ///< requests the run reads alone before the workers start again
    const counted_ahead* next_count_ = nullptr;  ///< of the request the run reads
    const counted_ahead* counts_end_ = nullptr;
    std::uint64_t offset_;                            ///< where the run's next request starts in the file
    std::size_t stretch_filled_ = 0;                  ///< bytes of held_ given to the run so far
    bool alone_ = false;                              ///< see reads_alone
    std::uint64_t matches_ = 0;                       ///< lines that held the key
    std::uint64_t used_until_ = 0;                    ///< the sequence number after the last read the run used
    std::optional<platform::file_stamp> used_stamp_;  ///< the file's stamp after that read
    std::size_t requests_watched_ = 0;                ///< since the reads ahead began, while the density is watched
    std::uint64_t matches_at_check_ = 0;              ///< matches when the last 16 of those began
    bool stopped_for_matches_ = false;                ///< the workers stopped where matches came densely
    unsigned workers_wanted_;
    std::size_t stack_bytes_;  ///< of the workers, as last set
    std::vector<std::thread> workers_;

    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable work_to_do_;    ///< a worker may read the next stretch, or must stop
    std::condition_variable stretch_read_;  ///< the reading of a stretch into its slot ended
    std::vector<slot> slots_;               ///< stretch n in slots_[n % size]; the run holds one
    std::vector<stretch_room> rooms_;       ///< one for each slot, where the stretches are read
    std::uint64_t next_to_read_ = 0;
    std::uint64_t last_ = UINT64_MAX;  ///< no stretch after this one is read
    unsigned sleeping_workers_ = 0;
    unsigned workers_woken_ = 0;  ///< of the sleeping ones, woken and not yet running
    /// Numbers the beginnings and ends of reads, on every thread, in the order they happen.
    std::atomic<std::uint64_t> reads_sequence_{0};
    // Changed under mutex_; read without it by a thread that waits a moment before it sleeps.
    std::atomic<std::uint64_t> taken_{0};  ///< stretches the run has taken
    std::atomic<bool> stopping_{false};
};

}  // namespace tovik::textio
