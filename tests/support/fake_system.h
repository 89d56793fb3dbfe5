// SPDX-License-Identifier: MIT
#pragma once
// An in-memory stand-in for the system services. Its state is plain data that a test fills in
// and reads back; planned failures make any service fail with any failure class.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_services.h"

namespace tovik::testing {

enum class op {
    open,
    create,
    open_serial,
    read,
    read_at,
    write,
    seek,
    close,
    describe,
    set_raw_mode,
    identify,
    duplicate,
    file_size,
    classify,
    list_directory,
    current_directory,
    query_free_space,
    lock,
    read_key,
};

const char* op_name(op operation);

/// A file held in memory under its host path.
struct fake_file {
    std::string bytes;
    bool character_device = false;  ///< reads one byte per request, like a device would
    bool console = false;           ///< a terminal
    bool pipe = false;              ///< a pipe or FIFO: no character device, yet its reads may wait
    bool read_only = false;         ///< opening it for writing is refused
    bool write_only = false;        ///< opening it for reading (read-write included) is refused
    std::uint64_t inode = 0;        ///< 0: given one at first use; equal inodes are one file (links)
};

/// One call the program made, in the order made: which service, its number among the calls of
/// that service (1 for the first), what it was about, and for reads and writes where in the file.
struct call_record {
    op operation;
    int occurrence = 0;
    std::string subject;       ///< the host path, "stdout" or "stdin", or "" when the call names none
    std::size_t position = 0;  ///< read, write: the handle's position before the call; read_at: its place
    std::size_t size = 0;      ///< read, read_at, write: the bytes asked for or given
    std::thread::id thread;    ///< that made the call
};

struct planned_failure {
    op operation;
    int occurrence;  ///< 1 for the next call of the operation, 2 for the one after, ...
    platform::failure error;
    std::optional<std::size_t> short_count;  ///< for write: take this many bytes and report no error
    std::string path;                        ///< when not empty, only calls on this host path count
    int reason = 0;                          ///< the errno behind it; 0: the class's usual one
};

/// The errno that the system usually gives for a failure class (ENOENT for file_not_found,
/// ENOSPC for disk_full, ...): what the fake gives where a test planned none.
int usual_reason(platform::failure error);

/// Every service may be called from several threads at once (the reads ahead of a caller log call
/// read_at from threads of their own); a test that looks at or changes the state while such
/// threads may run holds the fake first.
class fake_system final : public platform::system_services {
public:
    fake_system();

    /// Keeps every other thread's call out while the holder looks at or changes the state.
    [[nodiscard]] std::unique_lock<std::mutex> hold() const { return std::unique_lock(mutex_); }

    // What the test sets up.
    std::map<std::string, fake_file> files;  ///< by host path, e.g. "/BBS/CALLERS.LOG"
    std::set<std::string> directories;       ///< "/" and "/BBS" to start with
    std::string working_directory = "/BBS";
    platform::local_date date{1992, 2, 14};
    std::vector<platform::local_date> dates;  ///< when not empty, today() hands these out in turn
    bool output_is_console = false;
    bool input_is_console = false;
    platform::terminal_size terminal{80, 25};
    bool foreground = true;    ///< what in_foreground gives for the terminal
    int foreground_waits = 0;  ///< calls of wait_for_foreground
    bool utf8 = true;
    bool terminal_sequences = true;        ///< what terminal_takes_sequences gives (TERM set, not dumb)
    std::string keys;                      ///< what read_key takes, one byte a call
    bool controlling_terminal = true;      ///< whether open_controlling_terminal succeeds
    std::uint16_t segment = 0x1F3A;        ///< the load segment a test's run is given at start
    unsigned processors = 4;               ///< what usable_processors gives
    std::size_t largest_read = 0;          ///< largest read request seen
    bool reads_run_out_of_memory = false;  ///< read throws std::bad_alloc, as a failing allocation would
    /// The files that serial ports 1 and 2 lead to; a port whose file is missing cannot be opened.
    std::string serial_ports[2] = {"/dev/ttyS0", "/dev/ttyS1"};
    /// When not empty, each read delivers at most the next of these counts (a pipe's short reads);
    /// the last one stands for all further reads.
    std::vector<std::size_t> read_limits;
    /// When set, every read or read_at that starts at or beyond this place of its file fails with
    /// read_failure.
    std::optional<std::size_t> failing_reads_from;
    platform::failure read_failure = platform::failure::device_error;
    /// When set, every read or read_at that starts at or beyond this place of its file throws
    /// std::bad_alloc, as a failing allocation would.
    std::optional<std::size_t> out_of_memory_from;

    // What the test reads back.
    std::string standard_output;                          ///< every byte written to handle 1
    std::vector<std::size_t> standard_output_writes;      ///< size of each write to handle 1
    std::string standard_error;                           ///< every byte written to handle 2
    std::string terminal_output;                          ///< bytes written to the controlling terminal
    std::vector<std::string> log;                         ///< one entry per call, e.g. "write /BBS/Tovik.REP 512"
    std::map<op, int> calls;                              ///< how often each operation was called
    std::vector<platform::serial_settings> serial_opens;  ///< the settings of each open_serial
    std::vector<call_record> records;                     ///< every call, in order
    bool signals_taken = false;
    std::set<std::string> locked;  ///< host paths whose lock another program holds
    /// Set when a planned failure::interrupted fires: from then on the run is asked to stop.
    bool stopped = false;
    bool ended_by_signal = false;  ///< end_by_stop_signal was called while stopped
    int suspend_at_attend = 0;     ///< when not 0, that attend_to_signals call suspends and resumes
    int attends = 0;               ///< attend_to_signals calls so far
    /// When not 0, at that attend_to_signals call the terminal takes resized_terminal as its size
    /// and the listener hears of it, as after SIGWINCH.
    int resize_at_attend = 0;
    platform::terminal_size resized_terminal{80, 25};
    platform::suspend_listener* listener = nullptr;
    bool terminal_silenced = false;
    int key_reads = 0;
    int type_ahead_discards = 0;

    /// Makes the occurrence-th next call of the operation fail. With failure::interrupted the run
    /// is asked to stop at that call, as a signal would: an open, read, write or key read is cut
    /// short with that failure, any other call goes on as if nothing happened. A failure
    /// planned for read also meets the read_at that stands for that read request (see
    /// planned_read_at).
    void fail(op operation, platform::failure error, int occurrence = 1, int reason = 0);
    /// Makes the occurrence-th next write take only count bytes.
    void short_write(std::size_t count, int occurrence = 1);
    /// The same for the calls on one host path only (a file's open, create, read, write, seek, close).
    void fail_on(const std::string& path, op operation, platform::failure error, int occurrence = 1, int reason = 0);
    void short_write_on(const std::string& path, std::size_t count, int occurrence = 1);
    /// Makes a read_at from this place, made on any thread but the caller's, wait until the
    /// caller's thread reads from that place itself, or release_stalled_reads: a worker held up
    /// while the caller's thread reads on. Places add up.
    void stall_reads_at(std::size_t place);
    void release_stalled_reads();
    /// When the thread that calls this next makes a read_at from the place, the file at the path
    /// holds these bytes from just before that read on: the file rewritten in place meanwhile.
    void rewrite_before_read_at(std::size_t place, const std::string& path, std::string bytes);
    /// Handles still open (standard input and output not counted).
    std::size_t open_handles() const {
        auto held = hold();
        return handles_.size();
    }

    platform::open_result open(const std::string& path, platform::access mode) override;
    platform::open_result create(const std::string& path) override;
    platform::open_result open_serial(int port, const platform::serial_settings& settings) override;
    platform::transfer_result read(platform::handle h, std::span<std::byte> into) override;
    /// Fails as planned for read_at, as planned for the read request it stands for, or from
    /// failing_reads_from on; reads the file's bytes as they are at the call.
    platform::transfer_result read_at(platform::handle h, std::uint64_t offset, std::span<std::byte> into) override;
    platform::transfer_result write(platform::handle h, std::span<const std::byte> from) override;
    platform::seek_result seek(platform::handle h, std::int64_t offset, platform::seek_origin origin) override;
    platform::call_result close(platform::handle h) override;
    platform::device_information describe(platform::handle h) override;
    platform::call_result set_raw_mode(platform::handle h) override;
    platform::identity_result identify(platform::handle h) override;
    platform::open_result duplicate(platform::handle h) override;
    platform::size_result file_size(platform::handle h) override;
    /// The size, and as both times a digest of the bytes: any change of them is seen.
    platform::stamp_result stamp_of(platform::handle h) override;
    platform::call_result lock(platform::handle h, const std::string& path) override;

    platform::entry_type classify(const std::string& path) override;
    platform::directory_listing list_directory(const std::string& path) override;
    platform::text_result current_directory() override;
    platform::call_result query_free_space(const std::string& path) override;

    platform::local_date today() override;
    std::int64_t monotonic_milliseconds() override;
    void pause_milliseconds(int milliseconds) override;

    bool in_foreground(platform::handle h) override;
    /// Counted; the fake's process is always brought to the foreground.
    void wait_for_foreground(platform::handle h) override;
    platform::terminal_size size_of(platform::handle h) override;
    bool locale_is_utf8() override;
    platform::open_result open_controlling_terminal() override;
    void discard_type_ahead(platform::handle h) override;
    platform::key_result read_key(platform::handle h) override;
    void silence_terminal(platform::handle h) override;
    void restore_terminal(platform::handle h) override;
    void take_signals(platform::suspend_listener* listener) override;
    void restore_signals() override;
    bool stop_requested() override;
    bool attend_to_signals() override;
    void end_by_stop_signal() override;
    /// A run of the fake always has memory to raise a failure, so this is never called.
    [[noreturn]] void end_process(int status) override;
    void block_signals_in_this_thread() override;
    unsigned usable_processors() override;
    std::string_view reason_text(int reason) override;
    bool terminal_takes_sequences() override;

    std::int64_t clock_milliseconds = 0;
    std::int64_t clock_step_milliseconds = 0;  ///< how far the clock moves at each reading of it

private:
    struct open_handle {
        std::string path;
        platform::access mode;
        std::size_t position = 0;
        bool terminal = false;
    };

    /// Counts the call and gives the failure planned for it, if any.
    std::optional<planned_failure> next(op operation, const std::string& path = {}, std::size_t position = 0,
                                        std::size_t size = 0);
    std::optional<planned_failure> planned_read_at(const std::string& path, std::size_t place, std::size_t size);
    std::string subject_of(platform::handle h) const;
    std::uint64_t inode_of(const std::string& path);
    static std::string parent_of(const std::string& path);

    mutable std::mutex mutex_;
    std::set<std::size_t> stalled_places_;
    struct planned_rewrite {
        std::size_t place;
        std::string path;
        std::string bytes;
        std::thread::id reader;
    };
    std::vector<planned_rewrite> rewrites_;
    std::thread::id staller_;
    std::condition_variable released_;
    std::vector<planned_failure> plans_;
    std::map<std::pair<op, std::string>, int> path_calls_;
    std::map<int, open_handle> handles_;
    int next_descriptor_ = 3;
    std::uint64_t next_inode_ = 100;
    std::size_t date_index_ = 0;
    std::size_t read_index_ = 0;
};

}  // namespace tovik::testing
