#pragma once

// Walking text by characters. No function reads outside its view, and malformed text never makes a character swallow
// what follows it. The UTF-16 overloads take a class too and ignore it, so that one template serves both widths.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantorel {

/// The code-page class of 8-bit text. It is only a tag: nothing checks that the bytes agree with it.
enum class zoCPType : std::int32_t {
    Locale = 1,     ///< the encoding of the process's locale, stepped as one- and two-byte characters
    Utf16 = 2,      ///< UTF-16 units kept in a byte buffer; stepped as `Locale`
    Utf8 = 3,       ///< a lead byte and those of its continuation bytes that really follow
    SingleByte = 4, ///< stepped as `Locale`, but a search with both cases of its pattern may start at any byte
};

/// What a search answers that finds nothing.
inline constexpr std::size_t notFound = std::string_view::npos;

constexpr bool isLeadSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool isTrailSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

inline constexpr char32_t firstSupplementaryCodePoint = 0x10000;

constexpr char32_t combineSurrogates(char16_t lead, char16_t trail) {
    return firstSupplementaryCodePoint + ((lead - 0xD800U) << 10) + (trail - 0xDC00U);
}

constexpr char16_t leadSurrogateOf(char32_t codePoint) {
    return static_cast<char16_t>(0xD7C0 + (codePoint >> 10));
}

constexpr char16_t trailSurrogateOf(char32_t codePoint) {
    return static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
}

constexpr bool isAsciiByte(char byte) {
    return static_cast<unsigned char>(byte) < 0x80;
}

constexpr bool isUtf8Continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

/// The size that the first byte of a UTF-8 character announces.
constexpr std::size_t utf8SizeByLeadByte(char lead) {
    const auto value = static_cast<unsigned char>(lead);
    return value < 0xC0 ? 1 : value < 0xE0 ? 2 : value < 0xF0 ? 3 : 4;
}

/// Whether a two-byte character of the locale starts at the index.
bool zoIsLeadByte(std::string_view text, std::size_t index = 0);

/// Whether the byte at the index is the second of a two-byte character of the locale.
bool zoIs2ndByte(std::string_view text, std::size_t index);

/// Whether the text has this byte at the index, other than as the second byte of a character.
bool zoStrSBCSChar(std::string_view text, std::size_t index, char byte);

/// The position behind the character at the index, which is below the size.
inline std::size_t zoCharNext(std::string_view text, std::size_t index, zoCPType type = zoCPType::Locale) {
    if (isAsciiByte(text[index])) {
        return index + 1;
    }
    if (type != zoCPType::Utf8) {
        return index + (zoIsLeadByte(text, index) ? 2 : 1);
    }
    const std::size_t announcedEnd = index + utf8SizeByLeadByte(text[index]);
    do {
        ++index;
    } while (index < announcedEnd && index < text.size() && isUtf8Continuation(text[index]));
    return index;
}

constexpr std::size_t zoCharNext(std::u16string_view text, std::size_t index, zoCPType = {}) {
    const bool isPair = isLeadSurrogate(text[index]) && index + 1 < text.size() && isTrailSurrogate(text[index + 1]);
    return index + (isPair ? 2 : 1);
}

/// The elements of the first character; 0 for an empty text.
inline std::size_t zoCharSize(std::string_view text, zoCPType type = zoCPType::Locale) {
    return text.empty() ? 0 : zoCharNext(text, 0, type);
}

constexpr std::size_t zoCharSize(std::u16string_view text, zoCPType = {}) {
    return text.empty() ? 0 : zoCharNext(text, 0);
}

/// The start of the character before the index, which is at most the size; 0 at the start. Locale text is walked
/// from its start for this.
std::size_t zoCharPrev(std::string_view text, std::size_t index, zoCPType type = zoCPType::Locale);

constexpr std::size_t zoCharPrev(std::u16string_view text, std::size_t index, zoCPType = {}) {
    if (index >= 2 && isTrailSurrogate(text[index - 1]) && isLeadSurrogate(text[index - 2])) {
        return index - 2;
    }
    return index == 0 ? 0 : index - 1;
}

/// The start of the last character; 0 for an empty text.
inline std::size_t zoCharLast(std::string_view text, zoCPType type = zoCPType::Locale) {
    return zoCharPrev(text, text.size(), type);
}

constexpr std::size_t zoCharLast(std::u16string_view text, zoCPType = {}) {
    return zoCharPrev(text, text.size());
}

/// The length without a last character that the end of the text cuts short. Locale text counts as whole.
std::size_t zoWholeLength(std::string_view text, zoCPType type);

constexpr std::size_t zoWholeLength(std::u16string_view text, zoCPType = {}) {
    return !text.empty() && isLeadSurrogate(text.back()) ? text.size() - 1 : text.size();
}

/// The character at the index, which is below the size. A lone surrogate stands for itself.
constexpr char32_t zoCodePointAt(std::u16string_view text, std::size_t index) {
    return zoCharNext(text, index) == index + 2 ? combineSurrogates(text[index], text[index + 1]) : text[index];
}

/// Whether two texts start with the same character.
bool zoCharEqual(std::string_view first, std::string_view second, zoCPType type = zoCPType::Locale);

/// The number of characters, a cut one included; for the class `Utf16` the number of units.
std::size_t zoCharLen(std::string_view text, zoCPType type = zoCPType::Locale);
std::size_t zoCharLen(std::u16string_view text, zoCPType = {});

/// The number of whole UTF-8 characters.
std::size_t zoUTF8CharLen(std::string_view text);

} // namespace vantorel
