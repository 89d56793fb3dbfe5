// SPDX-License-Identifier: MIT
#include "textio/callerlog/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/process_facts.h"
#include "textio/lines/line_bytes.h"

namespace tovik::textio {
namespace {

using namespace line_bytes;

constexpr unsigned most_workers = 8;
constexpr std::uint64_t bytes_per_worker = std::uint64_t{4} * 1024 * 1024;
constexpr std::uint64_t least_size = std::uint64_t{16} * 1024 * 1024;
constexpr std::size_t small_page = 4096;
constexpr std::size_t large_page = std::size_t{2} * 1024 * 1024;
// Counts made ahead in one request; a request that stops the scans more often is left to the run.
constexpr std::size_t counts_per_request = 64;
// Where, over 16 requests, more lines than one in 4096 bytes hold the key, the run is busy with
// their report and screen lines rather than with reading: threads in the process only make each
// of its writes dearer.
constexpr std::size_t requests_looked_at = 16;
constexpr std::size_t least_bytes_per_match = 4096;
constexpr unsigned the_run = UINT_MAX - 1;

std::size_t round_up(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

void pause_a_moment() {
#if defined(__x86_64__)
    _mm_pause();
#endif
}

// A line start to count from in data[begin, end), judged from the request's own bytes: behind its
// first line end (with CR line ends, a CR and the LF after it). Where that CR is data (it follows
// an LF of its line), the reader never stands there, and the counts from it go unused.
std::optional<std::size_t> first_line_start(const unsigned char* data, std::size_t begin, std::size_t end,
                                            line_ends ends) {
    if (begin + 1 >= end) return std::nullopt;
    const unsigned char line_byte = line_end_byte(ends);
    const void* found = std::memchr(data + begin, line_byte, end - 1 - begin);
    if (found == nullptr) return std::nullopt;
    std::size_t start = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - data) + 1;
    if (after_line_end(data[start], ends)) ++start;
    if (start < end) return start;
    return std::nullopt;
}

// From the line start at data[at], the first line start at or after goal that the line rules
// reach before end, or nothing: a Ctrl-Z ends the reading, or the byte after a line's CR lies
// beyond end.
std::optional<std::size_t> line_start_from(const unsigned char* data, std::size_t at, std::size_t end, std::size_t goal,
                                           const block_scanner& blocks, line_ends ends) {
    while (at < goal) {
        line_state state = line_state::plain;
        for (;;) {
            if (at >= end) return std::nullopt;
            std::size_t plain = blocks.find_line_byte(data + at, end - at);
            if (plain > 0) {
                at += plain;
                state = line_state::plain;
                continue;
            }
            line_step_result step = line_step(data[at], state, ctrl_z_role::ends_file, ends);
            if (step.role == byte_role::file_end) return std::nullopt;
            state = step.next;
            ++at;
            if (step.role == byte_role::dropped) {
                at = skip_nul_run(data, at, end);
            } else if (step.role == byte_role::line_end) {
                if (at >= end) return std::nullopt;
                if (after_line_end(data[at], ends)) ++at;
                break;
            }
        }
    }
    if (at >= end) return std::nullopt;
    return at;
}

// The reads ahead of one entry. The run reads the first request itself; where it comes back
// whole, the workers start and read from the second on. Any request that is not whole, a failure,
// a change of the file between two requests used, or a failure to start the workers leaves the
// run reading alone to the end; where lines holding the key come densely, the workers wait while
// the run reads alone, and read ahead again where they come sparsely.
class read_ahead final : public request_source {
public:
    read_ahead(platform::system_services& system, platform::file_handle own, std::size_t request_size,
               read_ahead_plan plan, const block_scanner& blocks)
        : system_(system),
          own_(std::move(own)),
          request_size_(request_size),
          blocks_(blocks),
          workers_wanted_(plan.workers),
          run_reads_beside_(plan.run_reads_beside),
          // About the time of reading a request: some 25 µs for 256 KiB, a small one sooner.
          run_watches_(std::clamp<std::size_t>(request_size / 64, 64, 4096) / 4),
          slots_(std::max<std::size_t>(plan.slots, 1)) {}
    ~read_ahead() override { stop_workers(); }
    read_ahead(const read_ahead&) = delete;
    read_ahead& operator=(const read_ahead&) = delete;

    platform::transfer_result next_request(std::span<std::byte> own, request_bytes& into) override;

    void counts_for(std::string_view key, line_ends ends) override {
        if (mode_ == mode::first) {
            key_ = key;
            probe_.reset();
            if (!key_.empty()) probe_.emplace(key_, ends);
        }
        counts_hold_ = probe_ && key == key_ && ends == probe_->ends();
    }

    const counted_ahead* count_at_or_after(std::size_t position) override {
        if (!counts_hold_) return nullptr;
        while (next_count_ != counts_end_ && next_count_->from < position) ++next_count_;
        return next_count_ != counts_end_ ? next_count_ : nullptr;
    }

    void count_used() override { ++next_count_; }
    void line_matched() override { ++matches_; }

private:
    enum class mode { first, ahead, held_back, alone };
    enum class slot_state { free, reading, ready, held };
    // Request n, in slots_[n % size], read into a room of the block.
    struct slot {
        unsigned char* bytes = nullptr;
        std::size_t room = SIZE_MAX;
        std::uint64_t index = 0;
        slot_state state = slot_state::free;
        bool given_up = false;  // the run reads the request itself: its reading ends with the slot free
        std::atomic<std::uint64_t> finished{0};  // index + 1 of the last reading that ended; read unlocked
        platform::transfer_result got;           // its count at most the request size
        std::exception_ptr thrown;
        std::vector<counted_ahead> counts;  // by rising line start; capacity fixed at the start
        std::uint64_t began = 0;            // the reads' sequence number before the read
        std::uint64_t ended = 0;            // and after it
        std::optional<platform::file_stamp> before;
        std::optional<platform::file_stamp> after;
    };
    // A thread that takes the room it wrote last finds its bytes still in its processor's cache.
    struct room {
        unsigned char* bytes = nullptr;
        unsigned last_reader = UINT_MAX;
        bool in_use = false;
    };
    struct block_release {
        std::size_t alignment;
        void operator()(std::byte* memory) const { ::operator delete[](memory, std::align_val_t{alignment}); }
    };

    void make_block();
    void start_workers();
    void stop_workers() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_to_do_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }
    void work(unsigned reader) {
        system_.block_signals_in_this_thread();
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (may_read_next()) {
                read_next(lock, true, reader);
                continue;
            }
            ++sleeping_;
            work_to_do_.wait(lock);
            --sleeping_;
            if (woken_ > 0) --woken_;
        }
    }
    // Whether a request may be read ahead: it is not past the one that ended the file, its slot is
    // free, and it lies within the slots ahead of the one the run holds. Under the lock.
    bool may_read_next() const {
        const std::uint64_t held = held_ != nullptr ? 1 : 0;
        return !held_back_ && next_to_read_ <= last_ && next_to_read_ + held < taken_ + slots_.size() &&
               slots_[static_cast<std::size_t>(next_to_read_ % slots_.size())].state == slot_state::free;
    }
    void read_next(std::unique_lock<std::mutex>& lock, bool count_lines, unsigned reader);
    void read_into(slot& into, std::uint64_t place, bool count_lines);
    slot* take_next();
    // Under the lock.
    void release_held() {
        if (held_ == nullptr) return;
        held_->state = slot_state::free;
        rooms_[held_->room].in_use = false;
        held_ = nullptr;
    }
    void watch_matches();
    void read_ahead_again();
    void go_on_alone() {
        mode_ = mode::alone;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            release_held();
        }
        work_to_do_.notify_all();
    }
    platform::transfer_result read_alone(std::span<std::byte> own, request_bytes& into);
    // The file's stamp now, or nothing where it is unknown (a failure, or one thrown: a worker's
    // call must not end the process).
    std::optional<platform::file_stamp> stamp() {
        try {
            platform::stamp_result got = system_.stamp_of(own_.get());
            if (got.error == platform::failure::none) return got.stamp;
        } catch (...) {}
        return std::nullopt;
    }

    platform::system_services& system_;
    platform::file_handle own_;
    const std::size_t request_size_;
    const block_scanner& blocks_;
    const unsigned workers_wanted_;
    const bool run_reads_beside_;
    const std::size_t run_watches_;  // before the run reads a request itself
    std::string key_;
    std::optional<key_probe> probe_;  // reads key_; set before the workers start
    bool counts_hold_ = false;        // the scan's key is the one counted for

    // The run's side.
    mode mode_ = mode::first;
    slot* held_ = nullptr;  // the request the run reads; changed under mutex_
    const counted_ahead* next_count_ = nullptr;
    const counted_ahead* counts_end_ = nullptr;
    std::uint64_t offset_ = 0;  // where the run's next request starts in the file
    std::uint64_t matches_ = 0;
    std::uint64_t matches_at_look_ = 0;
    std::size_t requests_watched_ = 0;
    std::uint64_t used_until_ = 0;                    // the reads' sequence number after the last read used
    std::optional<platform::file_stamp> used_stamp_;  // the file's stamp after it
    std::unique_ptr<std::byte[], block_release> block_;
    std::span<std::byte> run_room_;  // of the block, where the run reads: its own buffer stays untouched
    std::vector<std::thread> workers_;

    // Shared, under mutex_.
    std::mutex mutex_;
    std::condition_variable work_to_do_;
    std::vector<slot> slots_;
    std::vector<room> rooms_;        // one for each slot
    std::uint64_t first_index_ = 0;  // the index of the request at start_
    std::uint64_t start_ = 0;        // where request first_index_ starts in the file
    std::uint64_t next_to_read_ = 0;
    std::uint64_t last_ = UINT64_MAX;  // no request after this one is read
    bool held_back_ = false;           // the workers wait
    unsigned sleeping_ = 0;
    unsigned woken_ = 0;  // of the sleeping workers, woken and not yet running
    std::atomic<std::uint64_t> reads_sequence_{0};
    std::atomic<std::uint64_t> taken_{0};  // the index of the request the run takes next
    std::atomic<bool> stopping_{false};
};

// The block, before the run's first request: a room for each slot and one for the run's own
// reads. Where there is no memory for it, the run reads alone into its own buffer.
void read_ahead::make_block() {
    try {
        const std::size_t room_bytes = round_up(request_room_before + request_size_ + request_room_after, small_page);
        std::size_t block_bytes = room_bytes * (slots_.size() + 1);
        const std::size_t alignment = block_bytes >= large_page ? large_page : small_page;
        block_bytes = round_up(block_bytes, alignment);
        block_ = std::unique_ptr<std::byte[], block_release>(new (std::align_val_t{alignment}) std::byte[block_bytes],
                                                             block_release{alignment});
        if (alignment == large_page) platform::advise_large_pages(std::span(block_.get(), block_bytes));
        rooms_.resize(slots_.size());
        for (std::size_t number = 0; number < slots_.size(); ++number) {
            rooms_[number].bytes = reinterpret_cast<unsigned char*>(block_.get() + number * room_bytes);
            slots_[number].counts.reserve(probe_ ? counts_per_request : 0);
        }
        run_room_ = std::span(block_.get() + slots_.size() * room_bytes, room_bytes);
    } catch (const std::bad_alloc&) {
        run_room_ = {};
        block_.reset();
    }
}

// The workers, after the run's first request came back whole. Whatever fails here (no memory, no
// thread) leaves the run reading alone, every worker started stopped.
void read_ahead::start_workers() {
    if (!block_) return;
    try {
        start_ = offset_;
        mode_ = mode::ahead;
        workers_.reserve(workers_wanted_);
        for (unsigned reader = 0; reader < workers_wanted_; ++reader)
            workers_.emplace_back(&read_ahead::work, this, reader);
    } catch (...) {
        stop_workers();
        mode_ = mode::alone;
    }
}

// Reads the next request into its slot, in the room this reader wrote last where that is free,
// without the lock meanwhile.
void read_ahead::read_next(std::unique_lock<std::mutex>& lock, bool count_lines, unsigned reader) {
    const std::uint64_t index = next_to_read_++;
    slot& into = slots_[static_cast<std::size_t>(index % slots_.size())];
    into.index = index;
    into.state = slot_state::reading;
    std::size_t chosen = SIZE_MAX;
    for (std::size_t number = 0; number < rooms_.size(); ++number) {
        if (rooms_[number].in_use) continue;
        if (chosen == SIZE_MAX || rooms_[number].last_reader == reader) chosen = number;
        if (rooms_[number].last_reader == reader) break;
    }
    rooms_[chosen].in_use = true;
    rooms_[chosen].last_reader = reader;
    into.room = chosen;
    into.bytes = rooms_[chosen].bytes;
    const std::uint64_t place = start_ + (index - first_index_) * request_size_;
    lock.unlock();
    read_into(into, place, count_lines);
    lock.lock();
    if (into.given_up) {
        into.given_up = false;
        into.state = slot_state::free;
        rooms_[into.room].in_use = false;
    } else {
        into.state = slot_state::ready;
        if (into.got.count < request_size_ && index < last_) last_ = index;
    }
    into.finished.store(index + 1, std::memory_order_release);
}

// Reads one request as the run would, and makes the counts the run would make in it: from the
// first line start that its bytes decide, then from each first line start behind the chunk where
// the last count stopped.
void read_ahead::read_into(slot& into, std::uint64_t place, bool count_lines) {
    into.got = {};
    into.thrown = nullptr;
    into.counts.clear();
    into.began = ++reads_sequence_;
    into.before = stamp();
    unsigned char* data = into.bytes;
    try {
        into.got = system_.read_at(own_.get(), place,
                                   std::span(reinterpret_cast<std::byte*>(data + request_room_before), request_size_));
        into.got.count = into.got.error == platform::failure::none ? std::min(into.got.count, request_size_) : 0;
    } catch (...) {
        into.thrown = std::current_exception();
    }
    into.after = stamp();
    into.ended = ++reads_sequence_;
    const request_bytes bytes = in_own_buffer(
        std::span(reinterpret_cast<std::byte*>(data), request_room_before + request_size_ + request_room_after),
        into.got.count);
    if (!count_lines || !probe_ || into.got.count == 0) return;
    std::optional<std::size_t> from = first_line_start(data, bytes.begin, bytes.end, probe_->ends());
    while (from && into.counts.size() < into.counts.capacity()) {
        clean_lines counted = blocks_.count_clean_lines(data, *from, bytes.end, *probe_);
        into.counts.push_back({*from, counted});
        from = line_start_from(data, counted.next, bytes.end, counted.stop + scan_chunk_size, blocks_, probe_->ends());
    }
}

// The request that follows the one the run read last: one ready, or one that no worker has taken
// yet read here. While a worker reads the one wanted, the run reads the next that no worker has
// taken, as a worker would, where the plan says so: on few processors the run so reads its share
// of the file. Nothing
// where the run reads the request itself into its own buffer: its worker is kept from its
// processor longer than a moment, or its slot is still filled by a request given up earlier.
read_ahead::slot* read_ahead::take_next() {
    std::unique_lock lock(mutex_);
    release_held();
    const std::uint64_t wanted = taken_;
    slot& from = slots_[static_cast<std::size_t>(wanted % slots_.size())];
    for (;;) {
        if (from.state == slot_state::ready && from.index == wanted) {
            from.state = slot_state::held;
            held_ = &from;
            break;
        }
        if (next_to_read_ == wanted) {
            if (from.state == slot_state::free) {
                read_next(lock, false, the_run);
                continue;
            }
            ++next_to_read_;
            break;
        }
        if (run_reads_beside_ && may_read_next()) {
            read_next(lock, true, the_run);
            continue;
        }
        lock.unlock();
        bool finished = false;
        for (std::size_t watch = 0; watch <= run_watches_ && !finished; ++watch) {
            finished = from.finished.load(std::memory_order_acquire) == wanted + 1;
            if (!finished && watch < run_watches_) pause_a_moment();
        }
        lock.lock();
        if (finished || from.state == slot_state::ready) continue;
        from.given_up = true;
        break;
    }
    ++taken_;
    // A sleeping worker is woken once half the slots may be read into again, unless one is
    // waking: it reads on until they are all full, and a wake-up is not paid for every request.
    const bool wake =
        sleeping_ > woken_ && may_read_next() && 2 * (taken_ + slots_.size() - 1 - next_to_read_) >= slots_.size();
    if (wake) ++woken_;
    lock.unlock();
    if (wake) work_to_do_.notify_one();
    return held_;
}

// Every 16 requests, a look at how many lines held the key in them: where they are dense, the
// workers wait, the requests read ahead are let go and the run reads alone.
void read_ahead::watch_matches() {
    if (++requests_watched_ % requests_looked_at != 0) return;
    const std::uint64_t matched = matches_ - matches_at_look_;
    matches_at_look_ = matches_;
    const bool dense = matched * least_bytes_per_match > requests_looked_at * request_size_;
    if (dense && mode_ == mode::ahead) {
        std::lock_guard lock(mutex_);
        held_back_ = true;
        release_held();
        mode_ = mode::held_back;
    }
    if (!dense && mode_ == mode::held_back) read_ahead_again();
}

// The workers read ahead again from the run's next request on. A request still being read is
// given up: its slot is freed once its read ends.
void read_ahead::read_ahead_again() {
    {
        std::lock_guard lock(mutex_);
        for (slot& each : slots_) {
            if (each.state == slot_state::reading) {
                each.given_up = true;
            } else if (each.state != slot_state::free) {
                each.state = slot_state::free;
                rooms_[each.room].in_use = false;
            }
        }
        first_index_ = next_to_read_;
        taken_ = next_to_read_;
        start_ = offset_;
        last_ = UINT64_MAX;
        held_back_ = false;
        mode_ = mode::ahead;
    }
    work_to_do_.notify_all();
}

platform::transfer_result read_ahead::next_request(std::span<std::byte> own, request_bytes& into) {
    next_count_ = counts_end_ = nullptr;
    if (mode_ == mode::first) {
        make_block();
        platform::transfer_result got = read_alone(own, into);
        mode_ = mode::alone;
        if (got.error == platform::failure::none && got.count == request_size_) {
            // The workers count by the line ends that the log's first bytes say, as the reader does.
            line_ends_of judge;
            if (probe_ && judge.look_to_mark(into.data + into.begin, got.count, ctrl_z_role::ends_file))
                probe_.emplace(key_, judge.ends());
            start_workers();
        }
        return got;
    }
    watch_matches();
    if (mode_ != mode::ahead) return read_alone(own, into);
    slot* request = take_next();
    if (request == nullptr) {
        platform::transfer_result got;
        try {
            got = read_alone(own, into);
        } catch (...) {
            go_on_alone();
            throw;
        }
        if (got.error != platform::failure::none || got.count < request_size_) go_on_alone();
        return got;
    }
    if (request->thrown) {
        std::exception_ptr thrown = request->thrown;
        go_on_alone();
        std::rethrow_exception(thrown);
    }
    if (request->got.error != platform::failure::none) {
        const platform::transfer_result failed = request->got;
        go_on_alone();
        return failed;
    }
    // Where the worker found the end, the file may have grown since. A request is used only where
    // one front-to-back read could have given its bytes after those used last: its read began
    // after theirs ended, or the file's stamp is the same before its read, after it and after the
    // run's last read. Otherwise the run reads on itself from here.
    const bool follows =
        request->began > used_until_ || (request->before && request->after && used_stamp_ &&
                                         *request->before == *request->after && *request->before == *used_stamp_);
    const std::size_t count = request->got.count;
    if (count < request_size_ || !follows) {
        go_on_alone();
        return read_alone(own, into);
    }
    used_until_ = std::max(used_until_, request->ended);
    used_stamp_ = request->after;
    next_count_ = request->counts.data();
    counts_end_ = next_count_ + request->counts.size();
    into = {request->bytes, request_room_before, request_room_before + count};
    offset_ += count;
    return {count, platform::failure::none};
}

platform::transfer_result read_ahead::read_alone(std::span<std::byte> own, request_bytes& into) {
    const std::span<std::byte> buffer = run_room_.empty() ? own : run_room_;
    platform::transfer_result got =
        system_.read_at(own_.get(), offset_, buffer.subspan(request_room_before, request_size_));
    used_until_ = ++reads_sequence_;
    // Requests read ahead before this read are judged by the file's stamp after it.
    used_stamp_ = mode_ == mode::ahead ? stamp() : std::nullopt;
    if (got.error != platform::failure::none || got.count == 0) return got;
    const std::size_t count = std::min(got.count, request_size_);
    into = in_own_buffer(buffer, count);
    offset_ += count;
    return {count, platform::failure::none};
}

}  // namespace

unsigned machine_workers(unsigned processors, std::uint64_t file_size) {
    if (processors < 2 || file_size < least_size) return 0;
    auto for_size = static_cast<unsigned>(std::min<std::uint64_t>(file_size / bytes_per_worker, most_workers));
    return std::min({processors - 1, most_workers, for_size});
}

std::size_t machine_stretches(unsigned workers) { return std::min<std::size_t>(3 * std::size_t{workers} + 2, 22); }

std::optional<read_ahead_plan> plan_read_ahead(platform::system_services& system, platform::handle file,
                                               std::optional<unsigned> workers) {
    const unsigned processors = system.usable_processors();
    // Where every processor has a reader, the run reading beside its workers adds one; where
    // processors are to spare, it is faster for the run to take each request as it is ready
    // (measured in bench/README.md).
    if (workers) {
        if (*workers == 0) return std::nullopt;
        return read_ahead_plan{*workers, machine_stretches(*workers), *workers + 1 >= processors};
    }
    platform::size_result size = system.file_size(file);
    if (size.error != platform::failure::none) return std::nullopt;
    const unsigned wanted = machine_workers(processors, size.size);
    if (wanted == 0) return std::nullopt;
    return read_ahead_plan{wanted, machine_stretches(machine_workers(processors, UINT64_MAX)),
                           wanted + 1 >= processors};
}

std::unique_ptr<request_source> make_read_ahead(platform::system_services& system, platform::handle file,
                                                std::size_t request_size, read_ahead_plan plan,
                                                const block_scanner& blocks) {
    try {
        platform::open_result own = system.duplicate(file);
        if (own.error != platform::failure::none) return nullptr;
        return std::make_unique<read_ahead>(system, std::move(own.file), request_size, plan, blocks);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace tovik::textio
