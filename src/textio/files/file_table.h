// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "errors/diagnostic_line.h"
#include "errors/failure_mapping.h"
#include "platform/system_services.h"
#include "textio/files/entry_reader.h"
#include "textio/files/file_name.h"
#include "textio/files/string_space.h"

namespace tovik::textio {

enum class file_mode { reading, appending };

/// The standard allocator, except that an element made without a value is left unfilled: a
/// buffer made for large read requests then takes no memory page until a read fills it.
template <class T>
class unfilled_allocator : public std::allocator<T> {
public:
    template <class U>
    struct rebind {
        using other = unfilled_allocator<U>;
    };
    using std::allocator<T>::allocator;

    template <class U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

/// Bytes of a file's buffer; made to a size without a value, they are not filled.
using byte_buffer = std::vector<std::byte, unfilled_allocator<std::byte>>;

/// One open file under its file number.
struct open_file {
    int file_number = 0;
    file_mode mode = file_mode::reading;
    device_name device = device_name::none;  ///< none for a disk name
    std::string prepared_name;               ///< a disk file's prepared name, or its host path (open_by_name)
    platform::file_handle handle;            ///< none for the keyboard, which is never opened
    platform::file_identity identity;
    bool character_device = false;  ///< the disk name led to a character device of the system
    bool console = false;           ///< that device is a terminal (CON): Ctrl-D read from it ends it
    /// Whether a read can keep the run waiting: it can for anything but a regular file.
    platform::read_latency latency = platform::read_latency::immediate;

    byte_buffer buffer;
    // Reading.
    std::size_t request_size = 512;  ///< bytes one read request asks for: 1 for a character device
    std::size_t fill_count = 0;      ///< the end of the bytes the last request delivered
    std::size_t position = 0;        ///< the next byte to take; equal to fill_count when none is left
    bool at_end = false;
    // Appending.
    std::size_t buffer_count = 0;
    /// The reader of an entry open for reading, made by its open; last, so that it goes (and
    /// stops the reads made ahead) before the rest.
    std::unique_ptr<entry_reader> reader;

    /// Which rules of a device the file's failures follow.
    device_class device_class_of() const {
        return character_device ? device_class::character_device : device_class::disk;
    }
};

/// File numbers run from 1 to this.
inline constexpr int highest_file_number = 255;

/// The open files of the run, at most one for each file number 1 to highest_file_number.
class file_table {
public:
    /// Room an entry and its buffer take in string space.
    static constexpr std::size_t entry_size = 640;

    open_file* find(int file_number);
    /// Enters a new file; raises out_of_memory when string space has no room for it.
    open_file& add(open_file entry, string_space& strings);
    void remove(int file_number, string_space& strings);
    /// The numbers in use, lowest first.
    std::vector<int> numbers() const;
    const std::map<int, open_file>& entries() const { return entries_; }

private:
    std::map<int, open_file> entries_;
};

/// What the lookup of a name as written found, where it was made.
enum class written_lookup {
    not_made,   ///< never looked up: the rules refused the name for good, or ".." stepped above the root
    same_path,  ///< it leads to the very path the prepared name led to
    file,       ///< an existing file that is not a directory
    directory,  ///< a directory
    missing,    ///< nothing
};

/// The names the latest open by name looked up, kept for the diagnostic line of its failure.
struct looked_up_names {
    kept_name prepared;    ///< the prepared name, from the current directory on where it is in it
    kept_name host;        ///< the host path the prepared name led to, the same way
    kept_name as_written;  ///< the host path of the name as written, where it was looked up
    written_lookup written = written_lookup::not_made;
    bool written_decided = false;  ///< the result is that of the name as written (opened, or found missing)
    int written_reason = 0;        ///< the system's answer for the name as written where it found nothing
    kept_name missing_directory;   ///< the first directory of the name as typed that does not exist
    void clear() {
        prepared.clear();
        host.clear();
        as_written.clear();
        written = written_lookup::not_made;
        written_decided = false;
        written_reason = 0;
        missing_directory.clear();
    }
};

/// The files of a run: the system they go through, the table and the store of texts.
struct text_files {
    platform::system_services& system;
    string_space& strings;
    file_table table;
    looked_up_names looked_up = {};
};

/// Refuses a file number outside 1 to highest_file_number (bad_file_name_or_number) or in use
/// (file_already_open), and for a disk name a disk file already open under the same prepared
/// name in a conflicting mode (file_already_open): reading conflicts with appending, appending
/// with any mode. Device entries take no part.
void check_new_file(text_files& files, int file_number, const prepared_name& name, file_mode mode);

/// Refuses an open whose file, found by device and inode among the open disk files that are not
/// character devices, is already open in a conflicting mode (file_already_open).
void check_same_file(text_files& files, const platform::file_identity& identity, file_mode mode);

}  // namespace tovik::textio
