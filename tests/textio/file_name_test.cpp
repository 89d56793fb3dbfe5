// File names as the open uses them: the device form, the prepared disk name, the host path, and
// the error numbers of drive and device failures.

#include "textio/file_name.h"

#include <gtest/gtest.h>

#include "errors/run_error.h"
#include "support/fake_system.h"

namespace tovik::textio {
namespace {

using testing::fake_system;

// Checks which names count as devices and what preparing such a name gives. A row goes through
// device_of first; a row that names a device then goes through prepare_file_name with a system of
// its own, which has to hand the name back unchanged and ask the system neither for free space nor
// for the current directory.
TEST(DeviceForm, FourLettersOfADeviceAndAColonInAnyCase) {
    struct row {
        std::string name;
        device_name device;
    };
    const row rows[] = {
        {"KYBD:", device_name::keyboard}, {"kybd:", device_name::keyboard}, {"SCRN:", device_name::screen},
        {"CONS:", device_name::console},  {"cOm1:9600,N,8,1", device_name::com1},
        {"COM2:", device_name::com2},     {"LPT1:", device_name::lpt1},     {"LPT2:", device_name::lpt2},
        {"Lpt3:", device_name::lpt3},     {"PIPE:X", device_name::pipe},
        {"KYBD", device_name::none},      {"KYBDX", device_name::none},     {"KYB:", device_name::none},
        {"COM3:", device_name::none},     {"CON:", device_name::none},      {"C:KYBD:", device_name::none},
    };
    for (const row& r : rows) {
        EXPECT_EQ(device_of(r.name), r.device) << r.name;
        // Names such as "KYBD" stop here: they are treated as disk names, whose preparation
        // rewrites the text and queries the system, so the checks below would not hold.
        if (r.device == device_name::none) continue;
        fake_system system;
        prepared_name prepared = prepare_file_name(system, r.name);
        EXPECT_EQ(prepared.device, r.device) << r.name;
        EXPECT_EQ(prepared.text, r.name) << "the whole name goes with the device";
        EXPECT_EQ(system.calls[testing::op::query_free_space], 0) << r.name;
        EXPECT_EQ(system.calls[testing::op::current_directory], 0) << r.name;
    }
}

}  // namespace
}  // namespace tovik::textio
