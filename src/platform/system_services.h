// SPDX-License-Identifier: MIT
#pragma once
// The one seam between the program and the operating system. Everything that touches a file, the
// terminal, the clock, the signals or the process goes through this interface; the POSIX
// implementation is the only code that talks to the system, and tests put a fake in its place.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors/system_failure.h"

namespace tovik::platform {

/// What the system said when a service failed (the classes are the errors layer's).
using tovik::failure;
using tovik::failure_name;

class system_services;

/// A file, device or terminal the system opened, as the services name it. Standard input, output
/// and error are 0, 1 and 2.
struct handle {
    int descriptor = -1;
    friend bool operator==(handle, handle) = default;
};
inline constexpr handle standard_input{0};
inline constexpr handle standard_output{1};
inline constexpr handle standard_error{2};

/// The owner of a handle that a service opened: move-only; close() closes it and reports a
/// failure, and the destructor closes a handle still open, dropping any failure.
class file_handle {
public:
    file_handle() = default;
    file_handle(system_services& system, handle opened) : system_(&system), handle_(opened) {}
    file_handle(file_handle&& other) noexcept;
    file_handle& operator=(file_handle&& other) noexcept;
    file_handle(const file_handle&) = delete;
    file_handle& operator=(const file_handle&) = delete;
    ~file_handle();

    /// Closes the handle now; none when there was nothing to close.
    [[nodiscard]] failure close();
    handle get() const { return handle_; }
    bool is_open() const { return system_ != nullptr; }

private:
    system_services* system_ = nullptr;
    handle handle_;
};

enum class access { read_only, read_write, write_only };
enum class seek_origin { start, end };

struct [[nodiscard]] open_result {
    file_handle file;
    failure error = failure::none;
};

/// Bytes moved by a read or write; a failure means nothing more can be said of the request.
struct [[nodiscard]] transfer_result {
    std::size_t count = 0;
    failure error = failure::none;
    /// The system's error number behind the failure (0 when none): a read made ahead on another
    /// thread carries its reason with it.
    int reason = 0;
    /// The program's own reason for a failure where the system gave none (reason 0), as a source of
    /// bytes that is no system's call words it (a compressed log's damage); the text is kept by
    /// that source, for as long as the source lives.
    std::string_view why = {};
};

struct [[nodiscard]] size_result {
    std::uint64_t size = 0;
    failure error = failure::none;
};

/// What tells one state of a regular file from another: its size and the times, in nanoseconds,
/// of the last change of its bytes and of its status. Stamps that differ say the file changed
/// between them. Equal ones say it did not, but for a change within one tick of the system's
/// clock (some milliseconds) after the one before it that left the size as it was.
struct file_stamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    friend bool operator==(const file_stamp&, const file_stamp&) = default;
};

struct [[nodiscard]] stamp_result {
    file_stamp stamp;
    failure error = failure::none;
};

struct [[nodiscard]] seek_result {
    std::int64_t position = 0;
    failure error = failure::none;
};

enum class device_kind { disk_file, character_device };

/// Whether a read can keep the caller waiting: a read of a regular file cannot; one of a pipe, a
/// terminal or any other device can.
enum class read_latency { immediate, may_wait };

/// What a handle leads to. A terminal is a character device and is the console.
struct [[nodiscard]] device_information {
    device_kind kind = device_kind::disk_file;
    bool console = false;
    read_latency latency = read_latency::may_wait;
    failure error = failure::none;
};

/// Device and inode of an open file: two handles with equal identities lead to one file.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

struct [[nodiscard]] identity_result {
    file_identity identity;
    failure error = failure::none;
};

enum class entry_type { missing, directory, other };

struct [[nodiscard]] directory_listing {
    std::vector<std::string> names;  ///< entry names, "." and ".." left out
    failure error = failure::none;
};

struct [[nodiscard]] text_result {
    std::string text;
    failure error = failure::none;
};

struct local_date {
    int year = 1980;
    int month = 1;
    int day = 1;
};

struct terminal_size {
    int columns = 0;  ///< 0 when the system cannot say
    int rows = 0;
};

/// The key the key prompt read: its first byte, or -1 when the terminal has nothing more to
/// give; interrupted when the run was asked to stop while it waited.
struct [[nodiscard]] key_result {
    int key = -1;
    failure error = failure::none;
};

/// Hears of the terminal given up and taken again around a stop of the process: Ctrl-Z, or a
/// stop and a continuation that another process sent; and of the terminal's new size. It may be
/// heard while one of its own writes waits for room (a write to a full pipe): it then keeps the
/// order of the bytes it has already handed over.
class suspend_listener {
public:
    /// The process is about to stop: what the run did to the terminal's screen is undone.
    virtual void before_suspend() = 0;
    /// The process goes on: the screen is taken again and drawn anew.
    virtual void after_resume() = 0;
    /// The terminal was resized (SIGWINCH): the screen is drawn anew for its new size.
    virtual void after_resize() = 0;

protected:
    ~suspend_listener() = default;
};

/// Serial line settings taken from a device name's text after the colon.
struct serial_settings {
    int baud = 9600;
    char parity = 'N';
    int data_bits = 8;
    int stop_bits = 1;
};

class system_services {
public:
    virtual ~system_services() = default;

    // Files. Paths are host paths, already mapped from the prepared DOS name.

    /// Opens an existing file. Never creates one. An open that waits (a FIFO without a writer)
    /// gives interrupted when the run is asked to stop.
    virtual open_result open(const std::string& path, access mode) = 0;
    /// Creates an empty file that does not exist yet, open for reading and writing. A path that is
    /// a symbolic link to nothing creates the link's target, as an append redirection does
    /// (path_not_found when the target's directory is missing).
    virtual open_result create(const std::string& path) = 0;
    /// Opens serial port 1 or 2 raw with the given settings; no_such_unit when the port cannot be
    /// opened or set. Which device each port is belongs to the platform.
    virtual open_result open_serial(int port, const serial_settings& settings) = 0;
    /// Reads at most into.size() bytes; a count of 0 is the end. Retries EINTR. For a serial
    /// line, a count of 0 after a second without a byte. A read that waits (anything but a regular
    /// file) gives interrupted when the run is asked to stop, and lets a Ctrl-Z stop the process
    /// meanwhile (attend_to_signals).
    virtual transfer_result read(handle h, std::span<std::byte> into) = 0;
    /// Reads at most into.size() bytes of a regular file from the given place on, leaving the
    /// handle's position alone; a count of 0 is the end. Retries EINTR. Several threads may call it
    /// at once.
    virtual transfer_result read_at(handle h, std::uint64_t offset, std::span<std::byte> into) = 0;
    /// Writes the bytes in one request; a count short of the size is what the system took. A
    /// handle that cannot take bytes now (non-blocking, or a pipe without room) is waited for
    /// through poll, a stop or a continuation being acted on meanwhile (attend_to_signals) on the
    /// run's own thread; a pipe then takes a part it has room for. A wait gives interrupted when
    /// the run is asked to stop, and once it has been asked, no write waits for long; nor does one
    /// made while the process is about to stop. broken_pipe when the reader has gone away.
    virtual transfer_result write(handle h, std::span<const std::byte> from) = 0;
    virtual seek_result seek(handle h, std::int64_t offset, seek_origin origin) = 0;
    /// Closes the handle, putting back a terminal mode that set_raw_mode or open_serial changed.
    /// Never retried.
    /// Called through the handle's owner, file_handle.
    [[nodiscard]] virtual failure close(handle h) = 0;
    virtual device_information describe(handle h) = 0;
    /// Switches a character device to raw mode (a terminal to cfmakeraw; anything else as it is).
    [[nodiscard]] virtual failure set_raw_mode(handle h) = 0;
    virtual identity_result identify(handle h) = 0;
    /// A second handle to the file that h leads to, with a position of its own to ignore: for
    /// reads at places (read_at) that must not depend on h staying open.
    virtual open_result duplicate(handle h) = 0;
    /// The size of the regular file that h leads to, as it is now.
    virtual size_result file_size(handle h) = 0;
    /// The stamp of the regular file that h leads to, as it is now. Several threads may call it at once.
    virtual stamp_result stamp_of(handle h) = 0;
    /// Takes an exclusive advisory lock (flock) on the file open at the path, without waiting; it
    /// is held until the handle is closed. sharing_violation when another open of the file holds
    /// a lock; file_not_found when, once locked, the path no longer names the file (it was
    /// replaced or removed since the open). Succeeds with no lock where the file system keeps none.
    [[nodiscard]] virtual failure lock(handle h, const std::string& path) = 0;

    // Names and drives.

    [[nodiscard]] virtual entry_type classify(const std::string& path) = 0;
    virtual directory_listing list_directory(const std::string& path) = 0;
    /// The working directory, as an absolute path.
    virtual text_result current_directory() = 0;
    /// Asks the drive that holds path for its free space; fails when the drive is not there.
    [[nodiscard]] virtual failure query_free_space(const std::string& path) = 0;

    // Clock.

    /// Today's local calendar date, fetched anew at every call.
    virtual local_date today() = 0;
    /// A steady clock in milliseconds, for bounding how long output waits.
    virtual std::int64_t monotonic_milliseconds() = 0;
    /// Waits the time; returns early when the run is asked to stop. A stop or continuation is
    /// acted on meanwhile.
    virtual void pause_milliseconds(int milliseconds) = 0;

    // Terminal and process.

    virtual terminal_size size_of(handle h) = 0;
    /// Whether the locale's character set (LC_CTYPE of the environment) is UTF-8.
    virtual bool locale_is_utf8() = 0;
    /// Opens the controlling terminal for writing; fails when the process has none.
    virtual open_result open_controlling_terminal() = 0;
    /// Empties the terminal's type-ahead.
    virtual void discard_type_ahead(handle h) = 0;
    /// Waits for one key on the terminal, read without echo and without signals, also when its
    /// descriptor is non-blocking; gives its first byte. The rest of a key that sends several
    /// bytes (an arrow key) is read away within a short wait, still without echo. The terminal's
    /// mode is put back before this returns.
    virtual key_result read_key(handle h) = 0;
    /// Stops the terminal from echoing typed keys and from discarding output at a break key, until
    /// restore_terminal; keeps the mode it found. Anything but a terminal is left alone.
    virtual void silence_terminal(handle h) = 0;
    /// Puts back the mode that silence_terminal found.
    virtual void restore_terminal(handle h) = 0;
    /// From now on Ctrl-C, Ctrl-\, broken pipes and a file-size limit are ignored; SIGTERM, SIGHUP
    /// and every other signal that can be caught and whose default ends the process (SIGUSR1,
    /// SIGALRM, SIGXCPU, the real-time signals ...) ask the run to stop; SIGTSTP, SIGTTOU and
    /// SIGTTIN stop the process and SIGCONT lets it go on, the listener (when there is one)
    /// hearing of each; a SIGCONT cancels a stop noted and not yet acted on. SIGWINCH tells the
    /// listener of the terminal's new size. A signal found ignored stays ignored. Keeps the former
    /// dispositions.
    virtual void take_signals(suspend_listener* listener) = 0;
    /// Puts back the dispositions that take_signals found.
    virtual void restore_signals() = 0;
    /// Whether SIGTERM or SIGHUP has asked the run to stop. Safe on any thread.
    [[nodiscard]] virtual bool stop_requested() = 0;
    /// Acts on a Ctrl-Z, a continuation or a resize that came since the last call (the listener
    /// hears of it), then gives stop_requested(). Called between the run's steps, on the run's own
    /// thread.
    [[nodiscard]] virtual bool attend_to_signals() = 0;
    /// When a signal asked the run to stop: puts back what the services changed and ends the
    /// process by that signal, as its default would. Returns when none did.
    virtual void end_by_stop_signal() = 0;
    /// Ends the process at once with the status, for a run that cannot go on to its own end: no
    /// memory is left even to raise the failure.
    [[noreturn]] virtual void end_process(int status) = 0;
    /// Keeps every signal from the calling thread, so that the program's own thread receives
    /// them; a thread that the program starts calls it first.
    virtual void block_signals_in_this_thread() = 0;
    /// How many processors the program may run on (those of its affinity), at least 1.
    virtual unsigned usable_processors() = 0;
    /// The threads the program starts from now on get stacks of this many bytes (at least the
    /// least the system allows), in place of the system's default of several MiB each.
    virtual void limit_thread_stacks(std::size_t bytes) = 0;
    /// Asks the system to back the memory, which starts and ends on a 2 MiB boundary, with large
    /// pages where it can: its first use then costs a few page faults rather than hundreds. It may
    /// do nothing.
    virtual void advise_large_pages(std::span<std::byte> memory) = 0;
    /// A 16-bit value derived from the address at which the program was loaded.
    virtual std::uint16_t load_segment() = 0;

    // What the user is told.

    /// The system's own error number (an errno value) behind the latest failure that a service
    /// gave on the calling thread; 0 when that failure had none (a name no longer leading to the
    /// file it locked, a short write).
    virtual int failure_reason() = 0;
    /// The system's description of an error number in the C locale's words ("No such file or
    /// directory"); "Unknown error" for a number it has none for. Allocates nothing.
    virtual std::string_view reason_text(int reason) = 0;
    /// Whether the terminal that TERM names can take the screen's control sequences: not when
    /// TERM is unset, empty or "dumb".
    virtual bool terminal_takes_sequences() = 0;
};

}  // namespace tovik::platform
