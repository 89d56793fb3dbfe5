// SPDX-License-Identifier: MIT
#include "textio/callerlog/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "textio/callerlog/line_bytes.h"

namespace tovik::textio {
namespace {

using namespace line_bytes;

constexpr unsigned most_workers = 8;
constexpr std::uint64_t bytes_per_worker = std::uint64_t{4} * 1024 * 1024;
constexpr std::size_t small_page = 4096;
constexpr std::size_t large_page = std::size_t{2} * 1024 * 1024;
// Counts made ahead in one request; a request that stops the scans more often is left to the run.
constexpr std::size_t counts_per_request = 64;
// How long a thread that waits for another watches for it before it sleeps, by the bytes of a
// stretch: a wake-up from sleep costs the waking thread a system call, and some microseconds more
// under a hypervisor; a stretch of 256 KiB is read, or taken, in about the time of 4096 watches
// (some 100 µs), a short one sooner.
constexpr std::size_t bytes_per_watch = 64;
constexpr std::size_t fewest_watches = 64;
constexpr std::size_t most_watches = 4096;
// The run, waiting for a worker that reads the stretch it wants, watches a quarter as long: about
// the time in which it reads a request itself.
constexpr std::size_t run_watches_per_watch = 4;
// Where, of 16 stretches, the run read 4 itself as their workers were held up, the system is busy
// with other work: the run reads alone for the next 64 requests, and then tries the workers again.
constexpr std::size_t takes_looked_at = 16;
constexpr std::size_t most_give_ups = 3;
constexpr std::size_t requests_alone_when_held_up = 64;

// The stack of each worker thread, and the largest it is made where the system refuses that.
constexpr std::size_t worker_stack_bytes = std::size_t{256} * 1024;
constexpr std::size_t largest_worker_stack = std::size_t{8} * 1024 * 1024;
// What the run may still take once the reads ahead have their memory: more than the single reader
// of a log takes from there to the end (the screen's, the report's and the lines' buffers).
constexpr std::size_t room_for_the_run = std::size_t{4} * 1024 * 1024;

// Whether that room can still be had. The memory is given back at once; the probe is a direct call
// of the allocation function, which no compiler leaves out.
bool room_left_for_the_run() {
    void* room = ::operator new(room_for_the_run, std::nothrow);
    if (room == nullptr) return false;
    ::operator delete(room);
    return true;
}

std::size_t round_up(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

void pause_a_moment() {
#if defined(__x86_64__)
    _mm_pause();
#endif
}

// Watches value for a short while; whether it moved from seen, or stop was set.
bool moves_soon(const std::atomic<std::uint64_t>& value, std::uint64_t seen, const std::atomic<bool>& stop,
                std::size_t watches) {
    for (std::size_t watch = 0; watch < watches; ++watch) {
        if (value.load(std::memory_order_acquire) != seen || stop.load(std::memory_order_relaxed)) return true;
        pause_a_moment();
    }
    return false;
}

// A line start to count from in data[begin, end), judged from the request's own bytes: behind its
// first CR, and the LF after it. Where that CR is data (it follows an LF of its line), the reader
// never stands there, and the counts from it go unused.
std::optional<std::size_t> first_line_start(const unsigned char* data, std::size_t begin, std::size_t end) {
    if (begin + 1 >= end) return std::nullopt;
    const void* found = std::memchr(data + begin, carriage_return, end - 1 - begin);
    if (found == nullptr) return std::nullopt;
    std::size_t start = static_cast<std::size_t>(static_cast<const unsigned char*>(found) - data) + 1;
    if (after_line_end(data[start])) ++start;
    if (start < end) return start;
    return std::nullopt;
}

// From the line start at data[at], the first line start at or after goal that the line rules
// reach before end, or nothing: a Ctrl-Z ends the reading, or the byte after a line's CR lies
// beyond end.
std::optional<std::size_t> line_start_from(const unsigned char* data, std::size_t at, std::size_t end, std::size_t goal,
                                           const block_scanner& blocks) {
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
            line_step_result step = line_step(data[at], state, ctrl_z_role::ends_file);
            if (step.role == byte_role::file_end) return std::nullopt;
            state = step.next;
            ++at;
            if (step.role == byte_role::dropped) {
                at = skip_nul_run(data, at, end);
            } else if (step.role == byte_role::line_end) {
                if (at >= end) return std::nullopt;
                if (after_line_end(data[at])) ++at;
                break;
            }
        }
    }
    if (at >= end) return std::nullopt;
    return at;
}

}  // namespace

unsigned machine_workers(unsigned processors, std::uint64_t file_size) {
    if (processors < 2) return 0;
    auto for_size = static_cast<unsigned>(std::clamp<std::uint64_t>(file_size / bytes_per_worker, 1, most_workers));
    return std::min({processors - 1, most_workers, for_size});
}

std::size_t machine_stretches(unsigned workers) {
    constexpr std::size_t per_worker = 3;
    constexpr std::size_t beside_the_workers = 2;
    constexpr std::size_t most_stretches = 23;
    return std::min(per_worker * workers + beside_the_workers, most_stretches);
}

std::unique_ptr<read_ahead> start_read_ahead(platform::system_services& system, const read_ahead_start& start,
                                             const read_ahead_settings& settings, std::optional<std::string_view> key,
                                             const block_scanner& blocks) {
    if (!start.file_on_a_disk || start.latency != platform::read_latency::immediate ||
        start.first_count < start.request_size)
        return nullptr;
    if (settings.workers == 0u) return nullptr;
    platform::size_result size = system.file_size(start.file);
    if (size.error != platform::failure::none || size.size < settings.least_size) return nullptr;
    const unsigned processors = system.usable_processors();
    unsigned workers = settings.workers ? *settings.workers : machine_workers(processors, size.size);
    if (workers == 0) return nullptr;
    // The stretches held follow the machine, not the file: a larger log on the same machine takes
    // no more memory.
    read_ahead_settings chosen = settings;
    if (!chosen.stretches)
        chosen.stretches = machine_stretches(settings.workers ? workers : machine_workers(processors, UINT64_MAX));
    platform::open_result own = system.duplicate(start.file);
    if (own.error != platform::failure::none) return nullptr;
    // The workers need little stack: a read, a scan, no deep calls.
    system.limit_thread_stacks(worker_stack_bytes);
    // Whether the stretches can be shown in a view rather than read: the space for the whole file,
    // and the file shown there, decide it once for the whole reading.
    std::span<std::byte> views;
    const std::size_t page = system.view_granularity();
    if (page > 0 && workers <= settings.most_workers_for_views && size.size <= SIZE_MAX - page) {
        platform::view_space_result space = system.reserve_views(static_cast<std::size_t>(size.size));
        if (space.error == platform::failure::none) {
            if (system.view_file(own.file.get(), 0, space.space) == platform::failure::none) {
                views = space.space;
            } else {
                system.release_views(space.space);
            }
        }
    }
    std::unique_ptr<read_ahead> ahead;
    try {
        // The stretches' block (or views) is taken and every worker started here, before the run
        // goes on.
        ahead = std::make_unique<read_ahead>(system, std::move(own.file), start.request_size, start.request_size,
                                             workers, chosen, key, blocks, views);
    } catch (const std::bad_alloc&) {
        if (!views.empty()) system.release_views(views);
        return nullptr;  // no room for the stretches: the file is read as before
    }
    // Without a worker, or without room left for what the run itself still takes, the file is
    // read as before, and the block and the stacks are given back.
    if (!ahead->has_workers() || !room_left_for_the_run()) return nullptr;
    return ahead;
}

read_ahead::read_ahead(platform::system_services& system, platform::file_handle own, std::size_t request_size,
                       std::uint64_t offset, unsigned workers, const read_ahead_settings& settings,
                       std::optional<std::string_view> key, const block_scanner& blocks, std::span<std::byte> views)
    : system_(system),
      own_(std::move(own)),
      request_size_(request_size),
      requests_per_stretch_(std::max<std::size_t>(settings.requests_per_stretch, 1)),
      start_(offset),
      key_(key.value_or(std::string_view())),
      blocks_(blocks),
      watches_(std::clamp(requests_per_stretch_ * request_size_ / bytes_per_watch, fewest_watches, most_watches)),
      run_watches_(watches_ / run_watches_per_watch),
      run_takes_over_(settings.run_takes_over),
      least_bytes_per_match_(settings.least_bytes_per_match),
      views_(views),
      offset_(offset),
      workers_wanted_(workers),
      stack_bytes_(worker_stack_bytes),
      slots_(std::max<std::size_t>(settings.stretches ? *settings.stretches : machine_stretches(workers), 1)) {
    if (key) probe_.emplace(key_);
    if (!views_.empty()) {
        // Every slot's stretch stands in the view of the file, at its place.
        view_page_ = system_.view_granularity();
        view_stamp_ = stamp();
        for (slot& each : slots_) {
            each.bytes = reinterpret_cast<unsigned char*>(views_.data());
            each.stretch.requests.resize(requests_per_stretch_);
            for (request_read& request : each.stretch.requests) request.counts.reserve(probe_ ? counts_per_request : 0);
        }
        workers_.reserve(workers_wanted_);
        start_workers();
        return;
    }
    // One block for every stretch, on a large-page boundary where it fills large pages.
    std::size_t slot_bytes =
        round_up(request_room_before + requests_per_stretch_ * request_size_ + request_room_after, small_page);
    std::size_t block_bytes = slot_bytes * slots_.size();
    std::size_t alignment = block_bytes >= large_page ? large_page : small_page;
    block_bytes = round_up(block_bytes, alignment);
    block_ = std::unique_ptr<std::byte[], block_release>(new (std::align_val_t{alignment}) std::byte[block_bytes],
                                                         block_release{alignment});
    if (alignment == large_page) system_.advise_large_pages(std::span(block_.get(), block_bytes));
    rooms_.resize(slots_.size());
    for (std::size_t number = 0; number < slots_.size(); ++number) {
        rooms_[number].bytes = reinterpret_cast<unsigned char*>(block_.get() + number * slot_bytes);
        slot& each = slots_[number];
        each.stretch.requests.resize(requests_per_stretch_);
        for (request_read& request : each.stretch.requests) request.counts.reserve(probe_ ? counts_per_request : 0);
    }
    workers_.reserve(workers_wanted_);
    start_workers();
}

read_ahead::~read_ahead() {
    ask_workers_to_stop();
    join_workers();
    if (!views_.empty()) system_.release_views(views_);
}

void read_ahead::start_workers() {
    while (workers_.size() < workers_wanted_) {
        try {
            workers_.emplace_back(&read_ahead::work, this, static_cast<unsigned>(workers_.size()));
        } catch (const std::system_error& failed) {
            if (failed.code() == std::errc::invalid_argument && workers_.empty() &&
                stack_bytes_ < largest_worker_stack) {
                // A runtime that keeps more of its own in each thread's stack (as the thread
                // sanitizer does) refuses one this small: the stacks are made larger.
                stack_bytes_ *= 4;
                system_.limit_thread_stacks(stack_bytes_);
                continue;
            }
            // No more threads (or no memory for their stacks): the run reads the stretches that no
            // worker takes.
            workers_wanted_ = static_cast<unsigned>(workers_.size());
        }
    }
}

// The workers stop after the request each of them reads; they are waited for only where the run
// needs them gone, as a worker that the system keeps from its processor may be long in coming.
void read_ahead::ask_workers_to_stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_to_do_.notify_all();
}

void read_ahead::join_workers() {
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

// Whether a worker may read the next stretch: it is not past the one that ended the file, its
// slot is free, and it lies within the slots ahead of the one the run holds.
bool read_ahead::may_read_next() const {
    std::uint64_t held = held_ != nullptr ? 1 : 0;
    return next_to_read_ + held < taken_ + slots_.size() && next_to_read_ <= last_ &&
           slots_[static_cast<std::size_t>(next_to_read_ % slots_.size())].state == slot_state::free;
}

void read_ahead::work(unsigned reader) {
    system_.block_signals_in_this_thread();
    if (!views_.empty()) system_.take_view_faults_in_this_thread();
    std::unique_lock lock(mutex_);
    for (;;) {
        // No stretch is read after the one that ended the file: the worker is done.
        if (stopping_ || next_to_read_ > last_) return;
        if (!may_read_next()) {
            // The stretches are all read and not yet taken: the run takes the next one soon.
            std::uint64_t seen = taken_;
            lock.unlock();
            bool moved = moves_soon(taken_, seen, stopping_, watches_);
            lock.lock();
            if (!moved && !stopping_ && next_to_read_ <= last_ && !may_read_next()) {
                ++sleeping_workers_;
                work_to_do_.wait(lock);
                --sleeping_workers_;
                if (workers_woken_ > 0) --workers_woken_;
            }
            continue;
        }
        read_next(lock, true, reader);
    }
}

// Takes the next stretch to read and reads it into its slot, without the lock meanwhile.
void read_ahead::read_next(std::unique_lock<std::mutex>& lock, bool count_lines, unsigned reader) {
    std::uint64_t index = next_to_read_++;
    slot& into = slots_[static_cast<std::size_t>(index % slots_.size())];
    into.index = index;
    into.state = slot_state::reading;
    take_room(into, reader);
    lock.unlock();
    if (!views_.empty()) {
        view_stretch(into, index, count_lines);
    } else {
        read_stretch(into, index, count_lines);
    }
    lock.lock();
    if (into.given_up) {
        into.given_up = false;
        free_slot(into);
    } else {
        into.state = slot_state::ready;
        if (into.stretch.ends && index < last_) {
            last_ = index;
            // The sleeping workers are done too.
            work_to_do_.notify_all();
        }
    }
    into.finished.store(index + 1, std::memory_order_release);
    if (!run_takes_over_) stretch_read_.notify_all();
}

// Gives the slot the room of the block that the reader read into last, where it is free, or
// else any free room: a slot is given one only while it is free, and there are as many rooms as
// slots. Under the lock.
void read_ahead::take_room(slot& into, unsigned reader) {
    if (rooms_.empty()) return;  // the stretches stand in a view
    std::size_t chosen = no_room;
    for (std::size_t number = 0; number < rooms_.size(); ++number) {
        if (rooms_[number].in_use) continue;
        if (rooms_[number].last_reader == reader) {
            chosen = number;
            break;
        }
        if (chosen == no_room) chosen = number;
    }
    stretch_room& room = rooms_[chosen];
    room.in_use = true;
    room.last_reader = reader;
    into.room = chosen;
    into.bytes = room.bytes;
}

// The slot may be read into again, and its room given to another. Under the lock.
void read_ahead::free_slot(slot& freed) {
    freed.state = slot_state::free;
    if (freed.room == no_room) return;
    rooms_[freed.room].in_use = false;
    freed.room = no_room;
}

// Reads a stretch request by request, as the run would, up to the first that comes back short,
// fails or throws; then counts the lines of each request.
void read_ahead::read_stretch(slot& into, std::uint64_t index, bool count_lines) {
    stretch_read& stretch = into.stretch;
    stretch.delivered = 0;
    stretch.ends = false;
    stretch.began = ++reads_sequence_;
    stretch.before = stamp();
    unsigned char* data = into.bytes;
    std::uint64_t place = start_ + index * requests_per_stretch_ * request_size_;
    std::size_t filled = 0;
    for (request_read& request : stretch.requests) {
        request.count = 0;
        request.error = platform::failure::none;
        request.reason = 0;
        request.thrown = nullptr;
        request.counts.clear();
        if (stopping_) {
            stretch.ends = true;
            break;
        }
        try {
            platform::transfer_result got = system_.read_at(
                own_.get(), place + filled,
                std::span(reinterpret_cast<std::byte*>(data + request_room_before + filled), request_size_));
            request.error = got.error;
            request.reason = got.reason;
            if (got.error == platform::failure::none) request.count = std::min(got.count, request_size_);
        } catch (...) {
            request.thrown = std::current_exception();
        }
        ++stretch.delivered;
        filled += request.count;
        if (request.thrown || request.error != platform::failure::none || request.count < request_size_) {
            stretch.ends = true;
            break;
        }
    }
    stretch.after = stamp();
    stretch.ended = ++reads_sequence_;
    // The byte before the stretch and those a scan may read past its last byte are set, the same
    // in every run.
    data[request_room_before - 1] = 0;
    std::memset(data + request_room_before + filled, 0, request_room_after);
    if (count_lines) count_stretch(into);
}

// Counts the lines of each request of the stretch.
void read_ahead::count_stretch(slot& into) {
    if (!probe_) return;
    const stretch_read& stretch = into.stretch;
    std::size_t begin = into.first;
    for (std::size_t number = 0; number < stretch.delivered; ++number) {
        request_read& request = into.stretch.requests[number];
        if (request.count > 0) count_request(into.bytes, begin, begin + request.count, request);
        begin += request.count;
    }
}

// Shows a stretch in its slot's view: the requests that lie whole in the file as its stamp gives
// its size before, with the bytes a scan reads past the last of them. At the first that does not,
// or where the file cannot be shown, the stretch ends with a request of no byte, which the run
// then reads itself. A stretch shown is then counted where it stands.
void read_ahead::view_stretch(slot& into, std::uint64_t index, bool count_lines) {
    stretch_read& stretch = into.stretch;
    stretch.delivered = 0;
    stretch.ends = false;
    stretch.began = ++reads_sequence_;
    stretch.faults = system_.view_faults();
    stretch.before = stamp();
    drop_pages_let_go();
    const std::uint64_t place = start_ + index * requests_per_stretch_ * request_size_;
    // The bytes of the file as the view shows them, and as its stamp gives its size now.
    const std::uint64_t size = std::min<std::uint64_t>(stretch.before ? stretch.before->size : 0, views_.size());
    std::size_t whole = 0;
    while (whole < requests_per_stretch_ && place + (whole + 1) * request_size_ + request_room_after <= size) ++whole;
    // The byte before the stretch, which a scan may look at, is in the view too.
    if (place == 0 || stopping_) whole = 0;
    into.first = static_cast<std::size_t>(place);
    for (request_read& request : stretch.requests) {
        request.count = stretch.delivered < whole ? request_size_ : 0;
        request.error = platform::failure::none;
        request.reason = 0;
        request.thrown = nullptr;
        request.counts.clear();
        ++stretch.delivered;
        if (request.count < request_size_) {
            stretch.ends = true;
            break;
        }
    }
    stretch.after = stamp();
    stretch.ended = ++reads_sequence_;
    if (count_lines) count_stretch(into);
}

// The pages of the stretches that the run let go are dropped from the process's memory (the file
// stays in the system's cache), a batch at a time, so that the view takes no more memory than
// the stretches read ahead would.
void read_ahead::drop_pages_let_go() {
    constexpr std::uint64_t drop_batch = std::uint64_t{1024} * 1024;
    std::uint64_t let_go = let_go_until_.load(std::memory_order_acquire) / view_page_ * view_page_;
    std::uint64_t dropped = dropped_until_.load(std::memory_order_acquire);
    if (let_go < dropped + drop_batch) return;
    // One worker drops each batch.
    if (!dropped_until_.compare_exchange_strong(dropped, let_go)) return;
    system_.drop_view_pages(
        views_.subspan(static_cast<std::size_t>(dropped), static_cast<std::size_t>(let_go - dropped)));
}

// Whether the view of a stretch shows what its worker counted, and what a read of the file now
// would give: the file's stamp the same from when the view was made, through the count, to now,
// and no view met a file's end meanwhile.
bool read_ahead::shows_what_was_counted(const stretch_read& stretch) {
    if (!view_stamp_ || !stretch.before || !stretch.after || *stretch.before != *view_stamp_ ||
        *stretch.after != *view_stamp_)
        return false;
    if (system_.view_faults() != stretch.faults) return false;
    std::optional<platform::file_stamp> now = stamp();
    return now && *now == *stretch.before;
}

// Whether the file's stamp is still the one it had when the view was made.
bool read_ahead::view_shows_the_file_viewed() {
    std::optional<platform::file_stamp> now = stamp();
    return now && view_stamp_ && *now == *view_stamp_;
}

// The counts the run would make in the request data[begin, end): from the first line start that
// the bytes of the stretch decide, and then from each first line start behind the chunk where
// the last count stopped, as the run goes on after a count.
void read_ahead::count_request(const unsigned char* data, std::size_t begin, std::size_t end,
                               request_read& request) const {
    std::optional<std::size_t> from = first_line_start(data, begin, end);
    while (from && request.counts.size() < request.counts.capacity()) {
        clean_lines counted = blocks_.count_clean_lines(data, *from, end, *probe_);
        request.counts.push_back({*from, counted});
        from = line_start_from(data, counted.next, end, counted.stop + scan_chunk_size, blocks_);
    }
}

// Every 16 requests, a look at how many lines held the key in them: where more than one in
// least_bytes_per_match bytes did, the run's own writes decide and the workers stop; where fewer
// do again, they start again.
void read_ahead::watch_matches() {
    constexpr std::size_t requests_looked_at = 16;
    if (least_bytes_per_match_ == 0 || ++requests_watched_ % requests_looked_at != 0) return;
    std::uint64_t matched = matches_ - matches_at_check_;
    matches_at_check_ = matches_;
    bool dense = matched * least_bytes_per_match_ > requests_looked_at * request_size_;
    if (dense && !alone_) {
        go_on_alone();
        stopped_for_matches_ = true;
    } else if (!dense && stopped_for_matches_) {
        read_ahead_again();
        stopped_for_matches_ = false;
    }
}

platform::transfer_result read_ahead::next_request(std::span<std::byte> own, request_bytes& into) {
    watch_matches();
    if (alone_ && alone_for_ > 0 && --alone_for_ == 0) read_ahead_again();
    bool new_stretch = false;
    if (!alone_ && own_requests_left_ == 0 && (held_ == nullptr || requests_taken_ == held_->stretch.delivered)) {
        if (held_ != nullptr && held_->stretch.ends) {
            go_on_alone();
        } else if (workers_held_up_) {
            workers_held_up_ = false;
            go_on_alone();
            alone_for_ = requests_alone_when_held_up;
        } else {
            new_stretch = take_stretch();
        }
    }
    if (alone_) return read_alone(own, into);
    if (own_requests_left_ > 0) return read_given_up(own, into);
    request_read& request = held_->stretch.requests[requests_taken_++];
    next_count_ = request.counts.data();
    counts_end_ = next_count_ + request.counts.size();
    if (request.thrown) {
        std::exception_ptr thrown = request.thrown;
        request.thrown = nullptr;
        go_on_alone();
        std::rethrow_exception(thrown);
    }
    if (request.error != platform::failure::none) {
        go_on_alone();
        return {0, request.error, request.reason};
    }
    if (request.count < request_size_) {
        // Where the worker found the end, the file may have grown since: the run looks again.
        go_on_alone();
        return read_alone(own, into);
    }
    if (new_stretch) {
        if (!views_.empty() && !shows_what_was_counted(held_->stretch)) {
            // The file changed, or may have, since the stretch was counted, or a touch of the
            // view met the end of a file cut short, and the view may show zeros where the file
            // has bytes again: the run reads the rest of the file itself.
            views_spoiled_ = true;
            go_on_alone();
            return read_alone(own, into);
        }
        if (views_.empty() && !follows_what_was_used(held_->stretch)) {
            // The file changed, or may have, between this stretch's read and the last the run
            // used: the run reads on itself from here, and tries the workers again later.
            go_on_alone();
            alone_for_ = requests_alone_when_held_up;
            return read_alone(own, into);
        }
        used_until_ = std::max(used_until_, held_->stretch.ended);
        used_stamp_ = held_->stretch.after;
        held_faults_ = held_->stretch.faults;
        stretch_filled_ = 0;
    } else if (!views_.empty() && !shows_what_was_counted(held_->stretch)) {
        // The same for the next request of the stretch the run reads: its counts were made on
        // bytes the file may no longer have.
        views_spoiled_ = true;
        go_on_alone();
        return read_alone(own, into);
    }
    // The request lies right behind the one before it in the same stretch.
    into = {held_->bytes, held_->first + stretch_filled_, held_->first + stretch_filled_ + request.count};
    stretch_filled_ += request.count;
    offset_ += request.count;
    return {request.count, platform::failure::none};
}

// Takes the stretch that follows the one the run read last: reads it here when no worker has
// taken it yet, and waits for a worker that is reading it only a moment. False where the run
// reads the stretch by itself, request by request.
bool read_ahead::take_stretch() {
    std::unique_lock lock(mutex_);
    // The stretch the run read before is let go: its slot may be read into again.
    if (held_ != nullptr) {
        free_slot(*held_);
        // All of its bytes but the last page, which holds the byte before the next stretch.
        std::uint64_t end = held_->first + requests_per_stretch_ * request_size_;
        if (!views_.empty() && end > view_page_ && end - view_page_ > let_go_until_.load(std::memory_order_relaxed))
            let_go_until_.store(end - view_page_, std::memory_order_release);
    }
    held_ = nullptr;
    const std::uint64_t wanted = taken_;
    slot& from = slots_[static_cast<std::size_t>(wanted % slots_.size())];
    bool taken = false;
    bool given_up = false;
    for (;;) {
        if (from.state == slot_state::ready && from.index == wanted) {
            from.state = slot_state::held;
            held_ = &from;
            requests_taken_ = 0;
            taken = true;
            break;
        }
        if (next_to_read_ == wanted) {
            // No worker has taken it: the run reads it into its slot (its lines are counted as the
            // run reaches them), or by itself where the slot is still filled by a stretch that the
            // run gave up waiting for.
            if (from.state == slot_state::free) {
                read_next(lock, false, the_run);
                continue;
            }
            ++next_to_read_;
            break;
        }
        if (!run_takes_over_) {
            // The run waits for the worker however long it takes.
            stretch_read_.wait(lock, [&] { return from.finished.load(std::memory_order_acquire) == wanted + 1; });
            continue;
        }
        if (may_read_next()) {
            // A worker reads the stretch the run wants: rather than wait for it, the run reads
            // and counts the next stretch that no worker has taken, as a worker would. On few
            // processors the run's own thread so reads its share of the file, and the worker is
            // mostly done by the time the run comes back; on many, the stretches stay ahead.
            read_next(lock, true, the_run);
            continue;
        }
        lock.unlock();
        bool finished = finishes_soon(from, wanted);
        lock.lock();
        if (finished || from.state == slot_state::ready) continue;
        // The worker is kept from its processor: the run reads the stretch itself.
        from.given_up = true;
        given_up = true;
        break;
    }
    ++taken_;
    if (!taken) own_requests_left_ = requests_per_stretch_;
    if (given_up) ++give_ups_seen_;
    if (++takes_seen_ == takes_looked_at) {
        workers_held_up_ = give_ups_seen_ > most_give_ups;
        takes_seen_ = 0;
        give_ups_seen_ = 0;
    }
    // A sleeping worker is woken once half the slots may be read into again, unless one is
    // waking: it reads on until they are all full, and a wake-up is not paid for every stretch.
    bool wake = sleeping_workers_ > workers_woken_ && may_read_next() &&
                2 * (taken_ + slots_.size() - 1 - next_to_read_) >= slots_.size();
    if (wake) ++workers_woken_;
    lock.unlock();
    if (wake) work_to_do_.notify_one();
    return taken;
}

// Whether the reading of the stretch into the slot ends within a moment.
bool read_ahead::finishes_soon(const slot& reading, std::uint64_t index) const {
    for (std::size_t watch = 0; watch < run_watches_; ++watch) {
        if (reading.finished.load(std::memory_order_acquire) == index + 1) return true;
        pause_a_moment();
    }
    return reading.finished.load(std::memory_order_acquire) == index + 1;
}

// A request of a stretch that the run reads by itself, as it reads alone; one that comes back
// short, fails or throws leaves the run reading alone from there on.
platform::transfer_result read_ahead::read_given_up(std::span<std::byte> own, request_bytes& into) {
    platform::transfer_result got;
    try {
        got = read_alone(own, into);
    } catch (...) {
        go_on_alone();
        throw;
    }
    if (got.error != platform::failure::none || got.count < request_size_) {
        go_on_alone();
    } else {
        --own_requests_left_;
    }
    return got;
}

void read_ahead::go_on_alone() {
    alone_ = true;
    next_count_ = counts_end_ = nullptr;
    ask_workers_to_stop();
    std::lock_guard lock(mutex_);
    held_ = nullptr;
}

void read_ahead::read_ahead_again() {
    if (views_spoiled_) return;
    // Once the workers are gone, every slot is free and stretch 0 starts at the run's next request.
    join_workers();
    std::lock_guard lock(mutex_);
    for (slot& each : slots_) {
        free_slot(each);
        each.given_up = false;
        each.finished.store(0, std::memory_order_relaxed);
    }
    start_ = offset_;
    next_to_read_ = 0;
    last_ = UINT64_MAX;
    taken_ = 0;
    requests_taken_ = 0;
    own_requests_left_ = 0;
    takes_seen_ = 0;
    give_ups_seen_ = 0;
    workers_held_up_ = false;
    alone_for_ = 0;
    sleeping_workers_ = 0;
    workers_woken_ = 0;
    stopping_ = false;
    alone_ = false;
    start_workers();
}

std::optional<platform::file_stamp> read_ahead::stamp() {
    platform::stamp_result got = system_.stamp_of(own_.get());
    if (got.error != platform::failure::none) return std::nullopt;
    return got.stamp;
}

// Whether one front-to-back read could have given the stretch's bytes after those the run used
// last: it was read after them, or the file's stamp is the same before the stretch's first read,
// after its last and after the run's last read, so that the file did not change from the first of
// those moments to the last.
bool read_ahead::follows_what_was_used(const stretch_read& stretch) const {
    if (stretch.began > used_until_) return true;
    return stretch.before && stretch.after && used_stamp_ && *stretch.before == *stretch.after &&
           *stretch.before == *used_stamp_;
}

// A read of the run's own was used; after tells the file's stamp after it, where it is needed.
void read_ahead::used_own_read(std::optional<platform::file_stamp> after) {
    used_until_ = ++reads_sequence_;
    used_stamp_ = after;
}

platform::transfer_result read_ahead::read_alone(std::span<std::byte> own, request_bytes& into) {
    platform::transfer_result got =
        system_.read_at(own_.get(), offset_, own.subspan(request_room_before, request_size_));
    // Stretches read ahead before now are read again once the workers start again; only those
    // the run gave up waiting for may still be taken, and are judged by the stamp.
    used_own_read(alone_ ? std::nullopt : stamp());
    if (got.error != platform::failure::none || got.count == 0) return got;
    std::size_t count = std::min(got.count, request_size_);
    into = in_own_buffer(own, count);
    offset_ += count;
    return {count, platform::failure::none};
}

}  // namespace tovik::textio
