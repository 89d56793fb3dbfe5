// SPDX-License-Identifier: MIT
// A library preloaded into the program by the end-to-end runs that make one allocation fail. It
// replaces the program's operator new: with TOVIK_FAILING_ALLOCATION=N set, the Nth allocation
// of the process (counted from 1, on every thread) throws std::bad_alloc; with
// TOVIK_ALLOCATION_COUNTS=PATH set, it writes to PATH, as each thread starts, the number of
// allocations made before the first thread was started and before the last one, so that a test
// can find the allocations of the workers' start.

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "replaced_operators.h"

namespace {

std::atomic<unsigned long> allocations{0};
std::atomic<unsigned long> before_first_thread{0};
std::atomic<unsigned long> before_last_thread{0};

unsigned long failing_allocation() {
    static const unsigned long failing = [] {
        const char* given = std::getenv("TOVIK_FAILING_ALLOCATION");
        return given != nullptr ? std::strtoul(given, nullptr, 10) : 0UL;
    }();
    return failing;
}

void* allocate(std::size_t size, std::size_t alignment) {
    const unsigned long number = allocations.fetch_add(1) + 1;
    if (number == failing_allocation()) throw std::bad_alloc();
    return tovik::testing::system_allocate(size, alignment);
}

void write_counts() {
    const char* path = std::getenv("TOVIK_ALLOCATION_COUNTS");
    if (path == nullptr) return;
    if (std::FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%lu %lu\n", before_first_thread.load(), before_last_thread.load());
        std::fclose(file);
    }
}

}  // namespace

void* tovik::testing::replaced_allocate(std::size_t size, std::size_t alignment) { return allocate(size, alignment); }

extern "C" {

// Notes the allocations made before each thread starts, then starts it with the C library's call.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    using create_call = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto create = reinterpret_cast<create_call>(dlsym(RTLD_NEXT, "pthread_create"));
    const unsigned long made = allocations.load();
    unsigned long none = 0;
    before_first_thread.compare_exchange_strong(none, made);
    before_last_thread = made;
    write_counts();
    return create(thread, attributes, start, argument);
}
}
