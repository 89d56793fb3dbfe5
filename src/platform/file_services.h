// SPDX-License-Identifier: MIT
#pragma once
// Files and names: opening, closing and describing files, and what a path leads to. Paths are
// host paths, already mapped from the prepared name.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/serial_settings.h"

namespace tovik::platform {

class file_services;

/// The owner of a handle that a service opened: move-only; close() closes it and reports a
/// failure, and the destructor closes a handle still open, dropping any failure.
class file_handle {
public:
    file_handle() = default;
    file_handle(file_services& system, handle opened) : system_(&system), handle_(opened) {}
    file_handle(file_handle&& other) noexcept;
    file_handle& operator=(file_handle&& other) noexcept;
    file_handle(const file_handle&) = delete;
    file_handle& operator=(const file_handle&) = delete;
    ~file_handle();

    /// Closes the handle now; none when there was nothing to close.
    [[nodiscard]] call_result close();
    handle get() const { return handle_; }
    bool is_open() const { return system_ != nullptr; }

private:
    file_services* system_ = nullptr;
    handle handle_;
};

enum class access { read_only, read_write, write_only };

struct [[nodiscard]] open_result {
    file_handle file;
    failure error = failure::none;
    int reason = 0;  ///< the errno behind the failure, as in call_result
};

struct [[nodiscard]] size_result {
    std::uint64_t size = 0;
    failure error = failure::none;
    int reason = 0;  ///< the errno behind the failure, as in call_result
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
    int reason = 0;  ///< the errno behind the failure, as in call_result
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
    int reason = 0;  ///< the errno behind the failure, as in call_result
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
    int reason = 0;  ///< the errno behind the failure, as in call_result
};

enum class entry_type { missing, directory, other };

struct [[nodiscard]] directory_listing {
    std::vector<std::string> names;  ///< entry names, "." and ".." left out
    failure error = failure::none;
    int reason = 0;  ///< the errno behind the failure, as in call_result
};

struct [[nodiscard]] text_result {
    std::string text;
    failure error = failure::none;
    int reason = 0;  ///< the errno behind the failure, as in call_result
};

class file_services {
public:
    /// Opens an existing file, never creating one; an open that waits (a FIFO) gives interrupted at a stop.
    virtual open_result open(const std::string& path, access mode) = 0;
    /// Creates a file that does not exist yet, read-write; through a dangling link, the link's target.
    virtual open_result create(const std::string& path) = 0;
    /// Opens serial port 1 or 2 raw with the settings; no_such_unit when it cannot be opened or set.
    virtual open_result open_serial(int port, const serial_settings& settings) = 0;
    /// Closes the handle (through its file_handle), putting back a mode set on it; never retried.
    virtual call_result close(handle h) = 0;
    /// What the handle leads to: a disk file or a character device, the console, whether reads wait.
    virtual device_information describe(handle h) = 0;
    /// Device and inode of the file that h leads to.
    virtual identity_result identify(handle h) = 0;
    /// A second handle to h's file, for reads at places (read_at) that outlive h.
    virtual open_result duplicate(handle h) = 0;
    /// The size of the regular file that h leads to, as it is now.
    virtual size_result file_size(handle h) = 0;
    /// The stamp of the regular file that h leads to, as it is now; safe on any thread.
    virtual stamp_result stamp_of(handle h) = 0;
    /// Locks the file exclusively without waiting until h closes; sharing_violation when another
    /// holds it, file_not_found when the path no longer names h's file, none where no locks are kept.
    virtual call_result lock(handle h, const std::string& path) = 0;
    /// What the path names: nothing, a directory, or anything else.
    [[nodiscard]] virtual entry_type classify(const std::string& path) = 0;
    /// The names in the directory.
    virtual directory_listing list_directory(const std::string& path) = 0;
    /// The working directory, as an absolute path.
    virtual text_result current_directory() = 0;
    /// Asks the drive that holds path for its free space; fails when the drive is not there.
    virtual call_result query_free_space(const std::string& path) = 0;

protected:
    ~file_services() = default;
};

}  // namespace tovik::platform
