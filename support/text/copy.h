#pragma once

// Copies into buffers of a fixed size. Each copies what fits in front of a terminator, writes that terminator and
// answers the number of elements before it; an empty target stays untouched. To widen is to turn a byte into the
// unit of the same value, to narrow is to keep a unit's low byte: no code page is applied.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

/// The units in front of the terminator.
constexpr std::size_t strLen(const char16_t* text) {
    return std::char_traits<char16_t>::length(text);
}

std::size_t strCopy(std::span<char> target, std::string_view text);

/// A cut never leaves the first half of a surrogate pair.
std::size_t strCopy(std::span<char16_t> target, std::u16string_view text);

/// Widens.
std::size_t strCopy(std::span<char16_t> target, std::string_view text);

/// Narrows.
std::size_t strCopy(std::span<char> target, std::u16string_view text);

/// As `strCopy`, with the two bytes of each unit exchanged.
std::size_t strCopyUTF16Swap(std::span<char16_t> target, std::u16string_view text);
std::size_t strCopyUTF16Swap(std::span<char16_t> target, std::string_view text);

/// Appends to the terminated text in the target and answers the whole length.
std::size_t strCat(std::span<char> target, std::string_view text);

/// The same conversions into standard strings, for ASCII and ISO 8859-1 text.
std::u16string widenBytes(std::string_view text);
std::string narrowUnits(std::u16string_view text);

} // namespace vantorel
