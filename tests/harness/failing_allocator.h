#pragma once

// Makes one allocation of a library fail, to show how the library copes. A program that uses it compiles
// failing_allocator.cpp into itself, which replaces the global operator new and delete and, under the address
// sanitizer, malloc, calloc and realloc; only such a program may include this header.

#include <cstddef>
#include <string>

namespace vantorel::test {

/// Counts the allocations that a library makes while a window is open, and fails the one with a given number.
/// Counted are: every operator new of any thread, because only our C++ code calls it inside the window (the driver
/// manager is written in C); under the address sanitizer, each malloc, calloc and realloc called from the library's own
/// code; and ICU's allocations. One window at a time, opened and closed on one thread.
class FailingAllocator {
public:
    /// Watches the library loaded from `file`, which must be loaded already. Installs the ICU hooks.
    static void watch(const std::string& file);

    /// Opens a window in which the allocation with number `failing` (counting from 1) fails; 0 fails none.
    static void open(std::size_t failing);
    /// Closes the window; answers whether the failing allocation was reached.
    static bool close();

    /// The allocations that the last window counted.
    static std::size_t counted();
};

/// Opens a window for a scope.
class [[nodiscard]] AllocationWindow {
public:
    explicit AllocationWindow(std::size_t failing) { FailingAllocator::open(failing); }
    ~AllocationWindow() { close(); }
    AllocationWindow(const AllocationWindow&) = delete;
    AllocationWindow& operator=(const AllocationWindow&) = delete;

    /// Whether the failing allocation was reached; the first call closes the window.
    bool close() {
        if (open_) {
            open_ = false;
            hit_ = FailingAllocator::close();
        }
        return hit_;
    }

private:
    bool open_ = true;
    bool hit_ = false;
};

} // namespace vantorel::test
