/*
 * Puts counting versions of malloc, calloc, realloc, aligned_alloc and posix_memalign in front of
 * glibc's. Each adds one to a shared counter and passes the request on, so a call counts even if
 * it then fails. allocationsSoFar reads the counter, and the cost of a piece of work is the
 * difference between two readings.
 */
#include "bench/allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

// glibc's own allocator under its internal names; the program's malloc is found first by every library.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {
std::atomic<std::uint64_t> allocations{0};

void count() {
    // Relaxed order is enough because the counter guards no other data; the addition is still
    // atomic, so threads lose no counts.
    allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(std::size_t size) {
    count();
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(std::size_t count_, std::size_t size) {
    count();
    return __libc_calloc(count_, size);
}

__attribute__((visibility("default"))) void* realloc(void* memory, std::size_t size) {
    count();
    return __libc_realloc(memory, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(std::size_t alignment, std::size_t size) {
    count();
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** memory, std::size_t alignment, std::size_t size) {
    count();
    *memory = __libc_memalign(alignment, size);
    // posix_memalign reports failure by its return value.
    return *memory ? 0 : ENOMEM;
}

} // extern "C"

namespace vantorel::bench {

std::uint64_t allocationsSoFar() {
    return allocations.load(std::memory_order_relaxed);
}

} // namespace vantorel::bench
