// SPDX-License-Identifier: MIT
#include "textio/files/file_table.h"

#include "errors/own_reasons.h"
#include "errors/run_error.h"

namespace tovik::textio {
namespace {

// Symmetric, so it does not matter which file was opened first: only two readers can share a file.
bool modes_conflict(file_mode open_mode, file_mode new_mode) {
    return new_mode == file_mode::appending || open_mode == file_mode::appending;
}

}  // namespace

// The pointer stays good while other numbers are added or removed, until this entry itself is
// removed.
open_file* file_table::find(int file_number) {
    auto entry = entries_.find(file_number);
    return entry == entries_.end() ? nullptr : &entry->second;
}

open_file& file_table::add(open_file entry, string_space& strings) {
    // Room is taken before the insert, so a refusal leaves the table as it was. An entry already
    // under this number would be replaced while its room stayed taken, so check_new_file has to
    // come first.
    if (!strings.take(entry_size)) raise_error(error::out_of_memory, own_reason::no_room_for_file);
    int number = entry.file_number;
    return entries_.insert_or_assign(number, std::move(entry)).first->second;
}

void file_table::remove(int file_number, string_space& strings) {
    // Room goes back only for an entry that was really there, so a second remove of the same
    // number frees nothing.
    if (entries_.erase(file_number) > 0) strings.give_back(entry_size);
}

std::vector<int> file_table::numbers() const {
    std::vector<int> numbers;
    for (const auto& [number, entry] : entries_) numbers.push_back(number);
    return numbers;
}

void check_new_file(text_files& files, int file_number, const prepared_name& name, file_mode mode) {
    if (file_number < 1 || file_number > highest_file_number)
        raise_error(error::bad_file_name_or_number, own_reason::bad_file_number);
    // Tested before the device return below, since a device needs a free number too.
    if (files.table.find(file_number) != nullptr) raise_error(error::file_already_open, own_reason::already_open);
    if (name.device != device_name::none) return;
    for (const auto& [number, entry] : files.table.entries()) {
        if (entry.device != device_name::none) continue;
        // Compares names only; the same file under another name is left to check_same_file, which
        // needs the opened file's identity.
        if (entry.prepared_name == name.text && modes_conflict(entry.mode, mode))
            raise_error(error::file_already_open, own_reason::already_open);
    }
}

// Has to run before the new entry is added, or an appending file would conflict with itself.
void check_same_file(text_files& files, const platform::file_identity& identity, file_mode mode) {
    for (const auto& [number, entry] : files.table.entries()) {
        if (entry.device != device_name::none || entry.character_device) continue;
        if (entry.identity == identity && modes_conflict(entry.mode, mode))
            raise_error(error::file_already_open, own_reason::already_open);
    }
}

}  // namespace tovik::textio
