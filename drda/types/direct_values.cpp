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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

/// A number of the row in the byte order that the delivery was chosen for.
template <typename Number, bool bigEndian>
Number loadNumber(ByteView value) {
    return fdocaNumber<Number>(value, !bigEndian);
}

/// A number of the row as a number of the C type. A value of another size than its type's is not of the plain form.
template <typename Number, typename Target, bool bigEndian>
bool deliverNumber(const DrdaDirectDelivery& /*delivery*/, ByteView value, const BaseOutString& output) {
    if (value.size() != sizeof(Number)) [[unlikely]] {
        return false;
    }
    output.setFixed(static_cast<Target>(loadNumber<Number, bigEndian>(value)));
    return true;
}

template <bool bigEndian>
bool deliverDouble(const DrdaDirectDelivery& /*delivery*/, ByteView value, const BaseOutString& output) {
    if (value.size() != sizeof(double)) [[unlikely]] {
        return false;
    }
    output.setFixed(std::bit_cast<double>(loadNumber<std::uint64_t, bigEndian>(value)));
    return true;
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

template <typename Number, bool bigEndian>
bool deliverIntegerText(const DrdaDirectDelivery& /*delivery*/, ByteView value, const BaseOutString& output) {
    if (value.size() != sizeof(Number)) [[unlikely]] {
        return false;
    }
    const auto number = static_cast<std::int64_t>(loadNumber<Number, bigEndian>(value));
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

/// Each byte of packed digits as its two ASCII digits, in the order they are written.
constexpr std::array<std::array<char, 2>, 256> packedDigitPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (unsigned byte = 0; byte < pairs.size(); ++byte) {
        pairs[byte] = {static_cast<char>('0' + (byte >> 4)), static_cast<char>('0' + (byte & 0x0FU))};
    }
    return pairs;
}();

/// Copies `count` bytes, at most 16, in two fixed-size moves that may overlap, and nothing beyond them.
inline void copyShort(std::byte* target, const std::byte* source, std::size_t count) {
    if (count >= 8) {
        std::memcpy(target, source, 8);
        std::memcpy(target + count - 8, source + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(target, source, 4);
        std::memcpy(target + count - 4, source + count - 4, 4);
    } else if (count >= 2) {
        std::memcpy(target, source, 2);
        std::memcpy(target + count - 2, source + count - 2, 2);
    } else if (count == 1) {
        target[0] = source[0];
    }
}

/// Four bytes of packed digits, in the order of a little-endian load, as their eight ASCII digits, in order; false
/// where a half-byte is above 9.
inline bool packedFourAsText(std::uint32_t four, char* text) {
    std::uint64_t lanes = four;
    lanes = (lanes | (lanes << 16)) & 0x0000FFFF0000FFFFU;
    lanes = (lanes | (lanes << 8)) & 0x00FF00FF00FF00FFU;
    // Each byte in a lane of two: its high half first, then its low half; a half above 9 reaches 16 with 6 added.
    const std::uint64_t halves = ((lanes & 0x00F000F000F000F0U) >> 4) | ((lanes & 0x000F000F000F000FU) << 8);
    if (((halves + 0x0606060606060606U) & 0xF0F0F0F0F0F0F0F0U) != 0) {
        return false;
    }
    storeLittleEndian<std::uint64_t>(text, halves | 0x3030303030303030U);
    return true;
}

/// Ten bytes of packed digits in the order of a little-endian load: bytes 0 to 7 in `low`, bytes 8 and 9 in `high`.
struct PackedTen {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

/// The little-endian number of the `size` bytes (1 to 8) at `bytes`, read in at most two loads that may overlap and
/// nothing beyond them.
inline std::uint64_t loadShort(const std::byte* bytes, std::size_t size) {
    if (size >= 4) {
        if (size == 8) {
            return loadLittleEndian<std::uint64_t>(bytes);
        }
        const std::uint64_t front = loadLittleEndian<std::uint32_t>(bytes);
        const std::uint64_t back = loadLittleEndian<std::uint32_t>(bytes + size - 4);
        // The bytes that both loads hold are the same in both.
        return front | (back << (8 * (size - 4)));
    }
    if (size >= 2) {
        const std::uint64_t front = loadLittleEndian<std::uint16_t>(bytes);
        const std::uint64_t back = loadLittleEndian<std::uint16_t>(bytes + size - 2);
        return front | (back << (8 * (size - 2)));
    }
    return std::to_integer<std::uint64_t>(bytes[0]);
}

/// A packed decimal of 1 to 10 bytes behind zeros in ten bytes, so that its nineteen digits and its sign stand at the
/// same places whatever its size; the zeros in front are leading zeros. Read into registers, as a copy into memory
/// that is read back at once in another width stalls the load.
inline PackedTen placePacked(ByteView packed) {
    const std::size_t size = packed.size();
    const std::byte* const bytes = packed.data();
    if (size == largestPackedBytes) {
        return {loadLittleEndian<std::uint64_t>(bytes), loadLittleEndian<std::uint16_t>(bytes + sizeof(std::uint64_t))};
    }
    PackedTen ten;
    const std::size_t shift = 8 * (largestPackedBytes - size);
    if (size > sizeof(std::uint64_t)) {
        // Nine bytes: the first eight and the last one, which moves to byte 9.
        const std::uint64_t front = loadLittleEndian<std::uint64_t>(bytes);
        ten.low = front << shift;
        ten.high = (front >> (64 - shift)) | (std::to_integer<std::uint64_t>(bytes[size - 1]) << shift);
        return ten;
    }
    const std::uint64_t value = loadShort(bytes, size);
    if (shift < 64) {
        ten.low = value << shift;
        ten.high = value >> (64 - shift);
    } else {
        // One or two bytes, all of them beyond the first eight.
        ten.high = value << (shift - 64);
    }
    return ten;
}

/// Where the nineteen digits of ten bytes of packed digits are not zero: the places of the first and the last that is
/// not, or 19 for both where every one is.
struct NonZeroDigits {
    std::size_t first = 0;
    std::size_t last = 0;
};

constexpr std::size_t packedDigitCount = 2 * largestPackedBytes - 1;

#if defined(__SSE2__)
/// Ten bytes of packed digits as their twenty characters, the last one the sign's half-byte; false where one of the
/// nineteen digits is above 9.
inline bool packedTenAsText(const PackedTen& ten, char* text, NonZeroDigits& nonZero) {
    const __m128i packed = _mm_set_epi64x(static_cast<long long>(ten.high), static_cast<long long>(ten.low));
    const __m128i halfByte = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(packed, 4), halfByte);
    const __m128i low = _mm_and_si128(packed, halfByte);
    // Each byte's high half first, then its low half.
    const __m128i front = _mm_unpacklo_epi8(high, low);
    const __m128i back = _mm_unpackhi_epi8(high, low);
    const auto maskOf = [](__m128i first, __m128i second) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(first)) |
               (static_cast<std::uint32_t>(_mm_movemask_epi8(second)) << 16);
    };
    constexpr std::uint32_t digitPlaces = (std::uint32_t{1} << packedDigitCount) - 1;
    const __m128i nine = _mm_set1_epi8(9);
    if ((maskOf(_mm_cmpgt_epi8(front, nine), _mm_cmpgt_epi8(back, nine)) & digitPlaces) != 0) {
        return false;
    }
    const __m128i zero = _mm_setzero_si128();
    const std::uint32_t notZero = ~maskOf(_mm_cmpeq_epi8(front, zero), _mm_cmpeq_epi8(back, zero)) & digitPlaces;
    nonZero.first = notZero == 0 ? packedDigitCount : static_cast<std::size_t>(std::countr_zero(notZero));
    nonZero.last = notZero == 0 ? packedDigitCount : static_cast<std::size_t>(std::bit_width(notZero) - 1);
    const __m128i zeros = _mm_set1_epi8('0');
    storeUnaligned(text, _mm_add_epi8(front, zeros));
    storeUnaligned(text + sizeof(__m128i), _mm_add_epi8(back, zeros));
    return true;
}
#else
/// Ten bytes of packed digits as their twenty characters, the last one the sign's half-byte; false where one of the
/// nineteen digits is above 9.
inline bool packedTenAsText(const PackedTen& ten, char* text, NonZeroDigits& nonZero) {
    if (!packedFourAsText(static_cast<std::uint32_t>(ten.low), text) ||
        !packedFourAsText(static_cast<std::uint32_t>(ten.low >> 32), text + 8)) {
        return false;
    }
    const auto pairByte = static_cast<unsigned>(ten.high & 0xFFU);
    const auto signByte = static_cast<unsigned>((ten.high >> 8) & 0xFFU);
    if (packedPairs[pairByte] == notTwoDigits || (signByte >> 4) > 9) {
        return false;
    }
    std::memcpy(text + 16, packedDigitPairs[pairByte].data(), 2);
    text[18] = static_cast<char>('0' + (signByte >> 4));
    text[19] = static_cast<char>('0' + (signByte & 0x0FU));
    constexpr std::uint64_t zeros = 0x3030303030303030U;
    const std::uint64_t front = loadLittleEndian<std::uint64_t>(text) ^ zeros;
    const std::uint64_t middle = loadLittleEndian<std::uint64_t>(text + 8) ^ zeros;
    // Digits 16 to 18, the three low bytes of the word.
    constexpr std::uint64_t threeBytes = 0xFFFFFF;
    const std::uint64_t back = (loadLittleEndian<std::uint64_t>(text + 16) ^ zeros) & threeBytes;
    const auto firstIn = [](std::uint64_t word) { return static_cast<std::size_t>(std::countr_zero(word)) / 8; };
    const auto lastIn = [](std::uint64_t word) { return static_cast<std::size_t>(std::bit_width(word) - 1) / 8; };
    nonZero.first = front != 0    ? firstIn(front)
                    : middle != 0 ? 8 + firstIn(middle)
                    : back != 0   ? 16 + firstIn(back)
                                  : packedDigitCount;
    nonZero.last = back != 0     ? 16 + lastIn(back)
                   : middle != 0 ? 8 + lastIn(middle)
                   : front != 0  ? lastIn(front)
                                 : packedDigitCount;
    return true;
}
#endif

/// The text of a packed decimal, written from its digits as they come: the integer digits without leading zeros, the
/// fraction's trailing zeros dropped or the fraction padded to `paddedScale`, and no zero in front of the point of a
/// number below 1 unless it is zero, as the conversion of decimal digits writes it. False where it would cut, where a
/// half-byte is no digit and for a negative zero, which the conversion reports.
bool deliverPackedText(const DrdaDirectDelivery& delivery, ByteView packed, const BaseOutString& output) {
    const std::size_t size = packed.size();
    if (size == 0 || size > largestPackedBytes || output.buffer() == nullptr || output.capacity() <= narrowTerminator) {
        return false;
    }
    const std::size_t scale = delivery.scale;
    if (scale > 2 * size - 1) [[unlikely]] {
        return false;
    }
    const PackedTen ten = placePacked(packed);
    // Room behind the digits for copies of a fixed size.
    constexpr std::size_t digitCount = packedDigitCount;
    constexpr std::size_t copyWidth = 24;
    std::array<char, 2 * copyWidth> digits{};
    NonZeroDigits nonZero;
    if (!packedTenAsText(ten, digits.data(), nonZero)) {
        return false;
    }
    const auto signByte = static_cast<unsigned>((ten.high >> 8) & 0xFFU);
    const std::size_t integerCount = digitCount - scale;
    const std::size_t first = std::min(nonZero.first, integerCount);
    // The fraction's digits up to its last that is not zero.
    const std::size_t fractionEnd =
        nonZero.last != digitCount && nonZero.last >= integerCount ? nonZero.last + 1 : integerCount;
    const bool negative = (signByte & 0x0FU) == negativePackedSign;
    const bool zeroFraction = fractionEnd == integerCount;
    if (negative && first == integerCount && zeroFraction) {
        return false;
    }
    const std::size_t padded = delivery.paddedScale;
    // Padded to its scale, a fraction that is not zero is written whole.
    const std::size_t fractionDigits = zeroFraction ? 0 : padded >= scale ? scale : fractionEnd - integerCount;
    const std::size_t padding = padded > fractionDigits ? padded - fractionDigits : 0;
    const std::size_t integerDigits = integerCount - first;
    const bool zeroInFront = integerDigits == 0 && fractionDigits == 0;
    const bool hasPoint = fractionDigits + padding != 0;
    const std::size_t length = negative + integerDigits + zeroInFront + hasPoint + fractionDigits + padding;
    // The fraction is padded here with at most twenty zeros; longer padding is the conversion's.
    if (length + narrowTerminator > output.capacity() || padding > 2 * largestPackedBytes) {
        return false;
    }
    // Written whole in front, so that the buffer takes one copy of exactly the text and its terminator.
    std::array<char, 3 + digitCount + 2 * copyWidth> text;
    char* at = text.data();
    *at = '-';
    at += negative;
    *at = '0';
    at += zeroInFront;
    std::memcpy(at, &digits[first], copyWidth);
    at += integerDigits;
    if (hasPoint) {
        *at++ = '.';
        std::memcpy(at, &digits[integerCount], copyWidth);
        at += fractionDigits;
        std::memset(at, '0', copyWidth);
        at += padding;
    }
    *at = '\0';
    const std::size_t written = length + narrowTerminator;
    const auto* const whole = reinterpret_cast<const std::byte*>(text.data());
    if (written <= 2 * sizeof(std::uint64_t)) {
        copyShort(output.buffer(), whole, written);
    } else {
        std::memcpy(output.buffer(), whole, written);
    }
    output.setLength(length);
    return true;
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

/// The values of the digits of `word` under `mask` (the bytes of digits), in their bytes, when they are all digits.
inline bool digitValues(std::uint64_t word, std::uint64_t mask, std::uint64_t& values) {
    constexpr std::uint64_t zeros = 0x3030303030303030U;
    constexpr std::uint64_t sixes = 0x0606060606060606U;
    constexpr std::uint64_t highHalves = 0xF0F0F0F0F0F0F0F0U;
    // Less '0', a digit has no high half-byte and stays below 16 with 6 added.
    values = (word ^ zeros) & mask;
    return ((values | (values + (sixes & mask))) & highHalves) == 0;
}

/// In each byte, ten times the digit of that byte and the digit of the next: every byte holds at most 9, so no byte
/// overflows into the next.
constexpr std::uint64_t pairValues(std::uint64_t values) {
    return values * 10 + (values >> 8);
}

/// The byte of a word.
constexpr unsigned byteOf(std::uint64_t word, unsigned index) {
    return static_cast<unsigned>((word >> (8 * index)) & 0xFFU);
}

/// The common text of a timestamp, "yyyy-mm-dd-hh.mm.ss.ffffff": its digits checked and read eight at a time.
bool readWholeTimestamp(const char* text, SQL_TIMESTAMP_STRUCT& timestamp) {
    // The bytes that hold digits in each eight, from the first byte up.
    std::uint64_t date = 0;
    std::uint64_t time = 0;
    std::uint64_t seconds = 0;
    std::uint64_t fraction = 0;
    if (!digitValues(loadLittleEndian<std::uint64_t>(text), 0x00FFFF00FFFFFFFFU, date) ||
        !digitValues(loadLittleEndian<std::uint64_t>(text + 8), 0xFFFF00FFFF00FFFFU, time) ||
        !digitValues(loadLittleEndian<std::uint64_t>(text + 16), 0xFFFFFFFF00FFFF00U, seconds) ||
        !digitValues(loadLittleEndian<std::uint64_t>(text + 18), 0xFFFF000000000000U, fraction)) {
        return false;
    }
    // "yyyy-mm-", "dd-hh.mm", ".ss.ffff" and, from the text's byte 18, the last two digits of the fraction.
    date = pairValues(date);
    time = pairValues(time);
    seconds = pairValues(seconds);
    fraction = pairValues(fraction);
    timestamp.year = static_cast<SQLSMALLINT>(byteOf(date, 0) * 100 + byteOf(date, 2));
    timestamp.month = static_cast<SQLUSMALLINT>(byteOf(date, 5));
    timestamp.day = static_cast<SQLUSMALLINT>(byteOf(time, 0));
    timestamp.hour = static_cast<SQLUSMALLINT>(byteOf(time, 3));
    timestamp.minute = static_cast<SQLUSMALLINT>(byteOf(time, 6));
    timestamp.second = static_cast<SQLUSMALLINT>(byteOf(seconds, 1));
    timestamp.fraction = ((byteOf(seconds, 4) * 100 + byteOf(seconds, 6)) * 100 + byteOf(fraction, 6)) * 1000U;
    return true;
}

/// Any other length of the text: seconds alone, or a fraction of one to nine digits.
[[gnu::noinline]] bool readTimestamp(const char* text, std::size_t length, SQL_TIMESTAMP_STRUCT& timestamp) {
    constexpr std::size_t wholeSeconds = 19;
    unsigned bad = 0;
    timestamp.year = static_cast<SQLSMALLINT>(twoDigits(text, 0, bad) * 100 + twoDigits(text, 2, bad));
    timestamp.month = static_cast<SQLUSMALLINT>(twoDigits(text, 5, bad));
    timestamp.day = static_cast<SQLUSMALLINT>(twoDigits(text, 8, bad));
    timestamp.hour = static_cast<SQLUSMALLINT>(twoDigits(text, 11, bad));
    timestamp.minute = static_cast<SQLUSMALLINT>(twoDigits(text, 14, bad));
    timestamp.second = static_cast<SQLUSMALLINT>(twoDigits(text, 17, bad));
    const std::size_t fractionDigits = length > wholeSeconds ? length - wholeSeconds - 1 : 0;
    timestamp.fraction = readDigits(text, wholeSeconds + 1, fractionDigits, bad) * fractionScale[fractionDigits];
    return bad == 0;
}

bool deliverTimestamp(const DrdaDirectDelivery& delivery, ByteView value, const BaseOutString& output) {
    constexpr std::size_t wholeSeconds = 19;
    constexpr std::size_t finestFraction = 9;
    constexpr std::size_t microseconds = wholeSeconds + 1 + 6;
    constexpr std::uint16_t lastHour = 23;
    constexpr std::uint16_t lastMinute = 59;
    constexpr std::uint16_t lastDayOfEveryMonth = 28;
    const char* const text = reinterpret_cast<const char*>(value.data());
    const std::size_t length = value.size();
    if (length < wholeSeconds || length == wholeSeconds + 1 || length > wholeSeconds + 1 + finestFraction ||
        output.capacity() < sizeof(SQL_TIMESTAMP_STRUCT) || text[4] != '-' || text[7] != '-' ||
        (length > wholeSeconds && text[wholeSeconds] != '.')) {
        return false;
    }
    // The separators between date and time and between the time's fields are not read: the general conversion
    // reads the text with its own there, whatever came.
    SQL_TIMESTAMP_STRUCT timestamp;
    if (!(length == microseconds ? readWholeTimestamp(text, timestamp) : readTimestamp(text, length, timestamp))) {
        return false;
    }
    if (timestamp.hour > lastHour || timestamp.minute > lastMinute || timestamp.second > delivery.largestSecond) {
        return false;
    }
    // Four digits make a year of at most 9999; a day that every month has needs no calendar.
    const bool plainDate = timestamp.year >= 1 && timestamp.month >= 1 && timestamp.month <= 12 && timestamp.day >= 1 &&
                           timestamp.day <= lastDayOfEveryMonth;
    if (!plainDate && !isValidDate(timestamp.year, timestamp.month, timestamp.day, delivery.allowNegativeYears)) {
        return false;
    }
    output.setFixed(timestamp);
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

bool deliverSameCodePage(const DrdaDirectDelivery& /*delivery*/, ByteView value, const BaseOutString& output) {
    if (output.buffer() == nullptr || value.size() + narrowTerminator > output.capacity()) {
        return false;
    }
    std::memcpy(output.buffer(), value.data(), value.size());
    return finishText(value.size(), narrowTerminator, output);
}

bool deliverAscii(const DrdaDirectDelivery& delivery, ByteView value, const BaseOutString& output) {
    if (output.buffer() == nullptr || output.capacity() <= delivery.terminatorSize) {
        return false;
    }
    const std::optional<std::size_t> length =
        delivery.copyAscii(value, output.bytes().first(usableRoom(output, delivery.terminatorSize)));
    return length && finishText(*length, delivery.terminatorSize, output);
}

#if defined(__SSE2__)
/// The `left` bytes (1 to 15) at `source` with zeros behind them, read into the register without a byte beyond them.
/// Read straight into it, as bytes copied into memory and read back at once in a wider load stall the load.
inline __m128i loadTail(const std::uint8_t* source, std::size_t left) {
    const auto* const bytes = reinterpret_cast<const std::byte*>(source);
    if (left > sizeof(std::uint64_t)) {
        const std::uint64_t front = loadLittleEndian<std::uint64_t>(bytes);
        const std::uint64_t back = loadShort(bytes + sizeof front, left - sizeof front);
        return _mm_set_epi64x(static_cast<long long>(back), static_cast<long long>(front));
    }
    return _mm_set_epi64x(0, static_cast<long long>(loadShort(bytes, left)));
}

/// Stores the first `count` bytes (below 16) of the register at `target`, and nothing beyond them.
inline void storeFront(std::byte* target, __m128i bytes, std::size_t count) {
    if ((count & 8U) != 0) {
        _mm_storeu_si64(target, bytes);
        bytes = _mm_srli_si128(bytes, 8);
        target += 8;
    }
    auto four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
    if ((count & 4U) != 0) {
        storeLittleEndian<std::uint32_t>(target, four);
        four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
        target += 4;
    }
    if ((count & 2U) != 0) {
        storeLittleEndian<std::uint16_t>(target, static_cast<std::uint16_t>(four));
        four >>= 16;
        target += 2;
    }
    if ((count & 1U) != 0) {
        target[0] = static_cast<std::byte>(four & 0xFFU);
    }
}

/// Widens the run of ASCII at the start of `left` bytes (at most sixteen of them) to little-endian UTF-16 at `target`,
/// where `room` bytes are free, writing no byte beyond it; the ASCII bytes widened, or none where they do not fit.
/// `cut` tells that a byte that is no ASCII ends the run.
inline std::size_t widenAsciiRun(const std::uint8_t* source, std::size_t left, std::byte* target, std::size_t room,
                                 bool& fits, bool& cut) {
    constexpr std::size_t lane = sizeof(__m128i);
    const __m128i bytes = left >= lane ? loadUnaligned<__m128i>(source) : loadTail(source, left);
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    cut = high != 0;
    const std::size_t run = high == 0 ? std::min(left, lane) : static_cast<std::size_t>(std::countr_zero(high));
    const std::size_t count = run * sizeof(char16_t);
    fits = count <= room;
    if (run == 0 || !fits) {
        return 0;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i front = _mm_unpacklo_epi8(bytes, zero);
    const __m128i back = _mm_unpackhi_epi8(bytes, zero);
    if (run == lane) {
        storeUnaligned(target, front);
        storeUnaligned(target + lane, back);
        return run;
    }
    if (count >= lane) {
        storeUnaligned(target, front);
        storeFront(target + lane, back, count - lane);
    } else {
        storeFront(target, front, count);
    }
    return run;
}
#else
/// Eight ASCII bytes, in the order of a little-endian load, as eight little-endian UTF-16 units.
inline void widenEight(std::uint64_t eight, std::byte* target) {
    const auto spread = [](std::uint64_t four) {
        four = (four | (four << 16)) & 0x0000FFFF0000FFFFU;
        return (four | (four << 8)) & 0x00FF00FF00FF00FFU;
    };
    storeLittleEndian<std::uint64_t>(target, spread(eight & 0xFFFFFFFFU));
    storeLittleEndian<std::uint64_t>(target + sizeof(std::uint64_t), spread(eight >> 32));
}

/// Widens the run of ASCII at the start of `left` bytes (at most eight of them) to little-endian UTF-16 at `target`,
/// where `room` bytes are free, writing no byte beyond it; the ASCII bytes widened, or none where they do not fit.
/// `cut` tells that a byte that is no ASCII ends the run.
inline std::size_t widenAsciiRun(const std::uint8_t* source, std::size_t left, std::byte* target, std::size_t room,
                                 bool& fits, bool& cut) {
    constexpr std::uint64_t highBits = 0x8080808080808080U;
    const std::size_t take = std::min(left, sizeof(std::uint64_t));
    std::uint64_t eight = 0;
    if (take == sizeof eight) {
        eight = loadLittleEndian<std::uint64_t>(source);
    } else {
        for (std::size_t index = 0; index < take; ++index) {
            eight |= std::uint64_t{source[index]} << (8 * index);
        }
    }
    // The bytes beyond `take` are zeros, which have no high bit.
    const std::uint64_t high = eight & highBits;
    cut = high != 0;
    const std::size_t run = high == 0 ? take : static_cast<std::size_t>(std::countr_zero(high)) / 8;
    fits = run * sizeof(char16_t) <= room;
    if (run == 0 || !fits) {
        return 0;
    }
    if (run == sizeof eight) {
        widenEight(eight, target);
    } else {
        std::array<std::byte, 2 * sizeof(std::uint64_t)> wide;
        widenEight(eight, wide.data());
        copyShort(target, wide.data(), run * sizeof(char16_t));
    }
    return run;
}
#endif

/// UTF-8 text as little-endian UTF-16 in at most `room` bytes: runs of ASCII widened at once, two-byte sequences
/// decoded here, the others by ICU. False where the text does not fit or is malformed (which is the conversion's to
/// report or replace).
bool widenUtf8(const std::uint8_t* source, std::int32_t size, std::byte* target, std::size_t room,
               std::size_t& written) {
    std::size_t used = 0;
    std::int32_t next = 0;
    const auto put = [&](std::uint32_t unit) {
        target[used] = static_cast<std::byte>(unit & 0xFFU);
        target[used + 1] = static_cast<std::byte>(unit >> 8);
        used += sizeof(char16_t);
    };
    while (next < size) {
        bool fits = true;
        bool cut = false;
        const std::size_t run =
            widenAsciiRun(source + next, static_cast<std::size_t>(size - next), target + used, room - used, fits, cut);
        if (!fits) {
            return false;
        }
        used += run * sizeof(char16_t);
        next += static_cast<std::int32_t>(run);
        // A run that a byte of no ASCII cut goes on with that byte, which is decoded without looking again.
        if (!cut) {
            continue;
        }
        const std::uint8_t lead = source[next];
        if (lead >= 0xC2 && lead <= 0xDF && next + 1 < size && (source[next + 1] & 0xC0U) == 0x80) {
            if (used + sizeof(char16_t) > room) {
                return false;
            }
            put(((lead & 0x1FU) << 6) | (source[next + 1] & 0x3FU));
            next += 2;
            continue;
        }
        UChar32 character = 0;
        U8_NEXT(source, next, size, character);
        if (character < 0) {
            return false;
        }
        const std::size_t units = U16_LENGTH(character);
        if (used + units * sizeof(char16_t) > room) {
            return false;
        }
        if (units == 1) {
            put(static_cast<std::uint32_t>(character));
        } else {
            put(U16_LEAD(character));
            put(U16_TRAIL(character));
        }
    }
    written = used;
    return true;
}

bool deliverUtf8AsUtf16(const DrdaDirectDelivery& /*delivery*/, ByteView value, const BaseOutString& output) {
    if (output.buffer() == nullptr || output.capacity() <= wideTerminator || value.size() > INT32_MAX) {
        return false;
    }
    std::size_t written = 0;
    return widenUtf8(reinterpret_cast<const std::uint8_t*>(value.data()), static_cast<std::int32_t>(value.size()),
                     output.buffer(), usableRoom(output, wideTerminator), written) &&
           finishText(written, wideTerminator, output);
}

/// The decoder of each form, for numbers in one byte order.
template <bool bigEndian>
DrdaDirectDecoder decoderOf(DrdaDirectForm form) {
    switch (form) {
    case DrdaDirectForm::Int16AsInt16:
        return deliverNumber<std::int16_t, std::int16_t, bigEndian>;
    case DrdaDirectForm::Int16AsInt32:
        return deliverNumber<std::int16_t, std::int32_t, bigEndian>;
    case DrdaDirectForm::Int16AsInt64:
        return deliverNumber<std::int16_t, std::int64_t, bigEndian>;
    case DrdaDirectForm::Int32AsInt32:
        return deliverNumber<std::int32_t, std::int32_t, bigEndian>;
    case DrdaDirectForm::Int32AsInt64:
        return deliverNumber<std::int32_t, std::int64_t, bigEndian>;
    case DrdaDirectForm::Int32AsDouble:
        return deliverNumber<std::int32_t, double, bigEndian>;
    case DrdaDirectForm::Int64AsInt64:
        return deliverNumber<std::int64_t, std::int64_t, bigEndian>;
    case DrdaDirectForm::Int16AsText:
        return deliverIntegerText<std::int16_t, bigEndian>;
    case DrdaDirectForm::Int32AsText:
        return deliverIntegerText<std::int32_t, bigEndian>;
    case DrdaDirectForm::Int64AsText:
        return deliverIntegerText<std::int64_t, bigEndian>;
    case DrdaDirectForm::DoubleAsDouble:
        return deliverDouble<bigEndian>;
    case DrdaDirectForm::PackedAsText:
        return deliverPackedText;
    case DrdaDirectForm::TimestampTextAsStruct:
        return deliverTimestamp;
    case DrdaDirectForm::TextInSameCodePage:
        return deliverSameCodePage;
    case DrdaDirectForm::AsciiText:
        return deliverAscii;
    case DrdaDirectForm::Utf8AsUtf16:
        return deliverUtf8AsUtf16;
    case DrdaDirectForm::None:
        break;
    }
    return nullptr;
}

DrdaDirectDelivery chooseForm(const DrdaDirectColumnType& column, SQLSMALLINT cType, const ConversionSettings& settings,
                              std::size_t wideUnitSize) {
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

} // namespace

DrdaDirectDelivery drdaChooseDirectDelivery(const DrdaDirectColumnType& column, SQLSMALLINT cType,
                                            const ConversionSettings& settings, std::size_t wideUnitSize) {
    DrdaDirectDelivery delivery = chooseForm(column, cType, settings, wideUnitSize);
    delivery.decode = delivery.bigEndian ? decoderOf<true>(delivery.form) : decoderOf<false>(delivery.form);
    return delivery;
}

} // namespace vantorel
