#pragma once

// Routines over raw memory and C strings. Unlike the C library's, those with a count accept null with a count of 0.

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantorel {

/// The ranges may overlap. So may those of the other copies, which are the same routine.
inline void BUTMEMCP(void* target, const void* source, std::size_t count) {
    if (count != 0) {
        std::memmove(target, source, count);
    }
}

inline constexpr auto& BUTMMCPD = BUTMEMCP;
inline constexpr auto& memCopyAligned = BUTMEMCP;
inline constexpr auto& memCopyHuge = BUTMEMCP;
inline constexpr auto& fastMemCopy = BUTMEMCP;

/// -1, 0 or 1, by unsigned bytes.
inline int BUTMMCMP(const void* first, const void* second, std::size_t count) {
    return count == 0 ? 0 : std::clamp(std::memcmp(first, second, count), -1, 1);
}

inline constexpr auto& memCompareHuge = BUTMMCMP;

inline bool memEqual(const void* first, const void* second, std::size_t count) {
    return BUTMMCMP(first, second, count) == 0;
}

/// Whether each byte of the text is the one that the upper or the lower form has in its place.
inline bool memEqualCi(const char* text, const char* upper, const char* lower, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        if (text[index] != upper[index] && text[index] != lower[index]) {
            return false;
        }
    }
    return true;
}

/// Exchanges the contents of two ranges.
inline void BUTMMSWP(void* first, void* second, std::size_t count) {
    auto* firstBytes = static_cast<std::byte*>(first);
    std::swap_ranges(firstBytes, firstBytes + count, static_cast<std::byte*>(second));
}

/// Exchanges two elements of an array.
inline void butswap(void* array, std::size_t first, std::size_t second, std::size_t elementSize) {
    auto* bytes = static_cast<std::byte*>(array);
    BUTMMSWP(bytes + first * elementSize, bytes + second * elementSize, elementSize);
}

inline void BUTU8FIL(void* target, std::uint8_t value, std::size_t count) {
    std::fill_n(static_cast<std::uint8_t*>(target), count, value);
}

inline constexpr auto& memFillHuge = BUTU8FIL;

/// Not for secrets: see `ramWipe`.
inline void memZero(void* target, std::size_t count) {
    BUTU8FIL(target, 0, count);
}

inline void memZero4Byte(void* target, std::size_t words) {
    memZero(target, words * sizeof(std::uint32_t));
}

inline std::size_t BUTSTLEN(const char* text) {
    return std::strlen(text);
}

/// -1, 0 or 1.
inline int BUTSTCMP(const char* first, const char* second) {
    return std::clamp(std::strcmp(first, second), -1, 1);
}

/// These two answer the place of the new terminator. The target must have room.
inline char* BUTSTCPY(char* target, const char* source) {
    return stpcpy(target, source);
}

inline char* BUTSTCAT(char* target, const char* source) {
    return stpcpy(target + std::strlen(target), source);
}

/// Whether it is a power of two from 2 to 4096.
constexpr bool verifyByteBoundary(std::size_t boundary) {
    constexpr std::size_t largestBoundary = 4096;
    return boundary >= 2 && boundary <= largestBoundary && std::has_single_bit(boundary);
}

/// The next multiple of the boundary, which is a power of two.
template <std::unsigned_integral Number>
[[nodiscard]] constexpr Number alignOnByteBoundary(Number value, std::size_t boundary) {
    const auto lowBits = static_cast<Number>(boundary - 1);
    return static_cast<Number>((value + lowBits) & ~lowBits);
}

[[nodiscard]] inline std::byte* alignOnByteBoundary(std::byte* address, std::size_t boundary) {
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    return address + (alignOnByteBoundary(value, boundary) - value);
}

} // namespace vantorel
