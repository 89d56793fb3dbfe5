// SPDX-License-Identifier: MIT
#include "textio/callerlog/caller_log.h"

#include <algorithm>

#include "errors/failure_mapping.h"
#include "errors/own_reasons.h"
#include "errors/run_error.h"
#include "textio/callerlog/log_source.h"
#include "textio/callerlog/sequential_source.h"
#include "textio/files/file_name.h"
#include "textio/files/file_open.h"

namespace tovik::textio {
namespace {

// A reading that nobody watches: end_of_file and read_line called on their own.
class unobserved final : public read_observer {
public:
    void at(read_step) override {}
    void before_request(platform::read_latency) override {}
};

entry_reader& reader_of(text_files& files, int file_number) {
    open_file* entry = files.table.find(file_number);
    if (entry == nullptr) raise_error(error::bad_file_name_or_number);
    if (entry->mode != file_mode::reading || !entry->reader) raise_error(error::bad_file_mode);
    return *entry->reader;
}

// The source of the entry's requests, chosen once: a device is read as it is, any other file
// through log_source.h, which its first bytes and its size decide.
std::unique_ptr<request_source> source_for(text_files& files, const open_file& entry, const log_reading& reading,
                                           const block_scanner& blocks) {
    if (entry.character_device || entry.device != device_name::none)
        return std::make_unique<sequential_source>(files.system, entry.handle.get(), entry.request_size);
    return std::make_unique<log_source>(files.system, entry.handle.get(), entry.request_size, entry.latency,
                                        reading.workers, blocks);
}

void give_reader(text_files& files, open_file& entry, const log_reading& reading) {
    const block_scanner& blocks = reading.blocks != nullptr ? *reading.blocks : fastest_block_scanner();
    entry.reader = std::make_unique<line_reader>(files, entry, source_for(files, entry, reading, blocks), blocks);
}

// A device in the NAME: form, after the file-number checks.
void open_input_device(text_files& files, int file_number, const prepared_name& prepared, const log_reading& reading) {
    open_file entry;
    entry.file_number = file_number;
    entry.mode = file_mode::reading;
    entry.device = prepared.device;
    entry.character_device = true;
    entry.latency = platform::read_latency::may_wait;
    entry.request_size = 1;
    switch (prepared.device) {
    case device_name::keyboard: break;
    case device_name::com1:
    case device_name::com2: {
        std::string_view settings_text = std::string_view(prepared.text).substr(prepared.text.find(':') + 1);
        std::optional<platform::serial_settings> settings = platform::serial_settings_of(settings_text);
        if (!settings) raise_error(error::device_unavailable, own_reason::serial_settings);
        int port = prepared.device == device_name::com1 ? 1 : 2;
        platform::open_result opened = files.system.open_serial(port, *settings);
        if (opened.error != platform::failure::none) raise_error(error::device_unavailable, own_reason::serial_port);
        entry.handle = std::move(opened.file);
        break;
    }
    case device_name::pipe: raise_error(error::device_unavailable, own_reason::no_pipe);
    // SCRN:, CONS: and the printers cannot be read
    default: raise_error(error::bad_file_mode, own_reason::output_device);
    }
    give_reader(files, files.table.add(std::move(entry), files.strings), reading);
}

}  // namespace

bool end_of_file(text_files& files, int file_number) {
    unobserved nobody;
    return reader_of(files, file_number).end_of_file(nobody);
}

std::string read_line(text_files& files, int file_number) {
    unobserved nobody;
    std::string line;
    reader_of(files, file_number).read_line(line, nobody);
    return line;
}

scan_result read_until_match(text_files& files, int file_number, std::string_view key, std::string& line,
                             read_observer& observer) {
    return reader_of(files, file_number).read_until_match(key, line, observer);
}

void open_input_file(text_files& files, int file_number, std::string_view name, const log_reading& reading,
                     std::string_view typed_name) {
    // Read only, with no sharing restriction asked for; the file must exist. The file the user
    // named wins over another that the rules' form of the name leads to.
    name_open found = open_by_name(
        files, file_number, name, file_mode::reading,
        [&](const std::string& path) { return files.system.open(path, platform::access::read_only); },
        name_precedence::as_written_first, typed_name);
    if (found.name.device != device_name::none) {
        open_input_device(files, file_number, found.name, reading);
        return;
    }
    bool reads_standard_input = false;
    if (found.opened.error != platform::failure::none) {
        // "-" where no file has that name is standard input.
        bool nothing_found = found.opened.error == platform::failure::file_not_found ||
                             found.opened.error == platform::failure::path_not_found;
        if (name != standard_input_name || !nothing_found)
            raise_failure(found.opened.error, failed_call::open_for_reading, device_class::disk, found.opened.reason);
        found.name.text = standard_input_name;
        found.opened = files.system.duplicate(platform::standard_input);
        if (found.opened.error != platform::failure::none)
            raise_failure(found.opened.error, failed_call::open_for_reading, device_class::disk, found.opened.reason);
        reads_standard_input = true;
    }
    open_file& entry =
        finish_open(files, file_number, file_mode::reading, found.name.text, std::move(found.opened.file));
    // A file on a disk, or a pipe, is read in large requests, a character device a byte at a time.
    if (!entry.character_device) entry.request_size = reading.request_size;
    // Standard input may stand anywhere in a file that it shares with other processes: it is read
    // from there, one request after another, never ahead of the run at places of its own.
    if (reads_standard_input) entry.latency = platform::read_latency::may_wait;
    give_reader(files, entry, reading);
}

}  // namespace tovik::textio
