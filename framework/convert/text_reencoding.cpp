/*
 * Re-encodes application text between a code page, UTF-8 and UTF-16, for whole texts and for
 * pieces that begin at an offset. Both entry points lead to `reencode`, which works out the
 * direction, finds the extent of the source, and then copies the text if the encodings agree or
 * calls the converter if they differ. Sizes are kept in bytes until the end, where the length may
 * be turned into units. The result lies in the caller's buffer or, if there is none, in storage
 * held by the output itself.
 */
#include "framework/convert/text_reencoding.h"

#include "framework/convert/messages.h"
#include "framework/diag/errors.h"
#include "support/codepage/character_converter.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/transcoder.h"
#include "support/codepage/unicode_forms.h"

#include <string>

namespace vantorel {
namespace {

using enum ApplicationEncoding;

/// No encoding needs more for one byte or code unit of another.
constexpr std::size_t mostBytesPerUnit = 4;

struct Route {
    ApplicationEncoding from;
    ApplicationEncoding to;
};

// The other side's own encoding counts only where its C type is SQL_C_CHAR; for other types it is
// taken as CodePage. `thisSide` is used as given.
Route routeOf(const Reencoding& reencoding) {
    const SQLSMALLINT otherCType = reencoding.fromOtherSide ? reencoding.firstCType : reencoding.secondCType;
    const ApplicationEncoding other = otherCType == SQL_C_CHAR ? reencoding.otherSide : CodePage;
    return reencoding.fromOtherSide ? Route{other, reencoding.thisSide} : Route{reencoding.thisSide, other};
}

// With any other encoding `reencode` answers Ok with a length of 0 and leaves the buffer alone.
bool isKnown(ApplicationEncoding encoding) {
    return encoding == CodePage || encoding == Utf16 || encoding == Utf8;
}

std::size_t unitSizeOf(ApplicationEncoding encoding) {
    return encoding == Utf16 ? sizeof(char16_t) : sizeof(char);
}

// Looks at the first and the last byte, which are all there is in units of one or two bytes; a
// wider unit would need more.
bool isZeroUnit(const std::byte* unit, std::size_t unitSize) {
    return unit[0] == std::byte{0} && unit[unitSize - 1] == std::byte{0};
}

ByteView sourceText(const void* source, SQLLEN length, std::size_t offset, std::size_t unitSize) {
    const std::byte* const start = static_cast<const std::byte*>(source) + offset;
    std::size_t size = 0;
    if (length == SQL_NTS) {
        // Begins at the offset, which must therefore not lie beyond the terminator. Stepping by
        // units keeps a zero byte in one half of a UTF-16 unit from ending the text.
        while (!isZeroUnit(start + size, unitSize)) {
            size += unitSize;
        }
    } else if (length > 0 && static_cast<std::size_t>(length) > offset) {
        // The length counts from the start of the source: 10 bytes at offset 4 leave 6. An offset
        // at or past the end, or another negative length, gives an empty text.
        size = static_cast<std::size_t>(length) - offset;
    }
    return {start, size - size % unitSize};
}

std::size_t copyText(ByteView text, std::size_t unitSize, bool swap, ByteSpan buffer) {
    std::size_t size = std::min(text.size(), buffer.size() - buffer.size() % unitSize);
    // A source length may include terminators. They are taken off so that they do not count: "abc"
    // with two zero bytes gives 3.
    while (size > 0 && isZeroUnit(&text[size - unitSize], unitSize)) {
        size -= unitSize;
    }
    copyBytes(buffer.data(), text.first(size));
    if (swap && unitSize == sizeof(char16_t)) {
        // Swaps within the buffer, so the caller's source stays as it was.
        wnUCS2Swap(buffer.data(), buffer.data(), size / unitSize);
    }
    return size;
}

/// UTF-16 text passes through a string of its own, because the caller's bytes need not be aligned.
Status convertText(CharacterConverter& converter, std::int32_t codePage, Route route, Utf16Order order, ByteView text,
                   ByteSpan buffer, std::size_t& size) {
    // `consumed` is filled in because the converter asks for it; it is not passed on.
    const std::span<char> narrowBuffer(reinterpret_cast<char*>(buffer.data()), buffer.size());
    std::size_t consumed = 0;
    if (route.from == Utf16) {
        std::u16string units(text.size() / sizeof(char16_t), u'\0');
        copyBytes(units.data(), text);
        return converter.wnUCS2ToAnsi(narrowBuffer, units, size, consumed, route.to == Utf8 ? codePageUtf8 : codePage,
                                      order);
    }
    if (route.to == Utf16) {
        std::u16string units(buffer.size() / sizeof(char16_t), u'\0');
        RETURN_IF_FAILED(converter.wnAnsiToUCS2(units, charsOf(text), size, consumed,
                                                route.from == Utf8 ? codePageUtf8 : codePage, order));
        // The converter counts units here, while the caller expects bytes.
        size *= sizeof(char16_t);
        copyBytes(buffer.data(), bytesOf(units.data(), size));
        return Status::Ok;
    }
    // Neither side is UTF-16 by now, and the caller has dealt with equal encodings, so exactly one
    // side is UTF-8.
    return route.from == Utf8 ? converter.wnUTF8ToAnsi(narrowBuffer, charsOf(text), size, consumed, codePage)
                              : converter.wnAnsiToUTF8(narrowBuffer, charsOf(text), size, consumed, codePage);
}

Status reencode(CharacterConverter& converter, std::int32_t codePage, const Reencoding& reencoding, const void* source,
                SQLLEN sourceLength, std::size_t offset, bool warnsOfTerminator, ReencodedText& output) {
    if (source == nullptr) {
        // A null source leaves the output entirely as it was, including its length.
        return Status::Ok;
    }
    output.length = 0;
    const Route route = routeOf(reencoding);
    if (!isKnown(route.from) || !isKnown(route.to)) {
        return Status::Ok;
    }
    const ByteView text = sourceText(source, sourceLength, offset, unitSizeOf(route.from));
    if (output.buffer.data() == nullptr) {
        // The extra unit is for the terminator: 2 single bytes get (2 + 1) * 4 = 12 bytes. The
        // buffer is not null afterwards, so a second call with the same output reuses it at this
        // size.
        output.allocated.resize((text.size() / unitSizeOf(route.from) + 1) * mostBytesPerUnit);
        output.buffer = output.allocated;
    }

    const std::size_t unitSize = unitSizeOf(route.to);
    std::size_t size = 0;
    if (route.from == route.to) {
        size = copyText(text, unitSize, reencoding.swapUtf16, output.buffer);
        // The text may fit while its terminator does not: 5 single bytes in a buffer of 5 bring
        // the warning.
        if (warnsOfTerminator && size + unitSize > output.buffer.size()) {
            warn(Error::DataTruncated, ConvertMessage::NoRoomForTerminator);
        }
    } else if (!text.empty()) {
        const Utf16Order order = reencoding.swapUtf16 ? Utf16Order::Swapped : Utf16Order::Native;
        RETURN_IF_FAILED(convertText(converter, codePage, route, order, text, output.buffer, size));
        // A terminator counted in the source length comes out of the converter as a zero unit and
        // is taken off again.
        if (size > 0 && isZeroUnit(&output.buffer[size - unitSize], unitSize)) {
            size -= unitSize;
        }
    }
    // When the text fills the buffer, the span passed here is empty.
    writeTerminator(output.buffer.subspan(size), unitSize);
    output.length = reencoding.lengthInUnits ? size / unitSize : size;
    return Status::Ok;
}

} // namespace

// `sourceLength` is that of the whole source, not of the piece, and `offset` is in bytes.
Status reencodeTextPiece(CharacterConverter& converter, std::int32_t applicationCodePage, const Reencoding& reencoding,
                         const void* source, SQLLEN sourceLength, std::size_t offset, ReencodedText& output) {
    return reencode(converter, applicationCodePage, reencoding, source, sourceLength, offset, false, output);
}

Status reencodeText(CharacterConverter& converter, std::int32_t applicationCodePage, const Reencoding& reencoding,
                    const void* source, SQLLEN sourceLength, ReencodedText& output) {
    return reencode(converter, applicationCodePage, reencoding, source, sourceLength, 0, true, output);
}

} // namespace vantorel
