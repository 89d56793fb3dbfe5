// SPDX-License-Identifier: MIT
// Views of regular files: the file's pages mapped for reading into address space reserved for
// them. A file cut short while it is viewed leaves pages of a view past its end, whose touch the
// system answers with SIGBUS; the handler here puts a page of zeros in place of such a page, counts
// it and lets the touch go on, so that the run never ends there. Zeros are bytes that the line
// rules drop, and the reads that see the count move read the file again.

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/posix_system.h"

namespace tovik::platform {
namespace {

// The spaces reserved for views, where the handler may put its pages of zeros; a free entry has
// begin 0. Set and read without a lock, as the handler reads them.
struct reserved_space {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
};
constexpr std::size_t most_spaces = 8;
std::array<reserved_space, most_spaces> spaces;
std::atomic<std::uint64_t> faults{0};
std::atomic<std::size_t> spaces_in_use{0};
// What SIGBUS did before the first space was reserved; put back once the last is released.
struct sigaction earlier_action {};

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

bool in_a_space(std::uintptr_t address) {
    for (const reserved_space& each : spaces) {
        std::uintptr_t begin = each.begin.load(std::memory_order_acquire);
        if (begin != 0 && address >= begin && address < each.end.load(std::memory_order_acquire)) return true;
    }
    return false;
}

// A touch past a viewed file's end: a page of zeros in place of the page touched, which the
// touch then reads. Any other SIGBUS is the program's own fault: SIGBUS does what it did before,
// and the touch, done again, meets it.
void view_fault(int number, siginfo_t* information, void*) {
    int kept_errno = errno;
    auto address = reinterpret_cast<std::uintptr_t>(information->si_addr);
    if (information->si_code > 0 && in_a_space(address)) {
        char* page = static_cast<char*>(information->si_addr) - address % page_size();
        void* zeros = ::mmap(page, page_size(), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            faults.fetch_add(1, std::memory_order_acq_rel);
            errno = kept_errno;
            return;
        }
    }
    ::sigaction(number, &earlier_action, nullptr);
    if (information->si_code <= 0) ::raise(number);
    errno = kept_errno;
}

}  // namespace

view_space_result posix_system::reserve_views(std::size_t bytes) {
    std::size_t size = (bytes + page_size() - 1) / page_size() * page_size();
    void* space = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (space == MAP_FAILED) return {{}, failure_of_errno(errno)};
    auto begin = reinterpret_cast<std::uintptr_t>(space);
    for (reserved_space& each : spaces) {
        std::uintptr_t free = 0;
        if (!each.begin.compare_exchange_strong(free, begin)) continue;
        each.end.store(begin + size, std::memory_order_release);
        if (spaces_in_use.fetch_add(1) == 0) {
            struct sigaction action {};
            action.sa_sigaction = view_fault;
            action.sa_flags = SA_SIGINFO | SA_NODEFER;
            ::sigemptyset(&action.sa_mask);
            ::sigaction(SIGBUS, &action, &earlier_action);
        }
        return {std::span(static_cast<std::byte*>(space), size), failure::none};
    }
    ::munmap(space, size);
    return {{}, failure::refused};
}

void posix_system::release_views(std::span<std::byte> space) {
    if (space.empty()) return;
    auto begin = reinterpret_cast<std::uintptr_t>(space.data());
    ::munmap(space.data(), space.size());
    for (reserved_space& each : spaces) {
        if (each.begin.load(std::memory_order_acquire) != begin) continue;
        each.end.store(0, std::memory_order_release);
        each.begin.store(0, std::memory_order_release);
        if (spaces_in_use.fetch_sub(1) == 1) ::sigaction(SIGBUS, &earlier_action, nullptr);
        return;
    }
}

failure posix_system::view_file(handle h, std::uint64_t offset, std::span<std::byte> place) {
    void* shown =
        ::mmap(place.data(), place.size(), PROT_READ, MAP_SHARED | MAP_FIXED, h.descriptor, static_cast<off_t>(offset));
    if (shown != MAP_FAILED) return failure::none;
    failure failed = failure_of_errno(errno);
    // The place is left reserved, without access, as before.
    static_cast<void>(
        ::mmap(place.data(), place.size(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0));
    return failed;
}

void posix_system::drop_view_pages(std::span<std::byte> part) {
    // Only advice as to memory: the view shows the same bytes either way.
    if (!part.empty()) ::madvise(part.data(), part.size(), MADV_DONTNEED);
}

std::uint64_t posix_system::view_faults() { return faults.load(std::memory_order_acquire); }

std::size_t posix_system::view_granularity() { return page_size(); }

void posix_system::take_view_faults_in_this_thread() {
    sigset_t fault;
    ::sigemptyset(&fault);
    ::sigaddset(&fault, SIGBUS);
    ::pthread_sigmask(SIG_UNBLOCK, &fault, nullptr);
}

}  // namespace tovik::platform
