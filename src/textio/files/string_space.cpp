// SPDX-License-Identifier: MIT
#include "textio/files/string_space.h"

#include "errors/own_reasons.h"
#include "errors/run_error.h"

namespace tovik::textio {

bool string_space::take(std::size_t bytes) {
    // Subtracting cannot wrap, as in_use_ never exceeds capacity. With 93 entries of 640 bytes,
    // 480 remain and another is refused.
    if (bytes > capacity - in_use_) return false;
    in_use_ += bytes;
    return true;
}

void string_space::give_back(std::size_t bytes) { in_use_ = bytes > in_use_ ? 0 : in_use_ - bytes; }

void string_space::check_join(std::size_t so_far, std::size_t joined) const {
    std::size_t free = capacity - in_use_;
    // The first test keeps free - so_far from wrapping. Nothing is reserved here.
    if (so_far > free || joined > free - so_far) raise_error(error::out_of_string_space, own_reason::line_too_long);
}

}  // namespace tovik::textio
