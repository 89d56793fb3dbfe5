// SPDX-License-Identifier: MIT
#pragma once
// The global operators new and delete replaced: every allocation is a call of
// tovik::testing::replaced_allocate(size, alignment), which the including file defines, and
// every release a call of free. Include it in one file of a program (or of a preloaded library)
// only: a program has one set of these operators.

#include <cstddef>
#include <cstdlib>
#include <new>

#include <algorithm>

namespace tovik::testing {
/// The memory for size bytes at the alignment (0: the default), or a thrown std::bad_alloc.
void* replaced_allocate(std::size_t size, std::size_t alignment);

/// What the system gives for the allocation, as the C++ library's own operators would: memory
/// that free releases, or a thrown std::bad_alloc.
inline void* system_allocate(std::size_t size, std::size_t alignment) {
    size = std::max<std::size_t>(size, 1);
    void* memory = alignment <= alignof(std::max_align_t)
                       ? std::malloc(size)
                       : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}
}  // namespace tovik::testing

void* operator new(std::size_t size) { return tovik::testing::replaced_allocate(size, 0); }
void* operator new[](std::size_t size) { return tovik::testing::replaced_allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return tovik::testing::replaced_allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return tovik::testing::replaced_allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
