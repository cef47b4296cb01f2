#include "drda/types/direct_values.h"

#include "drda/types/value_codecs.h"
#include "framework/convert/calendar.h"
#include "framework/convert/code_units.h"
#include "framework/convert/conversion_settings.h"
#include "framework/convert/data_types.h"
#include "framework/convert/number_text.h"
#include "framework/diag/out_string.h"
#include "support/codepage/code_pages.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace vantorel {
namespace {

constexpr std::size_t narrowTerminator = 1;
constexpr std::size_t wideTerminator = 2;
/// A packed decimal of this many bytes holds 19 digits, which a 64-bit magnitude holds.
constexpr std::size_t largestPackedBytes = 10;
constexpr std::uint8_t negativePackedSign = 0x0D;

bool isTextDecoder(DrdaColumnDecoder decoder) {
    switch (decoder) {
    case DrdaColumnDecoder::FixedChar:
    case DrdaColumnDecoder::VarBytes:
    case DrdaColumnDecoder::FixedMixed:
    case DrdaColumnDecoder::VarMixed:
        return true;
    default:
        return false;
    }
}

/// Decimal text goes into the application's code page as ASCII bytes.
bool takesAsciiDigits(std::int32_t codePage) {
    return codePage >= 0 && codeUnitSize(codePage) == 1;
}

DrdaDirectForm integerForm(DrdaColumnDecoder decoder, SQLSMALLINT cType) {
    const bool asText = cType == SQL_C_CHAR;
    switch (decoder) {
    case DrdaColumnDecoder::SmallInt:
        switch (cType) {
        case SQL_C_SSHORT:
        case SQL_C_SHORT:
            return DrdaDirectForm::Int16AsInt16;
        case SQL_C_SLONG:
        case SQL_C_LONG:
            return DrdaDirectForm::Int16AsInt32;
        case SQL_C_SBIGINT:
            return DrdaDirectForm::Int16AsInt64;
        default:
            return asText ? DrdaDirectForm::Int16AsText : DrdaDirectForm::None;
        }
    case DrdaColumnDecoder::Integer:
        switch (cType) {
        case SQL_C_SLONG:
        case SQL_C_LONG:
            return DrdaDirectForm::Int32AsInt32;
        case SQL_C_SBIGINT:
            return DrdaDirectForm::Int32AsInt64;
        case SQL_C_DOUBLE:
            return DrdaDirectForm::Int32AsDouble;
        default:
            return asText ? DrdaDirectForm::Int32AsText : DrdaDirectForm::None;
        }
    case DrdaColumnDecoder::BigInt:
        if (cType == SQL_C_SBIGINT) {
            return DrdaDirectForm::Int64AsInt64;
        }
        return asText ? DrdaDirectForm::Int64AsText : DrdaDirectForm::None;
    default:
        return DrdaDirectForm::None;
    }
}

DrdaDirectDelivery chooseText(const DrdaDirectColumnType& column, SQLSMALLINT cType, const ConversionSettings& settings,
                              std::size_t wideUnitSize) {
    DrdaDirectDelivery delivery;
    const std::int32_t source = column.textCodePage;
    if (!isCharacterType(column.sqlType) || source == 0) {
        return delivery;
    }
    if (cType == SQL_C_CHAR) {
        const std::int32_t target = settings.applicationCodePage;
        if (target < 0 || codeUnitSize(target) != 1) {
            return delivery;
        }
        delivery.terminatorSize = narrowTerminator;
        if (std::abs(source) == target) {
            delivery.form = DrdaDirectForm::TextInSameCodePage;
        } else if ((delivery.copyAscii = asciiCopyBetween(source, target)) != nullptr) {
            delivery.form = DrdaDirectForm::AsciiText;
        }
        return delivery;
    }
    if (cType == SQL_C_WCHAR && settings.wideCodePage == codePageUtf16Le && wideUnitSize == wideTerminator) {
        delivery.terminatorSize = wideTerminator;
        if (source == codePageUtf8) {
            delivery.form = DrdaDirectForm::Utf8AsUtf16;
        } else if ((delivery.copyAscii = asciiCopyBetween(source, codePageUtf16Le)) != nullptr) {
            delivery.form = DrdaDirectForm::AsciiText;
        }
    }
    return delivery;
}

/// A number of the row, which holds exactly its bytes.
template <typename Number>
Number loadNumber(const DrdaDirectDelivery& delivery, ByteView value) {
    if (value.size() != sizeof(Number)) [[unlikely]] {
        return Number{};
    }
    return delivery.bigEndian ? loadBigEndian<Number>(value.data()) : loadLittleEndian<Number>(value.data());
}

/// Terminated ASCII text of a scaled integer, as the conversion of decimal digits writes it; false where it would cut.
bool deliverScaledText(std::uint64_t magnitude, bool negative, int scale, int paddedScale, std::size_t terminatorSize,
                       const BaseOutString& output) {
    if (output.buffer() == nullptr || output.capacity() < terminatorSize) {
        return false;
    }
    char* const text = reinterpret_cast<char*>(output.buffer());
    const std::optional<std::size_t> length =
        formatScaledInteger(magnitude, negative, scale, paddedScale, {text, output.capacity() - terminatorSize});
    if (!length) {
        return false;
    }
    text[*length] = '\0';
    output.setLength(*length);
    return true;
}

template <typename Number>
[[gnu::noinline]] bool deliverIntegerText(const DrdaDirectDelivery& delivery, ByteView value,
                                          const BaseOutString& output) {
    const auto number = static_cast<std::int64_t>(loadNumber<Number>(delivery, value));
    const std::uint64_t magnitude =
        number < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
    return deliverScaledText(magnitude, number < 0, 0, 0, narrowTerminator, output);
}

/// The value of each byte of packed digits as two decimal digits, or `notTwoDigits` when a half-byte is above 9.
constexpr std::uint8_t notTwoDigits = 0xFF;
constexpr std::array<std::uint8_t, 256> packedPairs = [] {
    std::array<std::uint8_t, 256> pairs{};
    for (unsigned byte = 0; byte < pairs.size(); ++byte) {
        const unsigned high = byte >> 4;
        const unsigned low = byte & 0x0FU;
        pairs[byte] = high > 9 || low > 9 ? notTwoDigits : static_cast<std::uint8_t>(high * 10 + low);
    }
    return pairs;
}();

[[gnu::noinline]] bool deliverPackedText(const DrdaDirectDelivery& delivery, ByteView packed,
                                         const BaseOutString& output) {
    if (packed.empty() || packed.size() > largestPackedBytes) {
        return false;
    }
    std::uint64_t magnitude = 0;
    const std::size_t last = packed.size() - 1;
    for (std::size_t index = 0; index < last; ++index) {
        const std::uint8_t pair = packedPairs[std::to_integer<unsigned>(packed[index])];
        if (pair == notTwoDigits) {
            return false;
        }
        magnitude = magnitude * 100 + pair;
    }
    // The last byte holds a digit and the sign.
    const auto signByte = std::to_integer<unsigned>(packed[last]);
    if ((signByte >> 4) > 9) {
        return false;
    }
    magnitude = magnitude * 10 + (signByte >> 4);
    const bool negative = (signByte & 0x0FU) == negativePackedSign;
    if (negative && magnitude == 0) {
        return false;
    }
    return deliverScaledText(magnitude, negative, delivery.scale, delivery.paddedScale, narrowTerminator, output);
}

/// The digits at `text[at]` on, exactly `count` of them; a character that is no digit makes `bad` non-zero.
inline unsigned readDigits(const char* text, std::size_t at, std::size_t count, unsigned& bad) {
    unsigned value = 0;
    for (std::size_t index = at; index < at + count; ++index) {
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(text[index]) - '0');
        bad |= digit > 9 ? 1U : 0U;
        value = value * 10 + digit;
    }
    return value;
}

/// Two digits at `text[at]`.
inline unsigned twoDigits(const char* text, std::size_t at, unsigned& bad) {
    const auto high = static_cast<unsigned>(static_cast<unsigned char>(text[at]) - '0');
    const auto low = static_cast<unsigned>(static_cast<unsigned char>(text[at + 1]) - '0');
    bad |= (high > 9 ? 1U : 0U) | (low > 9 ? 1U : 0U);
    return high * 10 + low;
}

constexpr std::uint32_t fractionScale[] = {1'000'000'000, 100'000'000, 10'000'000, 1'000'000, 100'000,
                                           10'000,        1'000,       100,        10,        1};

[[gnu::noinline]] bool deliverTimestamp(const DrdaDirectDelivery& delivery, ByteView value,
                                        const BaseOutString& output) {
    constexpr std::size_t wholeSeconds = 19;
    constexpr std::size_t finestFraction = 9;
    const char* const text = reinterpret_cast<const char*>(value.data());
    const std::size_t length = value.size();
    if (length < wholeSeconds || length == wholeSeconds + 1 || length > wholeSeconds + 1 + finestFraction ||
        output.capacity() < sizeof(SQL_TIMESTAMP_STRUCT) || text[4] != '-' || text[7] != '-' ||
        (length > wholeSeconds && text[wholeSeconds] != '.')) {
        return false;
    }
    // The separators between date and time and between the time's fields are not read: the general conversion
    // reads the text with its own there, whatever came.
    unsigned bad = 0;
    const unsigned year = twoDigits(text, 0, bad) * 100 + twoDigits(text, 2, bad);
    const unsigned month = twoDigits(text, 5, bad);
    const unsigned day = twoDigits(text, 8, bad);
    const unsigned hour = twoDigits(text, 11, bad);
    const unsigned minute = twoDigits(text, 14, bad);
    const unsigned second = twoDigits(text, 17, bad);
    const std::size_t fractionDigits = length > wholeSeconds ? length - wholeSeconds - 1 : 0;
    const std::uint32_t fraction =
        readDigits(text, wholeSeconds + 1, fractionDigits, bad) * fractionScale[fractionDigits];
    if (bad != 0) {
        return false;
    }
    const TimeWithFraction time{static_cast<std::uint16_t>(hour), static_cast<std::uint16_t>(minute),
                                static_cast<std::uint16_t>(second), fraction};
    if (!isValidDate(static_cast<int>(year), month, day, delivery.allowNegativeYears) ||
        !isValidTime(time, delivery.largestSecond, false)) {
        return false;
    }
    output.setFixed(SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(year), static_cast<SQLUSMALLINT>(month),
                                         static_cast<SQLUSMALLINT>(day), time.hour, time.minute, time.second,
                                         fraction});
    return true;
}

/// The room in front of the terminator, in whole code units of the terminator's size.
std::size_t usableRoom(const BaseOutString& output, std::size_t terminatorSize) {
    const std::size_t room = output.capacity() - std::min(output.capacity(), terminatorSize);
    return room & ~(terminatorSize - 1);
}

bool finishText(std::size_t length, std::size_t terminatorSize, const BaseOutString& output) {
    std::byte* const end = output.buffer() + length;
    end[0] = std::byte{0};
    if (terminatorSize == wideTerminator) {
        end[1] = std::byte{0};
    }
    output.setLength(length);
    return true;
}

[[gnu::noinline]] bool deliverSameCodePage(ByteView value, const BaseOutString& output) {
    if (output.buffer() == nullptr || value.size() + narrowTerminator > output.capacity()) {
        return false;
    }
    std::memcpy(output.buffer(), value.data(), value.size());
    return finishText(value.size(), narrowTerminator, output);
}

[[gnu::noinline]] bool deliverAscii(const DrdaDirectDelivery& delivery, ByteView value, const BaseOutString& output) {
    if (output.buffer() == nullptr || output.capacity() <= delivery.terminatorSize) {
        return false;
    }
    const std::optional<std::size_t> length =
        delivery.copyAscii(value, output.bytes().first(usableRoom(output, delivery.terminatorSize)));
    return length && finishText(*length, delivery.terminatorSize, output);
}

/// The count of ASCII bytes at the front of `text`, eight at a time.
std::size_t asciiPrefix(const std::uint8_t* text, std::size_t count) {
    constexpr std::uint64_t highBits = 0x8080808080808080U;
    std::size_t at = 0;
    for (; count - at >= sizeof(std::uint64_t); at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text + at, sizeof word);
        if ((word & highBits) != 0) {
            break;
        }
    }
    while (at < count && text[at] < 0x80) {
        ++at;
    }
    return at;
}

/// ASCII bytes as little-endian UTF-16, four at a time where the host is little-endian.
void widenAscii(const std::uint8_t* text, std::size_t count, std::byte* target) {
    std::size_t at = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; count - at >= 4; at += 4) {
            std::uint32_t four = 0;
            std::memcpy(&four, text + at, sizeof four);
            const std::uint64_t wide = (four & 0xFFU) | (std::uint64_t{four & 0xFF00U} << 8) |
                                       (std::uint64_t{four & 0xFF0000U} << 16) |
                                       (std::uint64_t{four & 0xFF000000U} << 24);
            std::memcpy(target + 2 * at, &wide, sizeof wide);
        }
    }
    for (; at < count; ++at) {
        target[2 * at] = static_cast<std::byte>(text[at]);
        target[2 * at + 1] = std::byte{0};
    }
}

[[gnu::noinline]] bool deliverUtf8AsUtf16(ByteView value, const BaseOutString& output) {
    if (output.buffer() == nullptr || output.capacity() <= wideTerminator || value.size() > INT32_MAX) {
        return false;
    }
    const auto* const source = reinterpret_cast<const std::uint8_t*>(value.data());
    const auto size = static_cast<std::int32_t>(value.size());
    std::byte* const target = output.buffer();
    const std::size_t room = usableRoom(output, wideTerminator);
    // No text has more UTF-16 units than UTF-8 bytes: with room for that many, no unit need be counted.
    const bool fits = value.size() * sizeof(char16_t) <= room;
    std::size_t written = 0;
    const auto put = [&](std::uint32_t unit) {
        target[written] = static_cast<std::byte>(unit & 0xFFU);
        target[written + 1] = static_cast<std::byte>(unit >> 8);
        written += sizeof(char16_t);
    };
    for (std::int32_t at = 0; at < size;) {
        if (source[at] < 0x80) {
            // A run of ASCII, measured first, then widened.
            const std::size_t run = asciiPrefix(source + at, static_cast<std::size_t>(size - at));
            if (!fits && written + run * sizeof(char16_t) > room) {
                return false;
            }
            widenAscii(source + at, run, target + written);
            written += run * sizeof(char16_t);
            at += static_cast<std::int32_t>(run);
            continue;
        }
        UChar32 character = 0;
        U8_NEXT(source, at, size, character);
        if (character < 0) {
            // Malformed text is the conversion's to report or replace.
            return false;
        }
        const std::size_t units = U16_LENGTH(character);
        if (!fits && written + units * sizeof(char16_t) > room) {
            return false;
        }
        if (units == 1) {
            put(static_cast<std::uint32_t>(character));
        } else {
            put(U16_LEAD(character));
            put(U16_TRAIL(character));
        }
    }
    return finishText(written, wideTerminator, output);
}

} // namespace

DrdaDirectDelivery drdaChooseDirectDelivery(const DrdaDirectColumnType& column, SQLSMALLINT cType,
                                            const ConversionSettings& settings, std::size_t wideUnitSize) {
    DrdaDirectDelivery delivery;
    switch (column.decoder) {
    case DrdaColumnDecoder::SmallInt:
    case DrdaColumnDecoder::Integer:
    case DrdaColumnDecoder::BigInt:
        delivery.form = integerForm(column.decoder, cType);
        if (cType == SQL_C_CHAR && !takesAsciiDigits(settings.applicationCodePage)) {
            delivery.form = DrdaDirectForm::None;
        }
        delivery.bigEndian = column.bigEndianNumbers;
        return delivery;
    case DrdaColumnDecoder::Double:
        delivery.form =
            cType == SQL_C_DOUBLE && !column.hexadecimalFloats ? DrdaDirectForm::DoubleAsDouble : DrdaDirectForm::None;
        delivery.bigEndian = column.bigEndianNumbers;
        return delivery;
    case DrdaColumnDecoder::PackedDecimal:
        if (cType == SQL_C_CHAR && takesAsciiDigits(settings.applicationCodePage) &&
            (column.sqlType == SQL_DECIMAL || column.sqlType == SQL_NUMERIC) && column.scale <= column.precision &&
            drdaPackedSize(column.precision) <= largestPackedBytes && column.scale <= largestIntegerScale) {
            delivery.form = DrdaDirectForm::PackedAsText;
            delivery.scale = column.scale;
            delivery.paddedScale = settings.trimTrailingZeros
                                       ? 0
                                       : static_cast<std::uint8_t>(std::clamp<int>(column.describedScale, 0, 255));
        }
        return delivery;
    case DrdaColumnDecoder::Timestamp:
        if (cType == SQL_C_TYPE_TIMESTAMP && column.sqlType == SQL_TYPE_TIMESTAMP && !column.dateTimeInEbcdic) {
            delivery.form = DrdaDirectForm::TimestampTextAsStruct;
            delivery.allowNegativeYears = settings.allowNegativeYears;
            delivery.largestSecond = settings.largestSecond;
        }
        return delivery;
    default:
        return isTextDecoder(column.decoder) ? chooseText(column, cType, settings, wideUnitSize) : delivery;
    }
}

bool drdaDeliverDirect(const DrdaDirectDelivery& delivery, ByteView value, const BaseOutString& output) {
    // The numbers are written here; the other forms each have a function of their own, so that this one stays small.
    switch (delivery.form) {
    case DrdaDirectForm::Int16AsInt16:
        output.setFixed(loadNumber<std::int16_t>(delivery, value));
        return true;
    case DrdaDirectForm::Int16AsInt32:
        output.setFixed(static_cast<std::int32_t>(loadNumber<std::int16_t>(delivery, value)));
        return true;
    case DrdaDirectForm::Int16AsInt64:
        output.setFixed(static_cast<std::int64_t>(loadNumber<std::int16_t>(delivery, value)));
        return true;
    case DrdaDirectForm::Int32AsInt32:
        output.setFixed(loadNumber<std::int32_t>(delivery, value));
        return true;
    case DrdaDirectForm::Int32AsInt64:
        output.setFixed(static_cast<std::int64_t>(loadNumber<std::int32_t>(delivery, value)));
        return true;
    case DrdaDirectForm::Int32AsDouble:
        output.setFixed(static_cast<double>(loadNumber<std::int32_t>(delivery, value)));
        return true;
    case DrdaDirectForm::Int64AsInt64:
        output.setFixed(loadNumber<std::int64_t>(delivery, value));
        return true;
    case DrdaDirectForm::Int16AsText:
        return deliverIntegerText<std::int16_t>(delivery, value, output);
    case DrdaDirectForm::Int32AsText:
        return deliverIntegerText<std::int32_t>(delivery, value, output);
    case DrdaDirectForm::Int64AsText:
        return deliverIntegerText<std::int64_t>(delivery, value, output);
    case DrdaDirectForm::DoubleAsDouble:
        output.setFixed(std::bit_cast<double>(loadNumber<std::uint64_t>(delivery, value)));
        return true;
    case DrdaDirectForm::PackedAsText:
        return deliverPackedText(delivery, value, output);
    case DrdaDirectForm::TimestampTextAsStruct:
        return deliverTimestamp(delivery, value, output);
    case DrdaDirectForm::TextInSameCodePage:
        return deliverSameCodePage(value, output);
    case DrdaDirectForm::AsciiText:
        return deliverAscii(delivery, value, output);
    case DrdaDirectForm::Utf8AsUtf16:
        return deliverUtf8AsUtf16(value, output);
    case DrdaDirectForm::None:
        break;
    }
    return false;
}

} // namespace vantorel
