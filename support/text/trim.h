#pragma once

#include "support/text/stepping.h"

#include <cstddef>
#include <string_view>

namespace vantorel {

/// The length without the white space at the end.
[[nodiscard]] std::size_t strRightTrim(std::string_view text, zoCPType type = zoCPType::Locale);
[[nodiscard]] std::size_t strRightTrim(std::u16string_view text, zoCPType = {});
[[nodiscard]] std::size_t strRightTrimUTF16Swap(std::u16string_view swappedText);

/// The length without the blanks at the end.
[[nodiscard]] std::size_t strRightTrimBlanks(std::string_view text);

/// These move the terminator of a text to that length, and answer it.
std::size_t strRightTrimInPlace(char* text, zoCPType type = zoCPType::Locale);
std::size_t strRightTrimInPlace(char16_t* text);
std::size_t strRightTrimBlanksInPlace(char* text);

} // namespace vantorel
