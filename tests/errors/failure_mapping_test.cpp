// SPDX-License-Identifier: MIT
// The one mapping from what the system said to the number that ends the run: the device rule,
// the same for every call, and what each call makes of a plain refusal.

#include "errors/failure_mapping.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovik {
namespace {

// Pins the error numbers in tables, so a changed mapping shows up as a named failure. The first
// test fixes map_device_failure() by literal numbers; the second relies on that and only requires
// error_number_for() to agree with it for device failures. The third covers the remaining
// refusals, where the number depends on the call and sometimes on the device.
TEST(MapDeviceFailure, FirstFittingRowOnADiskAndOnACharacterDevice) {
    struct row {
        failure reported;
        int on_disk;
        int on_character_device;
    };
    // Only the timeout row separates the two devices: 57 on a disk, 24 on a character device.
    const row rows[] = {
        {failure::sharing_violation, 70, 70}, {failure::write_protected, 70, 70}, {failure::no_such_unit, 68, 68},
        {failure::not_ready, 71, 71},         {failure::media_type, 72, 72},      {failure::timeout, 57, 24},
        {failure::device_error, 57, 57},      {failure::refused, 57, 57},         {failure::disk_full, 57, 57},
        {failure::access_denied, 57, 57},
    };
    for (const row& r : rows) {
        EXPECT_EQ(map_device_failure(r.reported, device_class::disk), r.on_disk) << failure_name(r.reported);
        EXPECT_EQ(map_device_failure(r.reported, device_class::character_device), r.on_character_device)
            << failure_name(r.reported);
    }
}

// Kept by hand: a call added to failed_call is not tested against the device rule until it is
// listed here.
const std::vector<failed_call> every_call = {
    failed_call::drive_query,
    failed_call::open_for_reading,
    failed_call::open_for_writing,
    failed_call::open_write_only,
    failed_call::create,
    failed_call::describe,
    failed_call::read,
    failed_call::append_window,
    failed_call::write,
};

TEST(ErrorNumberFor, ADeviceFailureFollowsTheDeviceRuleWhateverTheCall) {
    // The sharing violation is left out although the device rule covers it, because calls differ
    // on it: create gives 75 on a disk where the rule gives 70.
    for (failure reported : {failure::write_protected, failure::no_such_unit, failure::not_ready, failure::media_type,
                             failure::timeout, failure::device_error}) {
        for (failed_call call : every_call) {
            for (device_class device : {device_class::disk, device_class::character_device}) {
                EXPECT_EQ(error_number_for(reported, call, device), map_device_failure(reported, device))
                    << failure_name(reported) << " in call " << static_cast<int>(call);
            }
        }
    }
}

TEST(ErrorNumberFor, EachCallSortsThePlainRefusals) {
    struct row {
        failed_call call;
        device_class device;
        // path_not_found, too_many_files, sharing_violation, access_denied, disk_full, file_not_found, refused
        std::vector<int> numbers;
    };
    const std::vector<failure> refusals = {failure::path_not_found, failure::too_many_files, failure::sharing_violation,
                                           failure::access_denied,  failure::disk_full,      failure::file_not_found,
                                           failure::refused};
    const auto disk = device_class::disk;
    // For example, a full disk is the fifth column: 61 for write, 67 for create, 53 for
    // open_for_reading. The device matters for read, where a character device gives 57 throughout,
    // while a disk gives 70 for a sharing violation and 75 otherwise.
    const std::vector<row> rows = {
        {failed_call::drive_query, disk, {68, 68, 70, 68, 68, 68, 68}},
        {failed_call::open_for_reading, disk, {76, 67, 70, 75, 53, 53, 53}},
        {failed_call::open_for_writing, disk, {76, 67, 70, 75, 75, 75, 75}},
        {failed_call::open_write_only, disk, {75, 75, 70, 75, 75, 75, 75}},
        {failed_call::create, disk, {76, 67, 75, 75, 67, 75, 75}},
        {failed_call::describe, disk, {57, 57, 70, 57, 57, 57, 57}},
        {failed_call::read, disk, {75, 75, 70, 75, 75, 75, 75}},
        {failed_call::read, device_class::character_device, {57, 57, 57, 57, 57, 57, 57}},
        {failed_call::append_window, disk, {75, 75, 70, 75, 75, 75, 75}},
        {failed_call::write, disk, {75, 75, 70, 75, 61, 75, 75}},
        {failed_call::write, device_class::character_device, {75, 75, 70, 75, 61, 75, 75}},
    };
    for (const row& r : rows) {
        for (std::size_t index = 0; index < refusals.size(); ++index) {
            // The message names the refusal and the call's numeric value, since the loop's
            // position alone would not tell which cell failed.
            EXPECT_EQ(error_number_for(refusals[index], r.call, r.device), r.numbers[index])
                << failure_name(refusals[index]) << " in call " << static_cast<int>(r.call);
        }
    }
}

}  // namespace
}  // namespace tovik
