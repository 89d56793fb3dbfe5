// SPDX-License-Identifier: MIT
#pragma once
#include <cstddef>

namespace tovik::textio {

/// The longest text the run can hold; a longer one is an illegal function call.
inline constexpr std::size_t longest_text = 32767;

/// The one store of the run's texts and open files' entries. Its size bounds how long a caller-log
/// line can be: a growing line needs room for the text so far and the joined text at once.
class string_space {
public:
    static constexpr std::size_t capacity = 60000;

    /// Takes room for something the run keeps; false when it does not fit.
    bool take(std::size_t bytes);
    void give_back(std::size_t bytes);
    std::size_t in_use() const { return in_use_; }
    /// Raises out_of_string_space unless a text of so_far bytes and its join of joined bytes fit together.
    void check_join(std::size_t so_far, std::size_t joined) const;

private:
    std::size_t in_use_ = 0;
};

}  // namespace tovik::textio
