#pragma once

// UTF-8 and UTF-16 without a converter. Nothing here posts a diagnostic other than exhausted memory.

#include "support/base/bytes.h"
#include "support/base/memory.h"
#include "support/codepage/conversion_status.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel {

// The four conversions fail on malformed text and cut only between characters. `written` is the length of the whole
// text, also when it was cut.

/// These fill the whole target, which must not be empty; text that leaves no room for the terminator counts as cut.
ZoConvertResult wnUTF16ToUTF8(std::span<char> target, std::u16string_view source,
                              Utf16Order order = Utf16Order::Native);
ZoConvertResult wnUTF8ToUTF16(std::span<char16_t> target, std::string_view source,
                              Utf16Order order = Utf16Order::Native);

/// These keep room for the terminator. An empty target only measures.
ZoConvertResult wnUTF16ToUTF8ReqLen(std::span<char> target, std::u16string_view source,
                                    Utf16Order order = Utf16Order::Native);
ZoConvertResult wnUTF8ToUTF16ReqLen(std::span<char16_t> target, std::string_view source,
                                    Utf16Order order = Utf16Order::Native);

/// `wnUTF16ToUTF8` for little-endian bytes of any alignment. `written` is what the target holds and `consumed` counts
/// bytes.
ZoConvertResult utf16BytesToUtf8(std::span<char> target, ByteView source);

/// The same conversions with ICU's conventions: a length of -1 means terminated, `*length` receives the length of the
/// whole text, and both positions advance over what was written. They answer the start of the output, or null for bad
/// arguments or malformed text; text that ends inside a character gives `U_TRUNCATED_CHAR_FOUND` and its output.
char16_t* ConvUTF8ToUTF16(char16_t** target, std::int32_t capacity, std::int32_t* length, const char** source,
                          std::int32_t sourceLength, UErrorCode* error);
char* ConvUTF16ToUTF8(char** target, std::int32_t capacity, std::int32_t* length, const char16_t** source,
                      std::int32_t sourceLength, UErrorCode* error);

/// Copies code units of any alignment with their bytes exchanged. The target may be the source.
void wnUCS2Swap(void* target, const void* source, std::size_t units);

/// The elements before the terminator; 0 for null.
std::size_t wnUCS2Len(const char16_t* text);
std::size_t wnUnicodeLen(const char* text);

inline std::size_t wnAsciiLenOfUnicodeStr(std::string_view text) {
    return text.size();
}

/// A copy that ends in two zero bytes; null when memory is exhausted.
RamBlock<char> wnUnicodeDup(const char* text);

/// Copies the text without its terminator, and answers its length; 0 for a null target.
std::size_t wnUnicodeCopy(char* target, const char* text);

/// The encoded form of a code point packed into a number, with the first element lowest. The UTF-16 form is 0 beyond
/// U+10FFFF.
std::uint32_t UTF16CharFromUTF8Char(char32_t codePoint);
std::uint32_t UTF8CharFromUTF16Char(char32_t codePoint);

/// Writes one to four bytes, and answers the position behind them.
char* wnAppendUTF8(char* target, char32_t codePoint);

/// Upper-cases text in place. Malformed bytes stay, and so does a character whose upper case has another length.
void wnUTF8Upper(std::span<char> text);

} // namespace vantorel
