#pragma once

// One-call conversions with converters that the caller holds, in any state. They post nothing, allocate nothing, never
// write outside the target, never change the source, and cut only between characters.

#include "support/codepage/conversion_status.h"
#include "support/codepage/icu_converter.h"

#include <span>
#include <string_view>

namespace vantorel {

enum class ConversionForm : bool {
    /// Uses the whole target, which must not be empty, and adds a terminator when there is room left. `written` is
    /// what the target holds, and the source can be continued at `consumed`.
    Stream,
    /// Keeps room for the terminator. `written` is the length of the whole text, also when it was cut.
    Counting,
};

ZoConvertResult wnAnsiToUTF8(std::span<char> target, std::string_view source, IcuConverter& from, IcuConverter& utf8,
                             ConversionForm form);
ZoConvertResult wnUTF8ToAnsi(std::span<char> target, std::string_view source, IcuConverter& to, IcuConverter& utf8,
                             ConversionForm form);

/// The stream form's terminator has at least two bytes, as far as there is room.
ZoConvertResult wnCpgToCpg(std::span<char> target, std::string_view source, IcuConverter& from, IcuConverter& to,
                           ConversionForm form);

/// The stream form for secrets: it leaves no copy of the text behind.
ZoConvertResult wnCpgToCpg2(std::span<char> target, std::string_view source, IcuConverter& from, IcuConverter& to);

ZoConvertResult wnUCS2ToAnsi(std::span<char> target, std::u16string_view source, IcuConverter& to, ConversionForm form,
                             Utf16Order order = Utf16Order::Native);
ZoConvertResult wnAnsiToUCS2(std::span<char16_t> target, std::string_view source, IcuConverter& from,
                             ConversionForm form, Utf16Order order = Utf16Order::Native);

} // namespace vantorel
