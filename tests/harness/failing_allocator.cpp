/*
 * Counts allocations while a window is open and makes the one with a chosen number fail. The
 * global operator new, ICU's memory functions and, under the address sanitizer, malloc, calloc and
 * realloc all lead to one counter in failsNow. The replaced malloc family counts only calls whose
 * return address lies in the watched library's code, whereas operator new counts whoever calls it.
 * `watch` comes first, as it finds that code and hooks ICU; then `open` and `close` enclose the
 * code under test. The state is global, so threads share one window and one count.
 */
#include "tests/harness/failing_allocator.h"

#include <unicode/uclean.h>

#include <link.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>

// Under the address sanitizer malloc, calloc and realloc are replaced too; elsewhere only operator new is.
#if defined(__SANITIZE_ADDRESS__)
#define VANTOREL_REPLACES_MALLOC 1
#endif

#ifdef VANTOREL_REPLACES_MALLOC
extern "C" void __sanitizer_print_stack_trace();

// The sanitizer's own entry points, under the names that stay reachable once malloc is replaced.
extern "C" void* __interceptor_malloc(std::size_t size);
extern "C" void* __interceptor_calloc(std::size_t count, std::size_t size);
extern "C" void* __interceptor_realloc(void* block, std::size_t size);
#endif

namespace vantorel::test {
namespace {

// The replaced malloc runs before the sanitizer has set itself up, when no instrumented code may run yet, so what it
// reads is plain memory read with atomic built-ins, by functions that the sanitizers leave alone.
#define UNINSTRUMENTED [[gnu::no_sanitize_address, gnu::no_sanitize_undefined]]

// These variables start from constants, so they hold valid values even when malloc runs before any
// constructor.
bool windowOpen = false;
std::size_t allocations = 0;
// Numbers start at 1, so 0 matches no allocation and a window opened with it only counts.
std::size_t failingAllocation = 0;
bool failureReached = false;
// The range excludes its end. Until `watch` sets it, both bounds are 0 and no address lies inside.
std::uintptr_t libraryStart = 0;
std::uintptr_t libraryEnd = 0;
std::size_t showFailing = 0;

#ifdef VANTOREL_REPLACES_MALLOC
// Goes past the malloc defined below, so that a block asked for here is not put to its check as
// well.
void* systemAllocate(std::size_t size) {
    return __interceptor_malloc(size);
}
void* systemResize(void* block, std::size_t size) {
    return __interceptor_realloc(block, size);
}
UNINSTRUMENTED void showStack() {
    __sanitizer_print_stack_trace();
}
#else
void* systemAllocate(std::size_t size) {
    return std::malloc(size);
}
void* systemResize(void* block, std::size_t size) {
    return std::realloc(block, size);
}
void showStack() {}
#endif

template <typename Value>
UNINSTRUMENTED Value loaded(const Value& value) {
    return __atomic_load_n(&value, __ATOMIC_RELAXED);
}

// May be instrumented, unlike `loaded`, because only watch, open and close call it and no
// allocation passes through it.
template <typename Value>
void store(Value& value, Value with) {
    __atomic_store_n(&value, with, __ATOMIC_SEQ_CST);
}

/// Counts an allocation of ours; true when it is the one to fail.
UNINSTRUMENTED bool failsNow() {
    if (!loaded(windowOpen)) {
        return false;
    }
    // Adding and reading in one step gives each allocation its own number, even across threads.
    // After open(3) the first two succeed, the third fails and the fourth succeeds again, so code
    // that handles the failure can allocate.
    const std::size_t number = __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
    if (number != loaded(failingAllocation)) {
        return false;
    }
    __atomic_store_n(&failureReached, true, __ATOMIC_RELAXED);
    // VANTOREL_SHOW_FAILING=N shows where allocation N fails, for the reader of a failed run.
    if (loaded(showFailing) == number) {
        // The count has already passed the failing number, so allocations made while printing
        // cannot fail in turn.
        showStack();
    }
    return true;
}

#ifdef VANTOREL_REPLACES_MALLOC
UNINSTRUMENTED bool failsFromLibrary(const void* returnAddress) {
    if (!loaded(windowOpen)) {
        return false;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(returnAddress);
    // The address is compared before failsNow is called, because that call counts; in the other
    // order foreign callers would use up numbers. With a range from 0x1000 to 0x2000, a return
    // address of 0x1FFF counts and 0x2000 does not.
    return address >= loaded(libraryStart) && address < loaded(libraryEnd) && failsNow();
}
#endif

void* allocateOrNull(std::size_t size) {
    // malloc may answer a size of 0 with null, which would look like a failure, so one byte is
    // asked for.
    return failsNow() ? nullptr : systemAllocate(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (failsNow()) {
        return nullptr;
    }
    void* block = nullptr;
    const auto bytes = static_cast<std::size_t>(alignment);
    // posix_memalign accepts only powers of two that are multiples of a pointer's size, so a
    // smaller alignment is raised: 4 becomes 8 where pointers have 8 bytes. It reports failure by
    // its result, not through `block`.
    return posix_memalign(&block, bytes < sizeof(void*) ? sizeof(void*) : bytes, size == 0 ? 1 : size) == 0 ? block
                                                                                                            : nullptr;
}

// A forced failure and a real shortage both arrive as null and throw the same exception.
void* allocateOrThrow(std::size_t size) {
    void* const block = allocateOrNull(size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    void* const block = allocateAligned(size, alignment);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

// ICU's allocations are made inside ICU on behalf of the library, so they all count inside the window.
void* U_CALLCONV icuAllocate(const void* /*context*/, std::size_t size) {
    return failsNow() ? nullptr : systemAllocate(size == 0 ? 1 : size);
}

void* U_CALLCONV icuResize(const void* /*context*/, void* block, std::size_t size) {
    // As with realloc, a failure leaves the old block valid and still owned by ICU.
    return failsNow() ? nullptr : systemResize(block, size);
}

void U_CALLCONV icuFree(const void* /*context*/, void* block) {
    std::free(block);
}

// The bounds start reversed so that the first segment sets both through min and max. An `end`
// still at 0 means that nothing was found.
struct LibraryRange {
    std::filesystem::path file;
    std::uintptr_t start = UINTPTR_MAX;
    std::uintptr_t end = 0;
};

// Called by dl_iterate_phdr for each loaded object; 0 goes on to the next and 1 ends the search.
int findLibrary(dl_phdr_info* info, std::size_t /*size*/, void* data) {
    auto& range = *static_cast<LibraryRange*>(data);
    std::error_code error;
    // The main program is listed with an empty name. Files are compared by identity, so a link or
    // a relative path matches too, and the error code turns a name without a file into a mismatch
    // instead of an exception.
    if (info->dlpi_name == nullptr || *info->dlpi_name == '\0' ||
        !std::filesystem::equivalent(info->dlpi_name, range.file, error)) {
        return 0;
    }
    for (int index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        // Return addresses point into code, so only executable segments count. For an object
        // loaded at 0x7000, a segment at 0x1000 of 0x500 bytes gives the range 0x8000 to 0x8500.
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            range.start = std::min<std::uintptr_t>(range.start, info->dlpi_addr + segment.p_vaddr);
            range.end = std::max<std::uintptr_t>(range.end, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
        }
    }
    return 1;
}

} // namespace

void FailingAllocator::watch(const std::string& file) {
    LibraryRange range{.file = file};
    dl_iterate_phdr(findLibrary, &range);
    // Going on with an empty range would leave the library's malloc calls uncounted without a sign
    // of it, so this throws.
    if (range.end == 0) {
        throw std::runtime_error(file + " is not loaded");
    }
    if (const char* const shown = std::getenv("VANTOREL_SHOW_FAILING")) {
        // Text that is not a number gives 0, which shows nothing.
        store(showFailing, static_cast<std::size_t>(std::strtoull(shown, nullptr, 10)));
    }
    store(libraryStart, range.start);
    store(libraryEnd, range.end);
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, icuAllocate, icuResize, icuFree, &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU keeps its allocator: ") + u_errorName(status));
    }
}

void FailingAllocator::open(std::size_t failing) {
    store(allocations, std::size_t{0});
    store(failingAllocation, failing);
    store(failureReached, false);
    // Opened last: any earlier, an allocation could be counted and then lost to the resets above.
    store(windowOpen, true);
}

// False means that the window saw fewer allocations than the failing number. For code that makes
// five, open(5) leads to true and open(6) to false, so a caller can raise the number until it gets
// false.
bool FailingAllocator::close() {
    store(windowOpen, false);
    return loaded(failureReached);
}

// The count outlasts `close` and is reset by the next `open`.
std::size_t FailingAllocator::counted() {
    return loaded(allocations);
}

} // namespace vantorel::test

using vantorel::test::allocateAligned;
using vantorel::test::allocateAlignedOrThrow;
using vantorel::test::allocateOrNull;
using vantorel::test::allocateOrThrow;

#ifdef VANTOREL_REPLACES_MALLOC
using vantorel::test::failsFromLibrary;

extern "C" UNINSTRUMENTED void* malloc(std::size_t size) {
    // The return address has to be taken in this function itself; in a helper it would name this
    // function instead of the caller.
    if (failsFromLibrary(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_malloc(size);
}

extern "C" UNINSTRUMENTED void* calloc(std::size_t count, std::size_t size) {
    if (failsFromLibrary(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_calloc(count, size);
}

extern "C" UNINSTRUMENTED void* realloc(void* block, std::size_t size) {
    // Refused before the block is touched, so the caller keeps it with its contents, as after a
    // real failure.
    if (failsFromLibrary(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return __interceptor_realloc(block, size);
}
#endif

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
// The nothrow forms are noexcept and answer null, so they use the helpers that do not throw.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return allocateOrNull(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t& /*tag*/) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& /*tag*/) noexcept {
    return allocateAligned(size, alignment);
}

// Every form of delete ends in free, which takes blocks from malloc and posix_memalign alike and
// ignores null; size and alignment are not needed.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t /*size*/) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t /*size*/) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t& /*tag*/) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t& /*tag*/) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t /*alignment*/) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t /*alignment*/) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t /*alignment*/, const std::nothrow_t& /*tag*/) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t /*alignment*/, const std::nothrow_t& /*tag*/) noexcept {
    std::free(block);
}
