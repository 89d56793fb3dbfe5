// SPDX-License-Identifier: MIT
#include "textio/callerlog/read_ahead.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/process_facts.h"
#include "textio/callerlog/line_bytes.h"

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

std::size_t round_up(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

void pause_a_moment() {
#if defined(__x86_64__)
    _mm_pause();
#endif
}

// How long the run watches for a worker that reads the request it wants before it reads the
// request itself: about the time of reading it, some 25 µs for 256 KiB, a small one sooner.
std::size_t run_watches_for(std::size_t request_size) {
    return std::clamp<std::size_t>(request_size / 64, 64, 4096) / 4;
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
    if (processors < 2 || file_size < least_size) return 0;
    auto for_size = static_cast<unsigned>(std::min<std::uint64_t>(file_size / bytes_per_worker, most_workers));
    return std::min({processors - 1, most_workers, for_size});
}

std::size_t machine_stretches(unsigned workers) { return std::min<std::size_t>(3 * std::size_t{workers} + 2, 23); }

std::optional<read_ahead_plan> plan_read_ahead(platform::system_services& system, platform::handle file,
                                               std::optional<unsigned> workers) {
    // The slots follow the machine, not the file: a larger log on the same machine takes no more
    // memory.
    if (workers) {
        if (*workers == 0) return std::nullopt;
        return read_ahead_plan{*workers, machine_stretches(*workers)};
    }
    platform::size_result size = system.file_size(file);
    if (size.error != platform::failure::none) return std::nullopt;
    const unsigned processors = system.usable_processors();
    const unsigned wanted = machine_workers(processors, size.size);
    if (wanted == 0) return std::nullopt;
    return read_ahead_plan{wanted, machine_stretches(machine_workers(processors, UINT64_MAX))};
}

std::unique_ptr<request_source> make_read_ahead(platform::system_services& system, platform::handle file,
                                                std::size_t request_size, read_ahead_plan plan,
                                                const block_scanner& blocks) {
    try {
        platform::open_result own = system.duplicate(file);
        if (own.error != platform::failure::none) return nullptr;
        return std::make_unique<read_ahead>(system, std::move(own.file), request_size, plan.workers, plan.slots,
                                            blocks);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

read_ahead::read_ahead(platform::system_services& system, platform::file_handle own, std::size_t request_size,
                       unsigned workers, std::size_t slots, const block_scanner& blocks)
    : system_(system),
      own_(std::move(own)),
      request_size_(request_size),
      blocks_(blocks),
      workers_wanted_(workers),
      run_watches_(run_watches_for(request_size)),
      slots_(std::max<std::size_t>(slots, 1)) {}

read_ahead::~read_ahead() { stop_workers(); }

void read_ahead::counts_for(std::string_view key) {
    if (mode_ == mode::first) {
        key_ = key;
        probe_.reset();
        if (!key_.empty()) probe_.emplace(key_);
    }
    counts_hold_ = probe_ && key == key_;
}

const counted_ahead* read_ahead::count_at_or_after(std::size_t position) {
    if (!counts_hold_) return nullptr;
    while (next_count_ != counts_end_ && next_count_->from < position) ++next_count_;
    return next_count_ != counts_end_ ? next_count_ : nullptr;
}

// The block of rooms and the workers, after the run's first request came back whole. Whatever
// fails here (no memory, no thread) leaves the run reading alone, with every worker started
// stopped again.
void read_ahead::start_workers() {
    try {
        const std::size_t room_bytes = round_up(request_room_before + request_size_ + request_room_after, small_page);
        std::size_t block_bytes = room_bytes * slots_.size();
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

void read_ahead::stop_workers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_to_do_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

// Whether a worker may read the next request: it is not past the one that ended the file, its
// slot is free, and it lies within the slots ahead of the one the run holds. Under the lock.
bool read_ahead::may_read_next() const {
    const std::uint64_t held = held_ != nullptr ? 1 : 0;
    return !held_back_ && next_to_read_ <= last_ && next_to_read_ + held < taken_ + slots_.size() &&
           slots_[static_cast<std::size_t>(next_to_read_ % slots_.size())].state == slot_state::free;
}

void read_ahead::work(unsigned reader) {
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

// Takes the next request to read and reads it into its slot, in the room this reader wrote last
// where that is free, without the lock meanwhile.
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

// Reads one request as the run would, and counts its lines.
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
    // The byte before the request and those a scan may read past its last byte are set, the same
    // in every run.
    data[request_room_before - 1] = 0;
    std::memset(data + request_room_before + into.got.count, 0, request_room_after);
    if (count_lines && probe_ && into.got.count > 0) count_request(data, request_room_before + into.got.count, into);
}

// The counts the run would make in the request: from the first line start that its bytes decide,
// and then from each first line start behind the chunk where the last count stopped, as the run
// goes on after a count.
void read_ahead::count_request(const unsigned char* data, std::size_t end, slot& request) const {
    std::optional<std::size_t> from = first_line_start(data, request_room_before, end);
    while (from && request.counts.size() < request.counts.capacity()) {
        clean_lines counted = blocks_.count_clean_lines(data, *from, end, *probe_);
        request.counts.push_back({*from, counted});
        from = line_start_from(data, counted.next, end, counted.stop + scan_chunk_size, blocks_);
    }
}

// The request that follows the one the run read last: one ready, or one that no worker has taken
// yet read here. While a worker reads the one wanted, the run reads the next that no worker has
// taken, as a worker would: on few processors the run so reads its share of the file. Nothing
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
        if (may_read_next()) {
            read_next(lock, true, the_run);
            continue;
        }
        lock.unlock();
        const bool finished = finishes_soon(from, wanted);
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

bool read_ahead::finishes_soon(const slot& reading, std::uint64_t index) const {
    for (std::size_t watch = 0; watch < run_watches_; ++watch) {
        if (reading.finished.load(std::memory_order_acquire) == index + 1) return true;
        pause_a_moment();
    }
    return reading.finished.load(std::memory_order_acquire) == index + 1;
}

// Under the lock.
void read_ahead::release_held() {
    if (held_ == nullptr) return;
    held_->state = slot_state::free;
    rooms_[held_->room].in_use = false;
    held_ = nullptr;
}

// Every 16 requests, a look at how many lines held the key in them.
void read_ahead::watch_matches() {
    if (++requests_watched_ % requests_looked_at != 0) return;
    const std::uint64_t matched = matches_ - matches_at_look_;
    matches_at_look_ = matches_;
    const bool dense = matched * least_bytes_per_match > requests_looked_at * request_size_;
    if (dense && mode_ == mode::ahead) hold_back();
    if (!dense && mode_ == mode::held_back) read_ahead_again();
}

// The workers wait, the requests read ahead are let go, and the run reads alone.
void read_ahead::hold_back() {
    std::lock_guard lock(mutex_);
    held_back_ = true;
    release_held();
    mode_ = mode::held_back;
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

void read_ahead::go_on_alone() {
    mode_ = mode::alone;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        release_held();
    }
    work_to_do_.notify_all();
}

platform::transfer_result read_ahead::next_request(std::span<std::byte> own, request_bytes& into) {
    next_count_ = counts_end_ = nullptr;
    if (mode_ == mode::first) {
        platform::transfer_result got = read_alone(own, into);
        mode_ = mode::alone;
        if (got.error == platform::failure::none && got.count == request_size_) start_workers();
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
    // Where the worker found the end, the file may have grown since; where the file changed, or
    // may have, between this read and the last the run used, the run reads on itself from here.
    const std::size_t count = request->got.count;
    if (count < request_size_ || !follows_what_was_used(*request)) {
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
    platform::transfer_result got =
        system_.read_at(own_.get(), offset_, own.subspan(request_room_before, request_size_));
    used_until_ = ++reads_sequence_;
    // Requests read ahead before this read are judged by the file's stamp after it.
    used_stamp_ = mode_ == mode::ahead ? stamp() : std::nullopt;
    if (got.error != platform::failure::none || got.count == 0) return got;
    const std::size_t count = std::min(got.count, request_size_);
    into = in_own_buffer(own, count);
    offset_ += count;
    return {count, platform::failure::none};
}

// The file's stamp now, or nothing where it is unknown (a failure, or one thrown: a worker's
// call must not end the process).
std::optional<platform::file_stamp> read_ahead::stamp() {
    try {
        platform::stamp_result got = system_.stamp_of(own_.get());
        if (got.error == platform::failure::none) return got.stamp;
    } catch (...) {}
    return std::nullopt;
}

// Whether one front-to-back read could have given the request's bytes after those the run used
// last: its read began after theirs ended, or the file's stamp is the same before its read, after
// it and after the run's last read, so that the file did not change from the first of those
// moments to the last.
bool read_ahead::follows_what_was_used(const slot& request) const {
    if (request.began > used_until_) return true;
    return request.before && request.after && used_stamp_ && *request.before == *request.after &&
           *request.before == *used_stamp_;
}

}  // namespace tovik::textio
