#pragma once

#include "support/base/bytes.h"
#include "support/base/memory.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vantorel {

/// An allocator whose blocks are zeroed before they are given back, so that key material and passwords do not stay
/// behind in freed memory, also when a container grows.
template <typename Element>
struct WipingAllocator {
    using value_type = Element;

    WipingAllocator() = default;
    template <typename Other>
    WipingAllocator(const WipingAllocator<Other>&) noexcept {}

    Element* allocate(std::size_t count) { return std::allocator<Element>().allocate(count); }
    void deallocate(Element* block, std::size_t count) noexcept {
        ramWipe(block, count * sizeof(Element));
        std::allocator<Element>().deallocate(block, count);
    }

    template <typename Other>
    bool operator==(const WipingAllocator<Other>&) const noexcept {
        return true;
    }
};

/// The byte buffer of the logon's password and session-key steps: owned bytes that are zeroed when released.
using SecretBytes = std::vector<std::byte, WipingAllocator<std::byte>>;

/// Text that holds a secret, such as a hexadecimal password proof; zeroed when released.
using SecretText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

} // namespace vantorel
