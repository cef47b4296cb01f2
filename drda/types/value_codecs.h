#pragma once

#include "framework/convert/value.h"
#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <sql.h>
#include <string_view>

namespace vantorel {

class BaseOutString;
class CharacterConverter;

/// The server's encodings of numbers, dates and times, and the forms that the framework converts from and to:
/// packed and zoned decimal, DECFLOAT (IEEE 754 decimal64 and decimal128, densely packed), the hexadecimal floating
/// point of the mainframe servers, and date and time text. Nothing here allocates or keeps state, and nothing reads
/// or writes outside the bytes it is given.
///
/// Decoders of what a server sent answer false for a value that its description cannot hold and post nothing: the
/// caller reports the reply as malformed. Encoders of the application's values post their own diagnostic.

/// A DECFLOAT special value, as the point position (`DecimalDigitRecord::exponent`) of a digit record holds it. The
/// record's digits then hold the text ("NaN", "-NaN", ..., "-Infinity").
enum class DecfloatSpecial : std::int16_t {
    NaN = 32761,
    NegativeNaN = 32762,
    SignalingNaN = 32763,
    NegativeSignalingNaN = 32764,
    Infinity = 32765,
    NegativeInfinity = 32766,
};

/// A point position that no record may carry; the encoder refuses it.
inline constexpr std::int16_t decfloatInvalidPointPosition = 32767;

[[nodiscard]] constexpr bool isDecfloatSpecial(std::int16_t pointPosition) {
    return pointPosition >= static_cast<std::int16_t>(DecfloatSpecial::NaN) &&
           pointPosition <= static_cast<std::int16_t>(DecfloatSpecial::NegativeInfinity);
}

/// The two DECFLOAT sizes.
inline constexpr std::size_t decimal64Size = 8;
inline constexpr std::size_t decimal128Size = 16;
/// Digits of the coefficient.
inline constexpr std::size_t decimal64Digits = 16;
inline constexpr std::size_t decimal128Digits = 34;

/// The bytes of a packed decimal of so many digits.
[[nodiscard]] constexpr std::size_t drdaPackedSize(std::uint8_t precision) {
    return (static_cast<std::size_t>(precision) + 2) / 2;
}

/// Packed decimal, two digits a byte and the sign (0xD negative, anything else positive) in the last half-byte, with
/// `scale` digits after the point. The digits are not validated. False for no bytes, or more digits than a record
/// holds.
[[nodiscard]] bool drdaPackedToDigits(DecimalDigitRecord& record, ByteView packed, std::uint8_t scale);

/// Zoned decimal, one digit a byte in the zone of the CCSID's digits and the sign in the last byte's zone (0xD
/// negative, any other positive). A negative sign zone in the caller's buffer is rewritten to the digits' zone. False,
/// touching no byte, for no bytes or more digits than a record holds, and when the CCSID's zone cannot be found out
/// (the converter has posted why).
[[nodiscard]] bool drdaZonedToDigits(DecimalDigitRecord& record, ByteSpan zoned, std::uint8_t scale,
                                     std::uint32_t ccsid, CharacterConverter& converter);

/// Fills `drdaPackedSize(precision)` bytes of `packed`, which has room for them, with the record's value at so
/// many digits after the point. Callers pass records already brought to the precision and scale; digits beyond
/// them on either side are dropped.
void drdaDigitsToPacked(ByteSpan packed, const DecimalDigitRecord& record, std::uint8_t precision, std::uint8_t scale);

/// Fills all of `zoned` with the record's value at so many digits after the point, in the zone of the CCSID's
/// digits. Fails when that zone cannot be found out.
Status drdaDigitsToZoned(ByteSpan zoned, const DecimalDigitRecord& record, std::uint8_t scale, std::uint32_t ccsid,
                         CharacterConverter& converter);

/// A decimal64 (8 bytes) or decimal128 (16 bytes). A finite value has the exponent form set and no leading zeros
/// (zero is the one digit 0); a special value has its sentinel and text. False for any other size.
[[nodiscard]] bool drdaDecfloatToDigits(DecimalDigitRecord& record, ByteView decfloat);

/// Fills all of `decfloat`, of 8 or 16 bytes. A record of more digits than the format has is cut to its leading ones
/// and its exponent raised by the digits dropped (truncation). An exponent beyond the format's range (after the
/// coefficient's spare digits and trailing zeros are used), a point position of 32767 or another size fail with
/// 22003, and characters that are no digits with 22018.
Status drdaDigitsToDecfloat(ByteSpan decfloat, const DecimalDigitRecord& record);

/// What `drdaDecfloatToText` did.
enum class DecfloatText : std::uint8_t {
    Written,
    /// A finite value's text does not fit, and nothing was written: convert the digits instead.
    DoesNotFit,
    /// False for a size other than 8 or 16.
    Malformed,
};

/// The DECFLOAT's text ("123.45", "1.2345E5", "-Infinity"), terminated, with its length stored. A special value
/// that does not fit is cut with warning 01004.
[[nodiscard]] DecfloatText drdaDecfloatToText(const BaseOutString& out, ByteView decfloat);

/// The nearest float or double: infinity only when the value lies beyond the type's range, a subnormal or a zero of
/// the value's sign when it is too small for it. NaN for a size other than 8 or 16.
[[nodiscard]] float drdaDecfloatToFloat(ByteView decfloat);
[[nodiscard]] double drdaDecfloatToDouble(ByteView decfloat);

/// One of the two above into the application's buffer, with the length 4 or 8 stored.
void drdaDecfloatToBinary(const BaseOutString& out, ByteView decfloat, bool asDouble);

/// Whether the whole text is a DECFLOAT special value ("INF", "-nan", "+sNaN", "Infinity", ... in any case); if so
/// it is encoded into the first 16 bytes of `decfloat` when `precision` is above 16, else into the first 8, which
/// `decfloat` has. Nothing is written for other text, which the caller converts as a number.
[[nodiscard]] bool drdaDecfloatSpecialFromText(ByteSpan decfloat, std::string_view text, std::uint8_t precision);
[[nodiscard]] bool drdaDecfloatSpecialFromTextW(ByteSpan decfloat, std::u16string_view text, std::uint8_t precision);

/// Hexadecimal floating point (sign, 7-bit exponent of 16 in excess 64, fraction) as its IEEE value: exact for a
/// single in range, infinity beyond it, a subnormal or signed zero below it; every double is finite and loses only
/// the lowest three bits of its fraction.
[[nodiscard]] float drdaHexFloatToFloat(std::uint32_t hexFloat);
[[nodiscard]] double drdaHexDoubleToDouble(std::uint64_t hexDouble);

/// The characters of each form: year-month-day (or month/day/year), hour.minute.second and
/// year-month-day-hour.minute.second.microseconds.
inline constexpr std::size_t drdaDateTextLength = 10;
inline constexpr std::size_t drdaTimeTextLength = 8;
inline constexpr std::size_t drdaTimestampTextLength = 26;

/// The parsers read the fields at their fixed positions, whatever stands between them, and do not validate the
/// digits (the framework checks the fields). False for text shorter than the form.
[[nodiscard]] bool drdaParseDate(SQL_DATE_STRUCT& date, std::string_view text);
[[nodiscard]] bool drdaParseDateW(SQL_DATE_STRUCT& date, std::u16string_view text);
[[nodiscard]] bool drdaParseTime(SQL_TIME_STRUCT& time, std::string_view text);
[[nodiscard]] bool drdaParseTimeW(SQL_TIME_STRUCT& time, std::u16string_view text);
[[nodiscard]] bool drdaParseTimestamp(SQL_TIMESTAMP_STRUCT& timestamp, std::string_view text);
[[nodiscard]] bool drdaParseTimestampW(SQL_TIMESTAMP_STRUCT& timestamp, std::u16string_view text);

/// Terminated text in the server's forms; the length without the terminator. The text is cut to the room, as
/// `snprintf` cuts, for fields beyond their widths.
std::size_t drdaFormatDate(std::span<char> text, const SQL_DATE_STRUCT& date);
std::size_t drdaFormatTime(std::span<char> text, const SQL_TIME_STRUCT& time);
std::size_t drdaFormatTimestamp(std::span<char> text, const SQL_TIMESTAMP_STRUCT& timestamp);

} // namespace vantorel
