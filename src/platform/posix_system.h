// SPDX-License-Identifier: MIT
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "platform/posix_state.h"
#include "platform/system_services.h"

namespace tovik::platform {

/// The system services on POSIX and glibc: with the rest of src/platform, the only code of the program
/// that calls the system. One class, its methods implemented by concept across the platform's
/// posix_*.cpp files (posix_internal.h holds what they share). Making one allocates nothing, so that
/// even a run without memory to spare has its services.
class posix_system final : public system_services {
public:
    /// Opens standard input, output and error on the null device where they are closed, so that no
    /// file of the run takes their numbers, and loads the time zone while descriptors are free.
    /// The serial ports 1 and 2 are the given devices; a test puts a pseudo-terminal in their place.
    explicit posix_system(std::array<std::string, 2> serial_ports = {"/dev/ttyS0", "/dev/ttyS1"});
    ~posix_system() override;
    posix_system(const posix_system&) = delete;
    posix_system& operator=(const posix_system&) = delete;

    open_result open(const std::string& path, access mode) override;
    open_result create(const std::string& path) override;
    open_result open_serial(int port, const serial_settings& settings) override;
    transfer_result read(handle h, std::span<std::byte> into) override;
    transfer_result read_at(handle h, std::uint64_t offset, std::span<std::byte> into) override;
    transfer_result write(handle h, std::span<const std::byte> from) override;
    seek_result seek(handle h, std::int64_t offset, seek_origin origin) override;
    call_result close(handle h) override;
    device_information describe(handle h) override;
    call_result set_raw_mode(handle h) override;
    identity_result identify(handle h) override;
    open_result duplicate(handle h) override;
    size_result file_size(handle h) override;
    stamp_result stamp_of(handle h) override;
    call_result lock(handle h, const std::string& path) override;

    entry_type classify(const std::string& path) override;
    directory_listing list_directory(const std::string& path) override;
    text_result current_directory() override;
    call_result query_free_space(const std::string& path) override;

    local_date today() override;
    std::int64_t monotonic_milliseconds() override;
    void pause_milliseconds(int milliseconds) override;

    bool in_foreground(handle h) override;
    void wait_for_foreground(handle h) override;
    terminal_size size_of(handle h) override;
    bool locale_is_utf8() override;
    open_result open_controlling_terminal() override;
    void discard_type_ahead(handle h) override;
    key_result read_key(handle h) override;
    void silence_terminal(handle h) override;
    void restore_terminal(handle h) override;
    void take_signals(suspend_listener* listener) override;
    void restore_signals() override;
    bool stop_requested() override;
    bool attend_to_signals() override;
    void end_by_stop_signal() override;
    [[noreturn]] void end_process(int status) override;
    void block_signals_in_this_thread() override;
    unsigned usable_processors() override;
    std::string_view reason_text(int reason) override;
    bool terminal_takes_sequences() override;

private:
    enum class wait_outcome { ready, timed_out, interrupted };
    /// Whether a wait acts on a Ctrl-Z or a continuation itself (on the run's thread), or leaves
    /// them to the run's next step.
    enum class suspend_handling { here, later };

    descriptor_kind kind_of(int descriptor);
    bool is_regular(int descriptor) { return kind_of(descriptor) == descriptor_kind::regular; }
    bool on_run_thread();
    wait_outcome wait_for(int descriptor, short events, int timeout_milliseconds, suspend_handling suspends);
    bool ready_before(int descriptor, std::int64_t deadline);
    void attend_to_suspension();
    void suspend(int number, unsigned continuations_seen);
    bool stop_process(int number, unsigned continuations_seen);
    /// Whether the run has set a terminal's mode, or its listener has something on the terminal.
    bool terminal_taken() const;
    /// Whether each terminal the run may take has the process in its foreground.
    bool terminals_in_foreground();
    bool take_terminal_again();
    void resume();
    void resized();
    /// What a write hands over next, after any wait for room or for a stop to be over; none when
    /// the write is given up (a stop of the run, or the process about to stop).
    std::optional<std::span<const std::byte>> part_to_write(int descriptor, descriptor_kind kind,
                                                            std::span<const std::byte> from);

    std::array<std::string, 2> serial_ports_;
    // What the object keeps of the system (the signal dispositions and terminal modes to put back,
    // the kinds of the descriptors, the write deadlines around a stop); the destructor puts back
    // what it holds. The signals noted are the handlers', outside any object.
    posix_saved_state saved_;
};

/// The failure class of an errno value, as the program tells them apart.
failure failure_of_errno(int error_number);

}  // namespace tovik::platform
