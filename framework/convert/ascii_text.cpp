/*
 * Moves short texts between ASCII and the code page of a value or target. Reading trims white
 * space and gives a view into the value itself or into the caller's scratch, so the result lives
 * no longer than these. Writing goes the other way in two steps: the ASCII characters are put at
 * the front of the target, then translated or widened where they lie, without a second buffer.
 */
#include "framework/convert/ascii_text.h"

#include "framework/convert/digit_fields.h"
#include "framework/convert/text_conversion.h"
#include "framework/diag/errors.h"
#include "support/text/characters.h"

#include <algorithm>
#include <array>
#include <climits>

namespace vantorel {
namespace {

std::string_view trimmed(std::string_view text) {
    text = skipAsciiSpace(text);
    while (!text.empty() && isAsciiSpace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

AsciiText narrowed(ByteView text, bool bigEndian, std::span<char> scratch) {
    constexpr std::size_t unitSize = sizeof(char16_t);
    const auto isSpace = [bigEndian](ByteView bytes) {
        const char16_t unit =
            bigEndian ? loadBigEndian<char16_t>(bytes.data()) : loadLittleEndian<char16_t>(bytes.data());
        // Units up to the tilde are settled by the ASCII test alone; the wider lookup is made just
        // for those above it.
        return isAsciiSpace(unit) || (unit > u'~' && zoIsWhiteSpace(std::u16string_view(&unit, 1)));
    };
    // An odd byte at the end is no code unit and is dropped: 7 bytes are read as 6.
    text = text.first(text.size() - text.size() % unitSize);
    while (!text.empty() && isSpace(text)) {
        text = text.subspan(unitSize);
    }
    while (!text.empty() && isSpace(text.last(unitSize))) {
        text = text.first(text.size() - unitSize);
    }
    // Measured after trimming, so surrounding blanks never count as a cut: 40 units of which 30
    // are blanks at the ends fit a scratch of 16.
    return {bigEndian ? narrowUtf16BEToAscii(scratch, text) : narrowUtf16ToAscii(scratch, text),
            text.size() / unitSize > scratch.size()};
}

/// From the end, so that no character is overwritten before it has moved.
void widenInPlace(ByteSpan room, std::size_t count, std::int32_t codePage) {
    const std::size_t unitSize = codeUnitSize(codePage);
    // Moves the character into the byte of the unit that the code page's byte order wants. If the
    // low byte is at position 1, '0' (0x30) becomes 0x3000, which a little-endian machine stores
    // as 00 30.
    const std::size_t shift = lowByteOfCodeUnit(codePage) * CHAR_BIT;
    // For three characters in units of 2 bytes, index 2 goes to bytes 4 and 5, then 1 to bytes 2
    // and 3, then 0 to bytes 0 and 1. A count of 0 does nothing.
    for (std::size_t index = count; index-- > 0;) {
        const char32_t unit = std::to_integer<char32_t>(room[index]) << shift;
        if (unitSize == sizeof(char16_t)) {
            storeUnaligned(&room[index * unitSize], static_cast<char16_t>(unit));
        } else {
            storeUnaligned(&room[index * unitSize], unit);
        }
    }
}

/// For a code page that has one byte for each ASCII character, though not the same.
Status translateInPlace(ZoICUHandleCache& cache, ByteSpan text, std::int32_t codePage) {
    // Holds a copy of the source, because the result overwrites the same bytes. The text is ASCII,
    // so a run can end anywhere without splitting a character: 600 bytes go in runs of 256, 256
    // and 88.
    std::array<std::byte, 256> run;
    while (!text.empty()) {
        const std::size_t size = std::min(text.size(), run.size());
        copyBytes(run.data(), text.first(size));
        ConvertedText converted;
        RETURN_IF_FAILED(convertTextFixed(cache, codePageUtf8, ByteView(run).first(size), codePage, text.first(size),
                                          CutBlanks::Count, converted));
        // A run that does not fit its own size breaks the rule of one byte for each character, on
        // which working in place depends.
        if (converted.truncated) {
            return fail(Error::General);
        }
        text = text.subspan(size);
    }
    return Status::Ok;
}

} // namespace

Status readAsAscii(const ConversionContext& context, const ValueSource& source, std::span<char> scratch,
                   AsciiText& ascii) {
    if (isUtf16CodePage(source.codePage)) {
        ascii = narrowed(source.bytes(), source.codePage == codePageUtf16Be, scratch);
    } else if (source.codePage >= 0 && codeUnitSize(source.codePage) == 1) {
        // Nothing is copied or cut here, as the view points into the value's own bytes.
        ascii = {trimmed(charsOf(source.bytes()))};
    } else {
        ConvertedText converted;
        RETURN_IF_FAILED(convertTextFixed(*context.converters, source.codePage, source.bytes(), codePageUtf8,
                                          std::as_writable_bytes(scratch), CutBlanks::Ignore, converted));
        ascii = {trimmed({scratch.data(), converted.length}), converted.truncated};
    }
    return Status::Ok;
}

// The count must not exceed the size of asciiRoomOf(target), which ensures that the widened text
// fits too. The resulting length is in bytes.
Status encodeAsciiInPlace(const ConversionContext& context, const ValueTarget& target, std::size_t count,
                          std::size_t& length) {
    length = count * codeUnitSize(target.codePage);
    if (target.codePage < 0) {
        return translateInPlace(*context.converters, target.room().first(count), target.codePage);
    }
    if (length != count) {
        widenInPlace(target.room(), count, target.codePage);
    }
    return Status::Ok;
}

// The length describes what was stored, not what was asked for: 36 characters for a UTF-16 target
// of 40 bytes are shortened to 20 and give 40. A caller that must not lose characters has to check
// the room beforehand.
Status storeAscii(const ConversionContext& context, std::string_view text, const ValueTarget& target,
                  std::size_t& length) {
    text = text.substr(0, asciiRoomOf(target).size());
    copyBytes(target.data, bytesOf(text));
    return encodeAsciiInPlace(context, target, text.size(), length);
}

} // namespace vantorel
