/*
 * Narrows wide text to one character for each code unit with a single loop, which takes the loader
 * for the unit's width and byte order as a template argument.
 */
#include "framework/convert/digit_fields.h"

#include "support/codepage/code_pages.h"

namespace vantorel {
namespace {

template <auto loadUnit>
std::string_view narrow(std::span<char> room, ByteView text) {
    using Unit = decltype(loadUnit(text.data()));
    constexpr Unit lastAscii = 0x7F;
    // The division drops an incomplete unit at the end: 5 bytes of UTF-16 give 2 characters.
    const std::size_t count = std::min(room.size(), text.size() / sizeof(Unit));
    for (std::size_t index = 0; index < count; ++index) {
        const Unit unit = loadUnit(&text[index * sizeof(Unit)]);
        room[index] = unit <= lastAscii ? static_cast<char>(unit) : '*';
    }
    return {room.data(), count};
}

} // namespace

std::string_view narrowUtf16ToAscii(std::span<char> room, ByteView littleEndianText) {
    return narrow<loadLittleEndian<char16_t>>(room, littleEndianText);
}

std::string_view narrowUtf16BEToAscii(std::span<char> room, ByteView bigEndianText) {
    return narrow<loadBigEndian<char16_t>>(room, bigEndianText);
}

std::string_view narrowToAscii(std::span<char> room, std::int32_t codePage, ByteView text) {
    if (isUtf16CodePage(codePage)) {
        return codePage == codePageUtf16Be ? narrowUtf16BEToAscii(room, text) : narrowUtf16ToAscii(room, text);
    }
    // A code page that is neither UTF-16 nor big-endian UTF-32 is read as little-endian UTF-32, so
    // callers must not pass an 8-bit one.
    return codePage == codePageUtf32Be ? narrow<loadBigEndian<std::uint32_t>>(room, text)
                                       : narrow<loadLittleEndian<std::uint32_t>>(room, text);
}

} // namespace vantorel
