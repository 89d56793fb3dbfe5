// SPDX-License-Identifier: MIT
#include "textio/files/file_close.h"

#include "errors/failure_mapping.h"
#include "errors/own_reasons.h"

namespace tovik::textio {
namespace {

// The same as close_and_raise for a write the system refused: closed and freed, then what the
// refusal stands for is raised (run_stopped for a write that a stop of the run interrupted).
[[noreturn]] void close_and_fail(text_files& files, open_file& entry, platform::failure reported, int reason) {
    device_class device = entry.device_class_of();
    static_cast<void>(entry.handle.close());
    files.table.remove(entry.file_number, files.strings);
    raise_failure(reported, failed_call::write, device, reason);
}

}  // namespace

void close_and_raise(text_files& files, open_file& entry, RunError failure) {
    // The failure being raised is the one that counts; a failing close here adds nothing to it.
    static_cast<void>(entry.handle.close());
    files.table.remove(entry.file_number, files.strings);
    throw failure;
}

void hand_over(text_files& files, open_file& entry, std::span<const std::byte> bytes, after_failure leaves) {
    platform::transfer_result put = files.system.write(entry.handle.get(), bytes);
    if (put.error == platform::failure::none && put.count == bytes.size()) return;
    if (put.error == platform::failure::none)
        close_and_raise(files, entry, RunError{error::disk_full, 0, own_reason::short_write});
    if (put.error == platform::failure::disk_full)
        close_and_raise(files, entry, RunError{error::disk_full, put.reason});
    // Closed before the failure is raised, a stop of the run included.
    if (leaves == after_failure::closed) close_and_fail(files, entry, put.error, put.reason);
    raise_failure(put.error, failed_call::write, entry.device_class_of(), put.reason);
}

void flush_buffer(text_files& files, open_file& entry, after_failure leaves) {
    if (entry.buffer_count == 0) return;
    std::size_t count = entry.buffer_count;
    entry.buffer_count = 0;
    hand_over(files, entry, std::span(entry.buffer.data(), count), leaves);
}

void close_file(text_files& files, int file_number) {
    open_file* entry = files.table.find(file_number);
    if (entry == nullptr) return;
    if (entry->mode == file_mode::appending) flush_buffer(files, *entry, after_failure::closed);
    platform::call_result closed = entry->handle.close();
    stop_if_interrupted(closed.error);
    int number = closed.error == platform::failure::none
                     ? 0
                     : error_number_for(closed.error, failed_call::write, entry->device_class_of());
    files.table.remove(file_number, files.strings);
    if (number != 0) raise_error(number, closed.reason);
}

}  // namespace tovik::textio
