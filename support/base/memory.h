#pragma once

#include "support/base/status.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vantorel {

/// Marks the calling thread's current error list as out of memory, without allocating. Defined with the error list.
void ramAddMemoryError() noexcept;

/// Reports exhausted memory as the outcome of an operation.
inline Status failOutOfMemory() noexcept {
    ramAddMemoryError();
    return Status::Failed;
}

// Every function below that allocates has called ramAddMemoryError when it answers null or fails.

/// An uninitialised block; a size of 0 gives a usable block too.
[[nodiscard]] void* ramAllocC(std::size_t size) noexcept;

void ramFreeC(void* block) noexcept;

/// Resizes a block and keeps its contents. After a failure the old block is still valid.
[[nodiscard]] void* ramResize(void* block, std::size_t size) noexcept;

/// Resizes a block, keeps its first four bytes and clears the others. A failure leaves the block as it was.
Status ramResizeZ(void*& block, std::size_t size) noexcept;

/// Always 0: the sizes of blocks are not tracked.
constexpr std::size_t ramSize(const void* /*block*/) {
    return 0;
}

/// Clears memory that held a secret. Unlike `memset` it is not optimised away before a `free`.
void ramWipe(void* block, std::size_t size) noexcept;

struct RamDeleter {
    void operator()(void* block) const noexcept { ramFreeC(block); }
};

/// Owns a block from `ramAllocC` that holds plain elements.
template <typename Element>
using RamBlock = std::unique_ptr<Element[], RamDeleter>;

/// A block of `count` uninitialised elements.
template <typename Element>
[[nodiscard]] RamBlock<Element> ramAllocBlock(std::size_t count) noexcept {
    static_assert(std::is_trivially_copyable_v<Element>);
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(Element)) {
        ramAddMemoryError();
        return nullptr;
    }
    return RamBlock<Element>(static_cast<Element*>(ramAllocC(count * sizeof(Element))));
}

/// `std::make_unique` that answers null when there is no memory for the object.
template <typename Object, typename... Arguments>
[[nodiscard]] std::unique_ptr<Object> ramMake(Arguments&&... arguments) {
    std::unique_ptr<Object> object(new (std::nothrow) Object(std::forward<Arguments>(arguments)...));
    if (!object) {
        ramAddMemoryError();
    }
    return object;
}

/// Makes room for `needed` more bytes behind the `used` ones in a buffer of `size` bytes, which may start out null
/// and 0. It grows in steps of 512 bytes. A failure changes nothing.
Status butxpand(RamBlock<std::byte>& buffer, std::size_t& size, std::size_t used, std::size_t needed) noexcept;

/// A terminated copy with each byte widened to the unit of the same value.
[[nodiscard]] RamBlock<char16_t> ramAllocStrW(std::string_view text) noexcept;

/// A terminated copy with each unit narrowed to its low byte.
[[nodiscard]] RamBlock<char> ramAllocStr(std::u16string_view text) noexcept;

} // namespace vantorel
