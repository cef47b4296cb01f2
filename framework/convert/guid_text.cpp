/*
 * Converts between SQLGUID structures and hexadecimal text in five groups. Both directions walk
 * the same table of group sizes over a plain byte array and reverse the three numbers where the
 * array meets the structure. Wide text and text in other code pages is narrowed first, so that a
 * single parser serves them all.
 */
#include "framework/convert/guid_text.h"

#include "framework/convert/ascii_text.h"
#include "framework/convert/digit_fields.h"
#include "framework/diag/errors.h"
#include "support/text/hex.h"

#include <bit>

namespace vantorel {
namespace {

using GuidBytes = std::array<std::byte, sizeof(SQLGUID)>;

/// The bytes between the hyphens.
constexpr std::size_t groupSizes[] = {4, 2, 2, 2, 6};

/// The text has the three numbers with their most significant byte first.
SQLGUID withNumbersReversed(SQLGUID guid) {
    // Data4 is a byte array already in text order and stays as it is. The reversal undoes itself,
    // so parsing and formatting share it.
    guid.Data1 = reverseBytes(guid.Data1);
    guid.Data2 = reverseBytes(guid.Data2);
    guid.Data3 = reverseBytes(guid.Data3);
    return guid;
}

} // namespace

Status parseGuidText(std::string_view text, SQLGUID& guid) {
    if (text.size() < guidTextLength) {
        return fail(Error::InvalidCharacterValue);
    }
    GuidBytes bytes;
    ByteSpan rest = bytes;
    std::size_t position = 0;
    for (const std::size_t size : groupSizes) {
        RETURN_IF_FAILED(dehexify(rest, text.substr(position, 2 * size)));
        rest = rest.subspan(size);
        // The extra one steps over the hyphen: groups start at 0, 9, 14, 19 and 24, and the last
        // ends at 36.
        position += 2 * size + 1;
    }
    // Assigned only after all groups were read, so a failure leaves the caller's GUID untouched.
    guid = withNumbersReversed(std::bit_cast<SQLGUID>(bytes));
    return Status::Ok;
}

Status parseGuidTextW(std::u16string_view text, SQLGUID& guid) {
    std::array<char, guidTextLength> room;
    return parseGuidText(narrowUtf16ToAscii(room, bytesOf(text)), guid);
}

Status readGuid(const ConversionContext& context, const ValueSource& text, SQLGUID& guid) {
    std::array<char, 2 * guidTextLength> scratch;
    AsciiText ascii;
    RETURN_IF_FAILED(readAsAscii(context, text, scratch, ascii));
    return parseGuidText(ascii.text, guid);
}

std::array<char, guidTextLength + 1> formatGuidText(const SQLGUID& guid) {
    const auto bytes = std::bit_cast<GuidBytes>(withNumbersReversed(guid));
    std::array<char, guidTextLength + 1> text;
    ByteView rest = bytes;
    std::size_t position = 0;
    for (const std::size_t size : groupSizes) {
        position += hexify(std::span(text).subspan(position), rest.first(size));
        text[position++] = '-';
        rest = rest.subspan(size);
    }
    // The loop puts a hyphen behind the last group too, at index 36, and the terminator replaces
    // it.
    text.back() = '\0';
    return text;
}

std::array<char16_t, guidTextLength + 1> formatGuidTextW(const SQLGUID& guid) {
    const auto narrow = formatGuidText(guid);
    std::array<char16_t, guidTextLength + 1> text;
    std::copy(narrow.begin(), narrow.end(), text.begin());
    return text;
}

} // namespace vantorel
