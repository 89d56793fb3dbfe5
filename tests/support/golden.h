// SPDX-License-Identifier: MIT
#pragma once
// The expected bytes of whole runs, typed out by hand in tests/golden/, and the masking of the
// two things a run's bytes hold that change from run to run.

#include <string>
#include <vector>

namespace tovik::testing {

/// The bytes of tests/golden/NAME.
std::string golden(const std::string& name);

/// The bytes with every date of a header line ("This report compiled on 02-15-1992") written as
/// MM-DD-YYYY, and the segment of every error location (" at address 1F3A:0075") as SSSS. Only
/// a date of two digits, two digits and four digits joined by hyphens, and a segment of four
/// capital hexadecimal digits before a colon, are masked: anything else stays as it stands.
std::string masked_run(std::string bytes);

/// Screen rows as a golden file holds them: each row ended by LF, masked as masked_run masks.
std::string screen_file(const std::vector<std::string>& rows);

}  // namespace tovik::testing
