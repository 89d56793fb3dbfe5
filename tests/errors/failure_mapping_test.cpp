// SPDX-License-Identifier: MIT
// The one mapping from what the system said to the number that ends the run: the device rule,
// the same for every call, and what each call makes of a plain refusal.

#include "errors/failure_mapping.h"

#include <gtest/gtest.h>

#include <vector>

#include "errors/run_stop.h"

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

const std::vector<failed_call> every_call = {
    failed_call::drive_query,      failed_call::open_for_reading,
    failed_call::open_for_writing, failed_call::open_write_only,
    failed_call::create,           failed_call::lock,
    failed_call::describe,         failed_call::read,
    failed_call::append_window,    failed_call::write,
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

// The whole mapping, written out: every call, on a disk and on a character device where the
// call meets one, with every failure class the platform reports.
TEST(ErrorNumberFor, EveryCallAndClassAsTheTableGivesThem) {
    const std::vector<failure> classes = {
        failure::path_not_found, failure::too_many_files, failure::sharing_violation, failure::access_denied,
        failure::disk_full,      failure::file_not_found, failure::refused,           failure::write_protected,
        failure::no_such_unit,   failure::not_ready,      failure::media_type,        failure::timeout,
        failure::device_error,
    };
    struct row {
        failed_call call;
        device_class device;
        std::vector<int> numbers;  // in the order of classes
    };
    const auto disk = device_class::disk;
    const auto character = device_class::character_device;
    const std::vector<row> rows = {
        //                                   path many shar acc full miss ref | prot unit ready medium time dev
        {failed_call::drive_query, disk, {68, 68, 70, 68, 68, 68, 68, 70, 68, 71, 72, 57, 57}},
        {failed_call::open_for_reading, disk, {76, 67, 70, 75, 53, 53, 53, 70, 68, 71, 72, 57, 57}},
        {failed_call::open_for_writing, disk, {76, 67, 70, 75, 75, 75, 75, 70, 68, 71, 72, 57, 57}},
        {failed_call::open_write_only, disk, {75, 75, 70, 75, 75, 75, 75, 70, 68, 71, 72, 57, 57}},
        {failed_call::create, disk, {76, 67, 75, 75, 67, 75, 75, 70, 68, 71, 72, 57, 57}},
        {failed_call::lock, disk, {70, 70, 70, 70, 70, 70, 70, 70, 68, 71, 72, 57, 57}},
        {failed_call::describe, disk, {57, 57, 70, 57, 57, 57, 57, 70, 68, 71, 72, 57, 57}},
        {failed_call::read, disk, {75, 75, 70, 75, 75, 75, 75, 70, 68, 71, 72, 57, 57}},
        {failed_call::read, character, {57, 57, 57, 57, 57, 57, 57, 70, 68, 71, 72, 24, 57}},
        {failed_call::append_window, disk, {75, 75, 70, 75, 75, 75, 75, 70, 68, 71, 72, 57, 57}},
        {failed_call::write, disk, {75, 75, 70, 75, 61, 75, 75, 70, 68, 71, 72, 57, 57}},
        {failed_call::write, character, {75, 75, 70, 75, 61, 75, 75, 70, 68, 71, 72, 24, 57}},
    };
    for (const row& r : rows) {
        ASSERT_EQ(r.numbers.size(), classes.size());
        for (std::size_t index = 0; index < classes.size(); ++index) {
            EXPECT_EQ(error_number_for(classes[index], r.call, r.device), r.numbers[index])
                << failure_name(classes[index]) << " in call " << static_cast<int>(r.call);
        }
    }
}

// A wait given up for a stop of the run is no failure of the call: it stops the run, whatever the
// call; any other failure raises the mapping's number with the system's reason.
TEST(RaiseFailure, AnInterruptedWaitStopsTheRunAndAFailureRaisesItsNumber) {
    for (failed_call call : every_call) {
        EXPECT_THROW(raise_failure(failure::interrupted, call, device_class::disk, 4), run_stopped);
        EXPECT_THROW(stop_if_interrupted(failure::interrupted), run_stopped);
        EXPECT_NO_THROW(stop_if_interrupted(failure::disk_full));
        EXPECT_NO_THROW(stop_if_interrupted(failure::none));
    }
    try {
        raise_failure(failure::disk_full, failed_call::write, device_class::disk, 28);
        ADD_FAILURE() << "nothing raised";
    } catch (const RunError& raised) {
        EXPECT_EQ(raised.number, 61);
        EXPECT_EQ(raised.reason, 28);
    }
    try {
        raise_failure(failure::timeout, failed_call::read, device_class::character_device, 110);
        ADD_FAILURE() << "nothing raised";
    } catch (const RunError& raised) {
        EXPECT_EQ(raised.number, 24);
        EXPECT_EQ(raised.reason, 110);
    }
}

}  // namespace
}  // namespace tovik
