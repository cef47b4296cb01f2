/*
 * Converts between UTF-8 and UTF-16 without an ICU converter, and offers small helpers that swap,
 * measure, copy and change the case of text. A reader decodes the character at an index, an
 * overload of `encode` writes it in the other form, and `recode` drives the two over a text and
 * keeps the counts. `recodeTerminated` and `recodeLikeIcu` put two different conventions for
 * terminators, lengths and errors around it, and the public conversions choose between them. State
 * lives in arguments and results, so a text cut inside a character must be joined by the caller.
 */
#include "support/codepage/unicode_forms.h"

#include "support/text/stepping.h"

#include <algorithm>
#include <array>
#include <string>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vantorel {
namespace {

constexpr char32_t lastCodePoint = UCHAR_MAX_VALUE;

/// The character at the start of a text.
struct Decoded {
    /// `U_TRUNCATED_CHAR_FOUND` when the text ends inside it, `U_INVALID_CHAR_FOUND` when it is malformed.
    UErrorCode error = U_ZERO_ERROR;
    char32_t codePoint = 0;
    // Stays 1 for a malformed character, so that a caller who goes on, as `wnUTF8Upper` does,
    // steps over one element.
    std::size_t size = 1;
};

struct Utf8Reader {
    std::string_view text;

    [[nodiscard]] std::size_t size() const { return text.size(); }

    // The index must be below the size, as the first byte is read unconditionally.
    [[nodiscard]] Decoded at(std::size_t index) const {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + index);
        const std::size_t left = text.size() - index;
        // Enough bytes for one character; a text of great length thus does not matter to the ICU
        // macro.
        const std::size_t window = std::min<std::size_t>(left, U8_MAX_LENGTH);
        std::size_t length = 0;
        UChar32 character = 0;
        U8_NEXT(bytes, length, window, character);
        if (character < 0) {
            // Truncated means that a lead byte started a sequence which was still valid where the
            // text ended. E2 82 at the end stops at length 2 with 2 left and is truncated; E2 41
            // stops at 1 with 2 left and is invalid. A stray 80 at the end reaches the end as
            // well, but is no lead byte.
            return {length == left && U8_IS_LEAD(bytes[0]) ? U_TRUNCATED_CHAR_FOUND : U_INVALID_CHAR_FOUND};
        }
        return {U_ZERO_ERROR, static_cast<char32_t>(character), length};
    }
};

struct Utf16Reader {
    ByteView bytes;
    Utf16Order order = Utf16Order::Native;

    // An odd byte at the end is not counted: 5 bytes are 2 units.
    [[nodiscard]] std::size_t size() const { return bytes.size() / sizeof(char16_t); }

    [[nodiscard]] char16_t unit(std::size_t index) const {
        const auto value = loadUnaligned<char16_t>(&bytes[index * sizeof(char16_t)]);
        return order == Utf16Order::Swapped ? reverseBytes(value) : value;
    }

    [[nodiscard]] Decoded at(std::size_t index) const {
        const char16_t first = unit(index);
        if (!isLeadSurrogate(first) && !isTrailSurrogate(first)) {
            return {U_ZERO_ERROR, first};
        }
        if (isLeadSurrogate(first) && index + 1 < size() && isTrailSurrogate(unit(index + 1))) {
            return {U_ZERO_ERROR, combineSurrogates(first, unit(index + 1)), 2};
        }
        // A lead surrogate counts as truncated just when it is the last unit. Before another unit
        // that is no trail, it is invalid, and so is a trail on its own.
        return {isLeadSurrogate(first) && index + 1 == size() ? U_TRUNCATED_CHAR_FOUND : U_INVALID_CHAR_FOUND};
    }
};

/// Both answer the elements written, at most `U8_MAX_LENGTH`.
std::size_t encode(char* target, char32_t codePoint) {
    return static_cast<std::size_t>(wnAppendUTF8(target, codePoint) - target);
}

std::size_t encode(char16_t* target, char32_t codePoint) {
    if (codePoint < firstSupplementaryCodePoint) {
        target[0] = static_cast<char16_t>(codePoint);
        return 1;
    }
    // U+1F600 becomes 0xD83D and 0xDE00.
    target[0] = leadSurrogateOf(codePoint);
    target[1] = trailSurrogateOf(codePoint);
    return 2;
}

/// In elements. The counts end at the first malformed character.
struct Recoded {
    UErrorCode error = U_ZERO_ERROR;
    std::size_t written = 0;
    std::size_t consumed = 0;
    std::size_t needed = 0;
};

/// Writes whole characters for as long as they fit, and counts the others.
template <typename Char, typename Reader>
Recoded recode(std::span<Char> target, const Reader& source) {
    Recoded result;
    for (std::size_t index = 0; index < source.size();) {
        const Decoded character = source.at(index);
        if (U_FAILURE(character.error)) {
            result.error = character.error;
            break;
        }
        std::array<Char, U8_MAX_LENGTH> elements;
        const std::size_t count = encode(elements.data(), character.codePoint);
        index += character.size;
        result.needed += count;
        // `needed` never shrinks, so after the first character that does not fit nothing more is
        // written, even if a later one is shorter. With room for 3 and characters of 2, 2 and 1
        // elements it goes 2, 4, 5, while `written` stays 2 and `consumed` stays behind the first
        // character.
        if (result.needed <= target.size()) {
            std::copy_n(elements.begin(), count, &target[result.written]);
            result.written = result.needed;
            result.consumed = index;
        }
    }
    return result;
}

// `IfLeft` lets the text use the whole target and terminates it if an element remains; `Reserved`
// keeps the last element back. "abc" into 3 elements is complete with a warning under the first,
// and "ab" with an overflow under the second.
enum class TerminatorRoom : bool { IfLeft, Reserved };

template <typename Char, typename Reader>
Recoded recodeTerminated(std::span<Char> target, const Reader& source, TerminatorRoom room) {
    const bool reserves = room == TerminatorRoom::Reserved && !target.empty();
    Recoded result = recode(target.first(target.size() - (reserves ? 1 : 0)), source);
    // With a reserved element this holds, as `recode` was not shown that element. Malformed input
    // is terminated too, behind the characters before it.
    const bool terminated = result.written < target.size();
    if (terminated) {
        target[result.written] = 0;
    }
    if (U_FAILURE(result.error)) {
        return result;
    }
    // An empty target is an error in this mode. In the other it serves to measure: the text
    // overflows and the result carries the length it needs.
    if (room == TerminatorRoom::IfLeft && target.empty()) {
        result.error = U_ILLEGAL_ARGUMENT_ERROR;
    } else if (result.needed > result.written) {
        result.error = U_BUFFER_OVERFLOW_ERROR;
    } else if (room == TerminatorRoom::IfLeft && !terminated) {
        result.error = U_STRING_NOT_TERMINATED_WARNING;
    }
    return result;
}

ZoConvertResult toUtf8(std::span<char> target, std::u16string_view source, Utf16Order order, TerminatorRoom room) {
    const Recoded result = recodeTerminated(target, Utf16Reader{bytesOf(source), order}, room);
    // The length is what the whole text needs, which exceeds the target after an overflow. For
    // malformed input it covers the characters before the fault.
    return {mapICUreturn(result.error), result.needed, result.consumed};
}

ZoConvertResult toUtf16(std::span<char16_t> target, std::string_view source, Utf16Order order, TerminatorRoom room) {
    const Recoded result = recodeTerminated(target, Utf8Reader{source}, room);
    if (order == Utf16Order::Swapped) {
        // Swapping in place works because each unit is loaded before it is stored. The terminator
        // is left out, being zero in both orders.
        wnUCS2Swap(target.data(), target.data(), result.written);
    }
    return {mapICUreturn(result.error), result.needed, result.consumed};
}

Utf8Reader readerOf(std::string_view text) {
    return {text};
}

Utf16Reader readerOf(std::u16string_view text) {
    return {bytesOf(text)};
}

template <typename To, typename From>
To* recodeLikeIcu(To** target, std::int32_t capacity, std::int32_t* length, const From** source,
                  std::int32_t sourceLength, UErrorCode* error) {
    constexpr std::int32_t terminatedLength = -1;
    // By ICU's convention a failure from an earlier call makes this one do nothing.
    if (error == nullptr || U_FAILURE(*error)) {
        return nullptr;
    }
    To* const start = target != nullptr ? *target : nullptr;
    if (source == nullptr || *source == nullptr || sourceLength < terminatedLength || capacity < 0 ||
        (capacity > 0 && start == nullptr)) {
        *error = U_ILLEGAL_ARGUMENT_ERROR;
        return nullptr;
    }
    using Text = std::basic_string_view<From>;
    const Text text = sourceLength == terminatedLength ? Text(*source) : Text(*source, sourceLength);
    // With capacity 0 the start may be null. Nothing is written then, but the length is still
    // counted.
    const Recoded result = recode(std::span(start, capacity), readerOf(text));

    *source += result.consumed;
    if (start != nullptr) {
        *target += result.written;
    }
    // Set to the length needed, also after an overflow, so that the caller can allocate and
    // repeat.
    if (length != nullptr) {
        *length = static_cast<std::int32_t>(std::min<std::size_t>(result.needed, INT32_MAX));
    }
    const auto room = static_cast<std::size_t>(capacity);
    if (U_FAILURE(result.error)) {
        *error = result.error;
    } else if (result.needed < room) {
        // `needed` below the room means that everything was written, and that the room is not 0,
        // so `start` is not null here.
        start[result.needed] = 0;
    } else {
        *error = result.needed == room ? U_STRING_NOT_TERMINATED_WARNING : U_BUFFER_OVERFLOW_ERROR;
    }
    // A truncated character still answers the start, so the caller can keep the output and
    // continue from the moved source pointer.
    return result.error == U_INVALID_CHAR_FOUND ? nullptr : start;
}

template <typename Char>
std::uint32_t packEncoded(char32_t codePoint) {
    // Zeroed, because four bytes are loaded whatever the encoding fills. U+00E9 in UTF-8 is C3 A9
    // and packs to 0x0000A9C3, first byte lowest.
    std::array<Char, U8_MAX_LENGTH> elements{};
    encode(elements.data(), codePoint);
    return loadLittleEndian<std::uint32_t>(elements.data());
}

} // namespace

ZoConvertResult wnUTF16ToUTF8(std::span<char> target, std::u16string_view source, Utf16Order order) {
    return toUtf8(target, source, order, TerminatorRoom::IfLeft);
}

ZoConvertResult wnUTF8ToUTF16(std::span<char16_t> target, std::string_view source, Utf16Order order) {
    return toUtf16(target, source, order, TerminatorRoom::IfLeft);
}

ZoConvertResult wnUTF16ToUTF8ReqLen(std::span<char> target, std::u16string_view source, Utf16Order order) {
    return toUtf8(target, source, order, TerminatorRoom::Reserved);
}

ZoConvertResult wnUTF8ToUTF16ReqLen(std::span<char16_t> target, std::string_view source, Utf16Order order) {
    return toUtf16(target, source, order, TerminatorRoom::Reserved);
}

ZoConvertResult utf16BytesToUtf8(std::span<char> target, ByteView source) {
    const Recoded result = recodeTerminated(target, Utf16Reader{source}, TerminatorRoom::IfLeft);
    // Unlike the other conversions, this answers the elements written, not those needed, and
    // counts the consumed source in bytes.
    return {mapICUreturn(result.error), result.written, result.consumed * sizeof(char16_t)};
}

char16_t* ConvUTF8ToUTF16(char16_t** target, std::int32_t capacity, std::int32_t* length, const char** source,
                          std::int32_t sourceLength, UErrorCode* error) {
    return recodeLikeIcu(target, capacity, length, source, sourceLength, error);
}

char* ConvUTF16ToUTF8(char** target, std::int32_t capacity, std::int32_t* length, const char16_t** source,
                      std::int32_t sourceLength, UErrorCode* error) {
    return recodeLikeIcu(target, capacity, length, source, sourceLength, error);
}

void wnUCS2Swap(void* target, const void* source, std::size_t units) {
    for (std::size_t offset = 0; offset < units * sizeof(char16_t); offset += sizeof(char16_t)) {
        // Reading as big-endian and storing natively swaps the bytes on a little-endian machine.
        // Neither pointer needs to be aligned, and both may be the same.
        const auto unit = loadBigEndian<char16_t>(static_cast<const std::byte*>(source) + offset);
        storeUnaligned(static_cast<std::byte*>(target) + offset, unit);
    }
}

std::size_t wnUCS2Len(const char16_t* text) {
    return text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
}

std::size_t wnUnicodeLen(const char* text) {
    return text != nullptr ? std::char_traits<char>::length(text) : 0;
}

RamBlock<char> wnUnicodeDup(const char* text) {
    // The length counts bytes up to the first zero byte, but the copy ends with two: "abc" takes 5
    // bytes, with zeros at 3 and 4. Null text gives a copy of just those two. The block is empty
    // when the allocation fails.
    auto copy = ramAllocBlock<char>(wnUnicodeLen(text) + sizeof(char16_t));
    if (copy) {
        std::fill_n(&copy[wnUnicodeCopy(copy.get(), text)], sizeof(char16_t), '\0');
    }
    return copy;
}

std::size_t wnUnicodeCopy(char* target, const char* text) {
    // A null target or text copies nothing and answers 0. No terminator is written, which is why
    // `wnUnicodeDup` adds its own.
    const std::size_t length = target != nullptr ? wnUnicodeLen(text) : 0;
    copyBytes(target, bytesOf(text, length));
    return length;
}

std::uint32_t UTF16CharFromUTF8Char(char32_t codePoint) {
    // Beyond the last code point the answer is 0, the same as for code point 0.
    return codePoint <= lastCodePoint ? packEncoded<char16_t>(codePoint) : 0;
}

std::uint32_t UTF8CharFromUTF16Char(char32_t codePoint) {
    return packEncoded<char>(codePoint);
}

char* wnAppendUTF8(char* target, char32_t codePoint) {
    std::size_t length = 0;
    // The macro checks neither the room nor the code point. The caller provides up to
    // `U8_MAX_LENGTH` bytes, and no terminator follows.
    U8_APPEND_UNSAFE(target, length, codePoint);
    return target + length;
}

void wnUTF8Upper(std::span<char> text) {
    const Utf8Reader reader{{text.data(), text.size()}};
    for (std::size_t index = 0; index < text.size();) {
        const Decoded character = reader.at(index);
        const auto upper = static_cast<char32_t>(u_toupper(static_cast<UChar32>(character.codePoint)));
        std::array<char, U8_MAX_LENGTH> bytes;
        if (U_SUCCESS(character.error) && encode(bytes.data(), upper) == character.size) {
            std::copy_n(bytes.begin(), character.size, &text[index]);
        }
        index += character.size;
    }
}

} // namespace vantorel
