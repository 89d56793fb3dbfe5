// SPDX-License-Identifier: MIT
#pragma once
// Plain calls beside the seam: advice the system may ignore, and facts of the process that never
// fail and that no test needs to plan.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovik::platform {

/// Asks the system to back the memory, which starts and ends on a 2 MiB boundary, with large pages
/// where it can, so that its first use costs a few page faults rather than hundreds; may do nothing.
void advise_large_pages(std::span<std::byte> memory);

/// A 16-bit value derived from the address at which the program was loaded.
std::uint16_t load_segment();

/// Whether the processor runs NEON instructions: on 32-bit ARM as the system's hardware
/// capabilities say; always on 64-bit ARM; never elsewhere.
bool processor_has_neon();

}  // namespace tovik::platform
