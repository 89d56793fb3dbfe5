#pragma once
#include <array>
#include <map>
#include <memory>
#include <string>

#include "platform/system_services.h"

namespace tovik::platform {

/// The system services on POSIX and glibc. The only code of the program that includes system headers.
class posix_system final : public system_services {
public:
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
    failure close(handle h) override;
    device_information describe(handle h) override;
    failure set_raw_mode(handle h) override;
    identity_result identify(handle h) override;
    open_result duplicate(handle h) override;
    size_result file_size(handle h) override;

    entry_type classify(const std::string& path) override;
    directory_listing list_directory(const std::string& path) override;
    text_result current_directory() override;
    failure query_free_space(const std::string& path) override;

    local_date today() override;
    std::int64_t monotonic_milliseconds() override;
    void pause_milliseconds(int milliseconds) override;

    terminal_size size_of(handle h) override;
    bool locale_is_utf8() override;
    open_result open_controlling_terminal() override;
    void discard_type_ahead(handle h) override;
    int read_key(handle h) override;
    void silence_terminal(handle h) override;
    void restore_terminal(handle h) override;
    void ignore_break_keys() override;
    void restore_break_keys() override;
    void block_signals_in_this_thread() override;
    unsigned usable_processors() override;
    void advise_large_pages(std::span<std::byte> memory) override;
    std::uint16_t load_segment() override;

private:
    struct saved_state;
    std::array<std::string, 2> serial_ports_;
    std::unique_ptr<saved_state> saved_;  // signal dispositions and terminal modes to put back
};

/// The failure class of an errno value, as the program tells them apart.
failure failure_of_errno(int error_number);

}  // namespace tovik::platform
