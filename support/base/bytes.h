#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace vantorel {

static_assert(std::endian::native == std::endian::little, "UTF-16 text is handed around as little-endian bytes");

using ByteView = std::span<const std::byte>;
using ByteSpan = std::span<std::byte>;

template <typename Char>
ByteView bytesOf(std::basic_string_view<Char> text) {
    return std::as_bytes(std::span(text));
}

inline ByteView bytesOf(const void* data, std::size_t size) {
    return {static_cast<const std::byte*>(data), size};
}

inline ByteSpan writableBytesOf(void* data, std::size_t size) {
    return {static_cast<std::byte*>(data), size};
}

inline std::string_view charsOf(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// `memcpy` that also takes an empty, null source.
inline void copyBytes(void* target, ByteView source) {
    if (!source.empty()) {
        std::memcpy(target, source.data(), source.size());
    }
}

/// Reads a value in the machine's own form from an address of any alignment.
template <typename Value>
Value loadUnaligned(const void* source) {
    static_assert(std::is_trivially_copyable_v<Value>);
    Value value;
    std::memcpy(&value, source, sizeof value);
    return value;
}

/// Writes a value in the machine's own form to an address of any alignment.
template <typename Value>
void storeUnaligned(void* target, const Value& value) {
    static_assert(std::is_trivially_copyable_v<Value>);
    std::memcpy(target, &value, sizeof value);
}

/// Values of 2, 4 and 8 bytes take the processor's one byte-swapping instruction; compilers do not find it in the
/// general loop.
template <typename Number>
constexpr Number reverseBytes(Number number) {
    if constexpr (sizeof number == 1) {
        return number;
    } else if constexpr (sizeof number == 2) {
        return std::bit_cast<Number>(__builtin_bswap16(std::bit_cast<std::uint16_t>(number)));
    } else if constexpr (sizeof number == 4) {
        return std::bit_cast<Number>(__builtin_bswap32(std::bit_cast<std::uint32_t>(number)));
    } else if constexpr (sizeof number == 8) {
        return std::bit_cast<Number>(__builtin_bswap64(std::bit_cast<std::uint64_t>(number)));
    } else {
        auto bytes = std::bit_cast<std::array<std::byte, sizeof number>>(number);
        std::reverse(bytes.begin(), bytes.end());
        return std::bit_cast<Number>(bytes);
    }
}

template <typename Number>
Number loadLittleEndian(const void* source) {
    return loadUnaligned<Number>(source);
}

template <typename Number>
Number loadBigEndian(const void* source) {
    return reverseBytes(loadUnaligned<Number>(source));
}

/// The width is always spelled out: `storeLittleEndian<std::uint16_t>(target, length)`.
template <typename Number>
void storeLittleEndian(void* target, std::type_identity_t<Number> number) {
    storeUnaligned(target, number);
}

template <typename Number>
void storeBigEndian(void* target, std::type_identity_t<Number> number) {
    storeUnaligned(target, reverseBytes(number));
}

} // namespace vantorel
