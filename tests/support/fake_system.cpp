// SPDX-License-Identifier: MIT
#include "support/fake_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tovik::testing {

using platform::failure;

namespace {

// A result that the fake's own state failed (a missing file), with the reason the system would give.
template <typename Result>
Result natural(failure error) {
    // Value-initialised, so whatever the result type holds besides error and reason keeps its
    // default.
    Result result{};
    result.error = error;
    result.reason = usual_reason(error);
    return result;
}

}  // namespace

// Gives the errno value that goes with a failure. next() and planned_read_at() use it when a plan
// carries reason 0, which therefore means "not set". A missing file and a missing directory share
// ENOENT, so only the failure code tells them apart. There is no default label, so a compiler that
// warns about switches can point out an enumerator added later.
int usual_reason(failure error) {
    switch (error) {
    case failure::none: return 0;
    case failure::file_not_found:
    case failure::path_not_found: return ENOENT;
    case failure::too_many_files: return EMFILE;
    case failure::sharing_violation: return EWOULDBLOCK;
    case failure::access_denied: return EACCES;
    case failure::disk_full: return ENOSPC;
    case failure::write_protected: return EROFS;
    case failure::no_such_unit: return ENXIO;
    case failure::not_ready: return ENOMEDIUM;
    case failure::media_type: return EMEDIUMTYPE;
    case failure::timeout: return ETIMEDOUT;
    case failure::device_error: return EIO;
    case failure::refused: return EINVAL;
    case failure::broken_pipe: return EPIPE;
    case failure::interrupted: return EINTR;
    }
    return 0;
}

const char* op_name(op operation) {
    switch (operation) {
    case op::open: return "open";
    case op::create: return "create";
    case op::open_serial: return "open_serial";
    case op::read: return "read";
    case op::read_at: return "read_at";
    case op::write: return "write";
    case op::seek: return "seek";
    case op::close: return "close";
    case op::describe: return "describe";
    case op::set_raw_mode: return "set_raw_mode";
    case op::identify: return "identify";
    case op::duplicate: return "duplicate";
    case op::file_size: return "file_size";
    case op::classify: return "classify";
    case op::list_directory: return "list_directory";
    case op::current_directory: return "current_directory";
    case op::query_free_space: return "query_free_space";
    case op::lock: return "lock";
    case op::read_key: return "read_key";
    }
    // Reached only by a value outside the enumerators listed above.
    return "?";
}

// open() and create() look a path's parent up in this set, so a file outside these two directories
// needs its directory added first.
fake_system::fake_system() : directories{"/", "/BBS"} {}

void fake_system::fail(op operation, failure error, int occurrence, int reason) {
    std::lock_guard held(mutex_);
    // The occurrence counts from now, not from the start: after three reads, occurrence 2 is
    // stored as 5 and hits the fifth read. Occurrence 1 is the next call. The empty path makes the
    // plan match the count over all paths.
    plans_.push_back({operation, calls[operation] + occurrence, error, std::nullopt, {}, reason});
}

void fake_system::short_write(std::size_t count, int occurrence) {
    std::lock_guard held(mutex_);
    // The error stays none and the count marks the plan as a short write; write() looks at the
    // count before it looks at the error.
    plans_.push_back({op::write, calls[op::write] + occurrence, failure::none, count, {}});
}

void fake_system::fail_on(const std::string& path, op operation, failure error, int occurrence, int reason) {
    std::lock_guard held(mutex_);
    // Counts the calls of this operation on this path alone, so traffic on other files does not
    // move the plan. The path has to be spelled as the service passes it to next(), which for the
    // standard streams is "stdout" or "stdin".
    plans_.push_back({operation, path_calls_[{operation, path}] + occurrence, error, std::nullopt, path, reason});
}

void fake_system::short_write_on(const std::string& path, std::size_t count, int occurrence) {
    std::lock_guard held(mutex_);
    // As in fail_on(), the count belongs to the path, here for writes only.
    plans_.push_back({op::write, path_calls_[{op::write, path}] + occurrence, failure::none, count, path});
}

// Numbers and records a call, then hands out the plan that is due for it, if there is one. The
// services call it with mutex_ held and before they look at the state of the fake, so a planned
// failure wins over a natural one and failed calls are counted too.
std::optional<planned_failure> fake_system::next(op operation, const std::string& path, std::size_t position,
                                                 std::size_t size) {
    int number = ++calls[operation];
    records.push_back({operation, number, path, position, size, std::this_thread::get_id()});
    // A call without a path counts in the total only, so a plan made for a path cannot reach it.
    int path_number = path.empty() ? 0 : ++path_calls_[{operation, path}];
    for (auto plan = plans_.begin(); plan != plans_.end(); ++plan) {
        // Reading A, B, A makes the last call number 3 overall and number 2 for A. A plan for the
        // third read and one for A's second read are then both due; the one planned first is
        // taken, and the other stays in the list with its number already passed.
        bool due =
            plan->path.empty() ? plan->occurrence == number : plan->path == path && plan->occurrence == path_number;
        if (plan->operation == operation && due) {
            // Copied because the erase destroys the entry. Erasing it makes each plan good for one
            // call.
            planned_failure found = *plan;
            plans_.erase(plan);
            if (found.reason == 0) found.reason = usual_reason(found.error);
            if (found.error == failure::interrupted) {
                // Seen from now on by stop_requested() and attend_to_signals(), whether or not
                // this call is cut short.
                stopped = true;
                // Only a call that can wait is cut short; during any other the stop is only noted.
                bool waits = operation == op::open || operation == op::read || operation == op::write ||
                             operation == op::read_key;
                // The plan is used up all the same, and the call goes on as if nothing had been
                // planned.
                if (!waits) return std::nullopt;
            }
            return found;
        }
    }
    return std::nullopt;
}

// A read_at of n bytes counts, for the failures planned for read, as the read request that a
// reader going through its file from the start in requests of n bytes makes there, each of them
// full but for a last one at the end: number place / n + 1 of the file, rounded up (of all reads,
// for a plan that names no file).
std::optional<planned_failure> fake_system::planned_read_at(const std::string& path, std::size_t place,
                                                            std::size_t size) {
    // An empty request has no number, and the division below would be by zero.
    if (size == 0) return std::nullopt;
    // With requests of 4096 bytes, place 0 gives 1 and place 8192 gives 3. Place 5000, after a
    // short last request, gives (5000 + 4095) / 4096 + 1 = 3, the request that follows.
    auto request = static_cast<int>((place + size - 1) / size + 1);
    for (auto plan = plans_.begin(); plan != plans_.end(); ++plan) {
        // Compares with the number worked out from the place, not with a count of calls, so the
        // same place fails in whatever order several threads read the file.
        if (plan->operation == op::read && plan->occurrence == request && (plan->path.empty() || plan->path == path)) {
            planned_failure found = *plan;
            plans_.erase(plan);
            if (found.reason == 0) found.reason = usual_reason(found.error);
            return found;
        }
    }
    return std::nullopt;
}

// The name under which next() counts a call on this handle. The standard streams have no entry in
// handles_ and are told by their value. An unknown handle gives an empty name, which next() counts
// in the total only.
std::string fake_system::subject_of(platform::handle h) const {
    if (h == platform::standard_output) return "stdout";
    if (h == platform::standard_input) return "stdin";
    auto open = handles_.find(h.descriptor);
    return open == handles_.end() ? std::string() : open->second.path;
}

std::string fake_system::parent_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    // "/BBS/LOG" gives "/BBS". "/LOG" has its slash at 0 and would give an empty string, so it
    // gives "/", as does a name without a slash.
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::uint64_t fake_system::inode_of(const std::string& path) {
    fake_file& file = files[path];
    // Zero means not yet numbered. The number is given on the first request and kept with the
    // file, so later requests for the same path agree.
    if (file.inode == 0) file.inode = next_inode_++;
    return file.inode;
}

platform::open_result fake_system::open(const std::string& path, platform::access mode) {
    std::lock_guard held(mutex_);
    log.push_back("open " + path);
    // Asked after the log entry and before the state is looked at, here and in most services
    // below: a planned failure is logged like a success and needs no fitting file.
    if (auto planned = next(op::open, path)) return {{}, planned->error, planned->reason};
    if (directories.count(path) > 0) return natural<platform::open_result>(failure::access_denied);
    auto file = files.find(path);
    if (file == files.end()) {
        // The failure code depends on whether the parent directory exists; the reason is ENOENT
        // either way.
        return natural<platform::open_result>(directories.count(parent_of(path)) > 0 ? failure::file_not_found
                                                                                     : failure::path_not_found);
    }
    // Read-only and write-only files each accept exactly one mode, so read_write is refused for
    // both.
    if (file->second.read_only && mode != platform::access::read_only)
        return natural<platform::open_result>(failure::access_denied);
    if (file->second.write_only && mode != platform::access::write_only)
        return natural<platform::open_result>(failure::access_denied);
    // Descriptors count up and are not used again, so a handle kept after its close is found to be
    // unknown instead of reaching another file.
    int descriptor = next_descriptor_++;
    // The position starts at 0. The mode is just noted here: read() and write() do not check it.
    handles_[descriptor] = {path, mode, 0, file->second.console};
    return {platform::file_handle(*this, platform::handle{descriptor}), failure::none};
}

platform::open_result fake_system::create(const std::string& path) {
    std::lock_guard held(mutex_);
    log.push_back("create " + path);
    if (auto planned = next(op::create, path)) return {{}, planned->error, planned->reason};
    if (directories.count(parent_of(path)) == 0) return natural<platform::open_result>(failure::path_not_found);
    // Creation is for new names: an existing file is refused and keeps its contents.
    if (files.count(path) > 0 || directories.count(path) > 0)
        return natural<platform::open_result>(failure::access_denied);
    files[path] = fake_file{};
    int descriptor = next_descriptor_++;
    handles_[descriptor] = {path, platform::access::read_write, 0, false};
    return {platform::file_handle(*this, platform::handle{descriptor}), failure::none};
}

platform::open_result fake_system::open_serial(int port, const platform::serial_settings& settings) {
    std::lock_guard held(mutex_);
    // A wrong port number is a mistake in the calling code, not a condition to recover from, so it
    // throws instead of returning a failure.
    if (port < 1 || port > 2) throw std::logic_error("fake_system: open_serial of a port that does not exist");
    // Ports count from 1 and the table from 0. The port's path is also the name that fail_on()
    // needs for it.
    const std::string& path = serial_ports[port - 1];
    log.push_back("open_serial " + path);
    // Noted before the plan is asked, so the settings of a failed opening are kept as well.
    serial_opens.push_back(settings);
    if (auto planned = next(op::open_serial, path)) return {{}, planned->error, planned->reason};
    // A port exists when files has an entry for its path; without one the opening fails with
    // no_such_unit.
    auto file = files.find(path);
    if (file == files.end()) return natural<platform::open_result>(failure::no_such_unit);
    int descriptor = next_descriptor_++;
    handles_[descriptor] = {path, platform::access::read_write, 0, true};
    return {platform::file_handle(*this, platform::handle{descriptor}), failure::none};
}

// Reads at the handle's own position and moves it by the count delivered. The checks run from the
// planned failure over the place-bound ones to the data, and a failing read leaves the position
// where it was.
platform::transfer_result fake_system::read(platform::handle h, std::span<std::byte> into) {
    std::lock_guard held(mutex_);
    auto open = handles_.find(h.descriptor);
    if (open == handles_.end()) throw std::logic_error("fake_system: read of a handle not open");
    log.push_back("read " + open->second.path + " " + std::to_string(into.size()));
    largest_read = std::max(largest_read, into.size());
    // Thrown before next() is asked, so such a read appears in the log and in largest_read but not
    // in calls or records.
    if (reads_run_out_of_memory) throw std::bad_alloc();
    if (auto planned = next(op::read, open->second.path, open->second.position, into.size()))
        return {0, planned->error, planned->reason};
    // Judged by where the read starts: one that starts before the place and runs across it still
    // succeeds.
    if (failing_reads_from && open->second.position >= *failing_reads_from)
        return natural<platform::transfer_result>(read_failure);
    if (out_of_memory_from && open->second.position >= *out_of_memory_from) throw std::bad_alloc();
    const std::string& bytes = files[open->second.path].bytes;
    std::size_t position = open->second.position;
    // With 10 bytes and position 8, a buffer of 4 gets 2. A position at or past the end gives 0,
    // which also keeps the unsigned subtraction from wrapping.
    std::size_t count = position >= bytes.size() ? 0 : std::min(into.size(), bytes.size() - position);
    if (!read_limits.empty()) {
        // The last limit holds for all later reads: {3, 1} allows 3 bytes, then 1, then 1 again. A
        // limit is used up even by a read at the end of the file.
        count = std::min(count, read_limits[std::min(read_index_, read_limits.size() - 1)]);
        ++read_index_;
    }
    std::memcpy(into.data(), bytes.data() + position, count);
    open->second.position += count;
    return {count, failure::none};
}

// Makes read_at() calls of other threads at this offset wait until the calling thread reads there
// itself or release_stalled_reads() is called. There is one staller for all places, so a call from
// another thread takes over the places already set.
void fake_system::stall_reads_at(std::size_t place) {
    std::lock_guard held(mutex_);
    stalled_places_.insert(place);
    staller_ = std::this_thread::get_id();
}

void fake_system::release_stalled_reads() {
    {
        std::lock_guard held(mutex_);
        stalled_places_.clear();
    }
    // Notified after the lock is dropped, so the woken threads do not at once block on it again.
    released_.notify_all();
}

void fake_system::rewrite_before_read_at(std::size_t place, const std::string& path, std::string bytes) {
    std::lock_guard held(mutex_);
    // Bound to the calling thread: the new bytes go in just before that thread's own read_at() at
    // this offset, and reads of other threads do not set it off.
    rewrites_.push_back({place, path, std::move(bytes), std::this_thread::get_id()});
}

// Reads at a given offset without using or moving the handle's position. Rewrites come first, then
// stalls, then the failure checks in the order of read(). read_limits do not apply here.
platform::transfer_result fake_system::read_at(platform::handle h, std::uint64_t offset, std::span<std::byte> into) {
    // A unique_lock, because the wait on released_ has to give the mutex up and take it again.
    std::unique_lock held(mutex_);
    for (auto rewrite = rewrites_.begin(); rewrite != rewrites_.end(); ++rewrite) {
        if (rewrite->place == offset && rewrite->reader == std::this_thread::get_id()) {
            // Only the bytes change. The inode stays, so identify() gives the same answer as
            // before while stamp_of() follows the new contents.
            files[rewrite->path].bytes = std::move(rewrite->bytes);
            rewrites_.erase(rewrite);
            // The erase has ended the iterator, so the loop must stop here; a second rewrite for
            // the same place waits for the next read there.
            break;
        }
    }
    auto place_stalled = [&] { return stalled_places_.count(static_cast<std::size_t>(offset)) > 0; };
    if (place_stalled()) {
        // The staller does not wait for itself: its arrival frees the place and wakes the threads
        // held there.
        if (std::this_thread::get_id() == staller_) {
            stalled_places_.erase(static_cast<std::size_t>(offset));
            released_.notify_all();
        } else {
            // The mutex is free during the wait, so the staller and other threads can go on using
            // the fake. The condition is tested again after each wake-up, since a notice may be
            // for another place.
            released_.wait(held, [&] { return !place_stalled(); });
        }
    }
    // Looked up after the wait: other threads may open and close handles meanwhile, which could
    // leave an earlier iterator invalid.
    auto open = handles_.find(h.descriptor);
    if (open == handles_.end()) throw std::logic_error("fake_system: read_at of a handle not open");
    log.push_back("read_at " + open->second.path + " " + std::to_string(offset) + " " + std::to_string(into.size()));
    largest_read = std::max(largest_read, into.size());
    if (reads_run_out_of_memory) throw std::bad_alloc();
    auto place = static_cast<std::size_t>(offset);
    if (auto planned = next(op::read_at, open->second.path, place, into.size()))
        return {0, planned->error, planned->reason};
    // Plans made for read reach this call too, by place, so a test need not know which of the two
    // services the reader uses. Plans for read_at are asked first, and it is they that the call is
    // counted under.
    if (auto planned = planned_read_at(open->second.path, place, into.size()))
        return {0, planned->error, planned->reason};
    if (failing_reads_from && place >= *failing_reads_from) return natural<platform::transfer_result>(read_failure);
    if (out_of_memory_from && place >= *out_of_memory_from) throw std::bad_alloc();
    const std::string& bytes = files[open->second.path].bytes;
    std::size_t count = place >= bytes.size() ? 0 : std::min(into.size(), bytes.size() - place);
    std::memcpy(into.data(), bytes.data() + place, count);
    return {count, failure::none};
}

platform::transfer_result fake_system::write(platform::handle h, std::span<const std::byte> from) {
    std::lock_guard held(mutex_);
    std::string_view bytes(reinterpret_cast<const char*>(from.data()), from.size());
    if (h == platform::standard_output) {
        log.push_back("write stdout " + std::to_string(from.size()));
        // The position recorded for standard output is the number of bytes it has taken so far.
        if (auto planned = next(op::write, "stdout", standard_output.size(), from.size())) {
            if (planned->short_count) {
                // The short part is kept, as a real partial write would leave it, but is not
                // entered in standard_output_writes, which holds full writes.
                standard_output += bytes.substr(0, *planned->short_count);
                return {*planned->short_count, failure::none};
            }
            return {0, planned->error, planned->reason};
        }
        standard_output += bytes;
        standard_output_writes.push_back(from.size());
        return {from.size(), failure::none};
    }
    // Standard error asks for no plan, so it cannot be made to fail and is missing from calls and
    // records; the log still shows it.
    if (h == platform::standard_error) {
        log.push_back("write stderr " + std::to_string(from.size()));
        standard_error += bytes;
        return {from.size(), failure::none};
    }
    auto open = handles_.find(h.descriptor);
    if (open == handles_.end()) throw std::logic_error("fake_system: write to a handle not open");
    log.push_back("write " + open->second.path + " " + std::to_string(from.size()));
    // Handles from open_controlling_terminal() end up here. Like standard error, they take no
    // planned failures.
    if (open->second.path == "/dev/tty") {
        terminal_output += bytes;
        return {from.size(), failure::none};
    }
    std::size_t count = from.size();
    if (auto planned = next(op::write, open->second.path, open->second.position, from.size())) {
        if (!planned->short_count) return {0, planned->error, planned->reason};
        count = *planned->short_count;
    }
    std::string& contents = files[open->second.path].bytes;
    std::size_t position = open->second.position;
    // A seek may have gone past the end. With 4 bytes and position 6, a write of 3 first grows the
    // file to 9, which leaves zeros at 4 and 5 as a real file would.
    if (contents.size() < position + count) contents.resize(position + count, '\0');
    // Overwrites exactly count bytes in place, so anything after them is kept.
    contents.replace(position, count, bytes.substr(0, count));
    open->second.position += count;
    return {count, failure::none};
}

platform::seek_result fake_system::seek(platform::handle h, std::int64_t offset, platform::seek_origin origin) {
    std::lock_guard held(mutex_);
    auto open = handles_.find(h.descriptor);
    if (open == handles_.end()) throw std::logic_error("fake_system: seek on a handle not open");
    log.push_back("seek " + open->second.path + " " + std::to_string(offset) +
                  (origin == platform::seek_origin::end ? " end" : " start"));
    if (auto planned = next(op::seek, open->second.path)) return {0, planned->error, planned->reason};
    std::int64_t base =
        origin == platform::seek_origin::end ? static_cast<std::int64_t>(files[open->second.path].bytes.size()) : 0;
    // From the end of a 100-byte file, offset -10 gives 90. A result past the end is allowed; a
    // negative one is refused and leaves the old position.
    std::int64_t position = base + offset;
    if (position < 0) return natural<platform::seek_result>(failure::refused);
    open->second.position = static_cast<std::size_t>(position);
    return {position, failure::none};
}

platform::call_result fake_system::close(platform::handle h) {
    std::lock_guard held(mutex_);
    auto open = handles_.find(h.descriptor);
    if (open == handles_.end()) throw std::logic_error("fake_system: close of a handle not open");
    // Copied because the erase below destroys the entry that holds it, and next() still needs the
    // name.
    std::string path = open->second.path;
    log.push_back("close " + path);
    // The handle is gone even when the close then reports a failure, as on Linux, so a second
    // close of it throws.
    handles_.erase(open);
    if (auto planned = next(op::close, path)) return {planned->error, planned->reason};
    return {};
}

platform::device_information fake_system::describe(platform::handle h) {
    std::lock_guard held(mutex_);
    using platform::device_kind;
    using platform::read_latency;
    // subject_of() gives an unknown handle an empty name instead of throwing; the lookup further
    // down is what refuses it.
    if (auto planned = next(op::describe, subject_of(h)))
        return {device_kind::disk_file, false, read_latency::may_wait, planned->error, planned->reason};
    // The standard streams are described from the two console flags, since they have no file
    // entry. A stream that is not a console counts as a disk file that answers at once.
    if (h == platform::standard_output)
        return {output_is_console ? device_kind::character_device : device_kind::disk_file, output_is_console,
                output_is_console ? read_latency::may_wait : read_latency::immediate, failure::none};
    if (h == platform::standard_input)
        return {input_is_console ? device_kind::character_device : device_kind::disk_file, input_is_console,
                input_is_console ? read_latency::may_wait : read_latency::immediate, failure::none};
    auto open = handles_.find(h.descriptor);
    if (open == handles_.end()) throw std::logic_error("fake_system: describe of a handle not open");
    const fake_file& file = files[open->second.path];
    // A pipe is reported with the kind of a disk file, so its latency is what tells the two apart.
    bool waits = file.character_device || file.pipe;
    return {file.character_device ? device_kind::character_device : device_kind::disk_file, file.console,
            waits ? read_latency::may_wait : read_latency::immediate, failure::none};
}

platform::call_result fake_system::set_raw_mode(platform::handle h) {
    std::lock_guard held(mutex_);
    // Works on the standard streams too, so it goes by name and does not check that the handle is
    // open.
    if (auto planned = next(op::set_raw_mode, subject_of(h))) return {planned->error, planned->reason};
    return {};
}

platform::identity_result fake_system::identify(platform::handle h) {
    std::lock_guard held(mutex_);
    auto open = handles_.find(h.descriptor);
    if (open == handles_.end()) throw std::logic_error("fake_system: identify of a handle not open");
    if (auto planned = next(op::identify, open->second.path)) return {{}, planned->error, planned->reason};
    // The device part is the same for all files, so two handles have equal identities exactly when
    // their inodes agree, as they do for one path.
    return {{1, inode_of(open->second.path)}, failure::none};
}

platform::open_result fake_system::duplicate(platform::handle h) {
    std::lock_guard held(mutex_);
    auto open = handles_.find(h.descriptor);
    if (open == handles_.end()) throw std::logic_error("fake_system: duplicate of a handle not open");
    log.push_back("duplicate " + open->second.path);
    if (auto planned = next(op::duplicate, open->second.path)) return {{}, planned->error, planned->reason};
    // Copied before it is entered, so that an allocation failing in the copy enters no handle.
    auto copy = open->second;
    int descriptor = next_descriptor_++;
    // The duplicate starts at the position of the original and moves on its own from then on.
    handles_.emplace(descriptor, std::move(copy));
    return {platform::file_handle(*this, platform::handle{descriptor}), failure::none};
}

platform::size_result fake_system::file_size(platform::handle h) {
    std::lock_guard held(mutex_);
    auto open = handles_.find(h.descriptor);
    if (open == handles_.end()) throw std::logic_error("fake_system: file_size of a handle not open");
    log.push_back("file_size " + open->second.path);
    if (auto planned = next(op::file_size, open->second.path)) return {0, planned->error, planned->reason};
    // The size at the time of the call, so writes made after the opening are included.
    return {files[open->second.path].bytes.size(), failure::none};
}

platform::stamp_result fake_system::stamp_of(platform::handle h) {
    std::lock_guard held(mutex_);
    auto open = handles_.find(h.descriptor);
    if (open == handles_.end()) throw std::logic_error("fake_system: stamp_of a handle not open");
    const std::string& bytes = files[open->second.path].bytes;
    // A hash of the contents stands in for both of the stamp's other values, so changed bytes of
    // equal length still give a new stamp, without any clock. Writing the same bytes again leaves
    // the stamp as it was.
    auto digest = static_cast<std::int64_t>(std::hash<std::string>{}(bytes));
    return {{bytes.size(), digest, digest}, failure::none};
}

platform::call_result fake_system::lock(platform::handle h, const std::string& path) {
    std::lock_guard held(mutex_);
    auto open = handles_.find(h.descriptor);
    if (open == handles_.end()) throw std::logic_error("fake_system: lock of a handle not open");
    log.push_back("lock " + path);
    // Plans, log and refusal go by the path argument, not by the path the handle was opened with.
    if (auto planned = next(op::lock, path)) return {planned->error, planned->reason};
    // The set is read here and not added to, so a lock taken through this call does not hinder a
    // later one; a test names the paths that are held elsewhere.
    if (locked.count(path) > 0) return natural<platform::call_result>(failure::sharing_violation);
    return {};
}

platform::entry_type fake_system::classify(const std::string& path) {
    std::lock_guard held(mutex_);
    // Called for the count and the record. An entry type has no room for an error, so the plan
    // found is dropped.
    next(op::classify, path);
    if (directories.count(path) > 0) return platform::entry_type::directory;
    return files.count(path) > 0 ? platform::entry_type::other : platform::entry_type::missing;
}

platform::directory_listing fake_system::list_directory(const std::string& path) {
    std::lock_guard held(mutex_);
    platform::directory_listing listing;
    if (auto planned = next(op::list_directory, path)) {
        listing.error = planned->error;
        listing.reason = planned->reason;
        return listing;
    }
    if (directories.count(path) == 0) {
        return natural<platform::directory_listing>(failure::path_not_found);
    }
    // The closing slash keeps "/BBS2/LOG" out of the listing of "/BBS"; the root already ends in
    // one.
    std::string prefix = path == "/" ? "/" : path + "/";
    auto add_child = [&](const std::string& full) {
        // The size test leaves out the directory itself, such as "/" when the root is listed.
        if (full.size() <= prefix.size() || full.compare(0, prefix.size(), prefix) != 0) return;
        std::string rest = full.substr(prefix.size());
        // A slash in the rest means a deeper entry: "/BBS/A/B" leaves "A/B" under "/BBS" and is
        // skipped.
        if (rest.find('/') == std::string::npos) listing.names.push_back(rest);
    };
    for (const auto& [name, file] : files) add_child(name);
    for (const std::string& directory : directories) add_child(directory);
    // Files and directories were gathered one after the other, so the sort is what mixes them into
    // a single order.
    std::sort(listing.names.begin(), listing.names.end());
    return listing;
}

platform::text_result fake_system::current_directory() {
    std::lock_guard held(mutex_);
    // No path is passed, so fail() can plan a failure here but fail_on() cannot.
    if (auto planned = next(op::current_directory)) return {{}, planned->error, planned->reason};
    return {working_directory, failure::none};
}

platform::call_result fake_system::query_free_space(const std::string& path) {
    std::lock_guard held(mutex_);
    // There is room unless a test plans otherwise; the size of the files plays no part.
    if (auto planned = next(op::query_free_space, path)) return {planned->error, planned->reason};
    return {};
}

platform::local_date fake_system::today() {
    std::lock_guard held(mutex_);
    if (dates.empty()) return date;
    // The last date repeats: with two dates the calls give the first, the second and then the
    // second again. This lets a run cross midnight at a chosen call.
    platform::local_date given = dates[std::min(date_index_, dates.size() - 1)];
    ++date_index_;
    return given;
}

std::int64_t fake_system::monotonic_milliseconds() {
    std::lock_guard held(mutex_);
    std::int64_t now = clock_milliseconds;
    // Advances after the value is taken: a clock at 1000 with step 5 gives 1000, then 1005. With a
    // step above zero, a loop that waits for a deadline comes to its end.
    clock_milliseconds += clock_step_milliseconds;
    return now;
}

void fake_system::pause_milliseconds(int milliseconds) {
    std::lock_guard held(mutex_);
    log.push_back("pause " + std::to_string(milliseconds));
    // Moves the fake clock instead of sleeping, so waits cost a test no real time.
    clock_milliseconds += milliseconds;
}

bool fake_system::in_foreground(platform::handle) { return foreground; }

void fake_system::wait_for_foreground(platform::handle) {
    std::lock_guard held(mutex_);
    // Returns at once and leaves foreground as it is, so code that asks in_foreground() again gets
    // the same answer.
    ++foreground_waits;
}

platform::terminal_size fake_system::size_of(platform::handle) {
    return output_is_console ? terminal : platform::terminal_size{};
}

bool fake_system::locale_is_utf8() { return utf8; }

platform::open_result fake_system::open_controlling_terminal() {
    std::lock_guard held(mutex_);
    log.push_back("open_controlling_terminal");
    if (!controlling_terminal) return natural<platform::open_result>(failure::no_such_unit);
    int descriptor = next_descriptor_++;
    // This path is the one write() recognises to collect terminal_output; it needs no entry in
    // files.
    handles_[descriptor] = {"/dev/tty", platform::access::write_only, 0, true};
    return {platform::file_handle(*this, platform::handle{descriptor}), failure::none};
}

void fake_system::discard_type_ahead(platform::handle) {
    std::lock_guard held(mutex_);
    log.push_back("discard_type_ahead");
    // Counted only: the waiting keys stay, so a test can still supply the answer that is read
    // afterwards.
    ++type_ahead_discards;
}

platform::key_result fake_system::read_key(platform::handle) {
    std::lock_guard held(mutex_);
    log.push_back("read_key");
    ++key_reads;
    // Planned under "stdin" whatever the handle. The key of -1 cannot be mistaken for a real one,
    // which lies between 0 and 255.
    if (auto planned = next(op::read_key, "stdin")) return {-1, planned->error};
    // Having no key left is not an error: the result keeps its defaults and the call does not
    // block.
    if (keys.empty()) return {};
    // Without the cast a byte above 127 could come out negative where char is signed.
    int key = static_cast<unsigned char>(keys.front());
    keys.erase(0, 1);
    return {key, failure::none};
}

void fake_system::silence_terminal(platform::handle) {
    std::lock_guard held(mutex_);
    log.push_back("silence_terminal");
    terminal_silenced = true;
}

void fake_system::restore_terminal(platform::handle) {
    std::lock_guard held(mutex_);
    log.push_back("restore_terminal");
    terminal_silenced = false;
}

void fake_system::take_signals(platform::suspend_listener* heard_by) {
    std::lock_guard held(mutex_);
    log.push_back("take_signals");
    signals_taken = true;
    // Kept as a plain pointer, so the listener has to live until restore_signals() clears it.
    listener = heard_by;
}

void fake_system::restore_signals() {
    std::lock_guard held(mutex_);
    log.push_back("restore_signals");
    signals_taken = false;
    listener = nullptr;
}

bool fake_system::stop_requested() {
    std::lock_guard held(mutex_);
    return stopped;
}

// Plays a suspension or a resize at the attend whose number the test chose, counted from 1, and
// then tells whether a stop was asked for. Without a listener that attend passes with neither, and
// the count moves on.
bool fake_system::attend_to_signals() {
    // The listener is heard without the lock: it may call other services.
    platform::suspend_listener* suspended = nullptr;
    platform::suspend_listener* resized = nullptr;
    {
        std::lock_guard held(mutex_);
        ++attends;
        if (attends == suspend_at_attend && listener != nullptr) {
            log.push_back("suspend");
            suspended = listener;
        }
        if (attends == resize_at_attend && listener != nullptr) {
            log.push_back("resize");
            // Set before the listener hears of it, so size_of() gives the new size to
            // after_resize() when the output is a console.
            terminal = resized_terminal;
            resized = listener;
        }
    }
    if (suspended != nullptr) {
        suspended->before_suspend();
        {
            // Held for the log entry alone and released before after_resume(). What the listener
            // logs thus falls before or after "resume", according to the side it was called on.
            std::lock_guard held(mutex_);
            log.push_back("resume");
        }
        suspended->after_resume();
    }
    if (resized != nullptr) resized->after_resize();
    // Locked anew, so a stop that came while the listener ran is reported by this call.
    std::lock_guard held(mutex_);
    return stopped;
}

void fake_system::end_by_stop_signal() {
    std::lock_guard held(mutex_);
    // Without a stop there is no signal to end by, and the call leaves no trace.
    if (!stopped) return;
    log.push_back("end_by_stop_signal");
    // A flag takes the place of the real end, so the call returns and the code after it runs.
    ended_by_signal = true;
}

void fake_system::end_process(int status) {
    // Thrown so that the test fails with the status shown, where a real end would take the whole
    // test process with it.
    throw std::logic_error("fake_system: the process was ended at once with status " + std::to_string(status));
}

void fake_system::block_signals_in_this_thread() {}

unsigned fake_system::usable_processors() {
    std::lock_guard held(mutex_);
    return processors;
}

std::string_view fake_system::reason_text(int reason) {
    // The glibc call gives an untranslated text in static storage, so the view stays valid and
    // does not depend on the locale. It gives null for an unknown number, and "Success" for 0,
    // which the test for a positive reason keeps out.
    const char* text = reason > 0 ? ::strerrordesc_np(reason) : nullptr;
    return text != nullptr ? std::string_view(text) : std::string_view("Unknown error");
}

bool fake_system::terminal_takes_sequences() { return terminal_sequences; }

}  // namespace tovik::testing
