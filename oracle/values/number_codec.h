#pragma once

// Oracle's NUMBER form: an exponent byte and up to 20 base-100 digits ("pairs"). Positive values have the exponent
// byte 0xC1 + e and the bytes pair + 1; negative values the complemented exponent byte 0x3E - e, the bytes 101 - pair
// and, when shorter than 21 bytes, the terminator 102. Zero is the single byte 0x80.
//
// Every function here is free of state, allocates nothing and reads and writes only the bytes it is given. The
// decoders check their input: bytes that are not a NUMBER give `ValueOutOfRange`, as a value that does not fit does,
// so the row decoder can treat both alike. Only `oraNumberToNumeric` posts to the thread's error list; every other
// status is for the caller to record.

#include "framework/convert/decimal_number.h"
#include "framework/convert/value.h"
#include "oracle/tns/status.h"
#include "support/base/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <sql.h>
#include <sqltypes.h>

namespace vantorel {

inline constexpr std::size_t oraNumberMaxBytes = 21;
inline constexpr std::size_t oraNumberMaxPairs = 20;
inline constexpr std::size_t oraNumberMaxDigits = 2 * oraNumberMaxPairs;

/// A length byte followed by the NUMBER bytes, the form in which binds and the direct-path stream carry a NUMBER.
using OraNumberBuffer = std::array<std::byte, oraNumberMaxBytes + 1>;

/// The bytes of a length-prefixed NUMBER, without its length byte.
[[nodiscard]] inline ByteView oraNumberBytes(const OraNumberBuffer& buffer) {
    return ByteView(buffer).subspan(1, std::to_integer<std::size_t>(buffer[0]));
}

/// The room that `oraNumberToText` may need besides the caller's width: the longest plain form of any NUMBER and its
/// terminator.
inline constexpr std::size_t oraNumberTextRoom = 171;

/// Whether the bytes are a NUMBER that the decoders read: 1 to 21 bytes; a single byte only 0x80 (zero) or 0x00
/// (read as -1); mantissa bytes 1 to 100 for a positive value and 2 to 101 for a negative one, which may end with
/// the terminator 102.
[[nodiscard]] bool oraNumberIsValid(ByteView number);

/// NUMBER bytes that have passed `oraNumberIsValid` already, as every NUMBER that the row reader stores in a define
/// has: the decoders that take them read them in one walk, without checking them again. Bytes that were not checked
/// must not be wrapped so; should they be no NUMBER after all, the result is wrong but nothing outside them is read.
struct OraCheckedNumber {
    ByteView bytes;
};

/// The value as 0.d1d2... x 10^exponent over `room`, without leading or trailing zeros. False for bytes that are not
/// a NUMBER. The byte 0x00 reads as zero here.
[[nodiscard]] bool oraNumberToDecimal(ByteView number, std::array<char, oraNumberMaxDigits>& room,
                                      DecimalNumber& value);

/// The fixed form of a nonzero NUMBER whose fraction has at most `maxFraction` digits, written straight from its
/// bytes as the conversions write a decimal: a '-' for a negative value, no zero before the point, and the fraction
/// padded with zeros to `padTo` digits; the point only when a fraction is written. None, and nothing to rely on in
/// `room`, for zero, for bytes that are no NUMBER or not in their shortest form, for more fraction digits, and for a
/// text longer than `room`.
[[nodiscard]] std::optional<std::size_t> oraNumberToFixedText(ByteView number, int maxFraction, int padTo,
                                                              std::span<char> room);
[[nodiscard]] std::optional<std::size_t> oraNumberToFixedText(OraCheckedNumber number, int maxFraction, int padTo,
                                                              std::span<char> room);

struct OraNumberText {
    std::uint16_t length = 0; ///< the characters written, before the terminator
    std::uint32_t needed = 0; ///< the characters of the whole chosen form
};

/// Writes the value as text with a terminator, for a target of `width` bytes (text and terminator). A positive
/// `scale` pads the fraction with zeros to that many digits as far as the width allows; a negative one permits the
/// exponent form ("1.5E100"). A plain form whose integer digits fit is written whole even when its fraction does
/// not, so `destination` must hold `width` and `oraNumberTextRoom` bytes, whichever is more; with less room, or
/// none, the result is `BadArgument`. `DigitsCut` when an exponent form lost digits to the width (`needed` tells how
/// many characters the whole one takes), `ValueOutOfRange` when nothing fits.
[[nodiscard]] TTCStatus oraNumberToText(ByteView number, std::span<char> destination, std::uint32_t width,
                                        std::int16_t scale, OraNumberText& text);

/// The nearest double. 0x00 gives -1.0.
[[nodiscard]] TTCStatus oraNumberToDouble(ByteView number, double& value);

/// Cut toward zero: `DigitsCut` when a fraction was dropped. `ValueOutOfRange` (and 0) outside the 64-bit range of
/// the target; for an unsigned target every negative value is outside it. 0x00 gives all bits set.
[[nodiscard]] TTCStatus oraNumberToInt64(ByteView number, std::uint64_t& bits, bool unsignedTarget);
[[nodiscard]] TTCStatus oraNumberToInt64(OraCheckedNumber number, std::uint64_t& bits, bool unsignedTarget);

/// Fills the record (`exponentForm` receives `marker`) and gives its length, 8 plus the digits.
[[nodiscard]] TTCStatus oraNumberToDecimalDigits(ByteView number, std::uint16_t marker, DecimalDigitRecord& record,
                                                 std::uint32_t& recordLength);

/// With the precision and scale that the value needs. More than 39 fraction digits of a value below 0.01 are rounded
/// away with the warning 01S07; a value that does not fit posts 22003 and gives `Error`.
[[nodiscard]] TTCStatus oraNumberToNumeric(ByteView number, SQL_NUMERIC_STRUCT& numeric);

void oraNumberFromInt32(std::int32_t value, OraNumberBuffer& number);
void oraNumberFromUInt32(std::uint32_t value, OraNumberBuffer& number);
void oraNumberFromInt64(std::int64_t value, OraNumberBuffer& number);
void oraNumberFromUInt64(std::uint64_t value, OraNumberBuffer& number);

/// The NUMBER of the shortest decimal text that reads back as the double. `ValueOutOfRange` for NaN, infinity and
/// magnitudes beyond 9.99...E125; magnitudes below 1E-130 become zero.
[[nodiscard]] TTCStatus oraNumberFromDouble(double value, OraNumberBuffer& number);

/// Rounded half up to the 20 pairs that a NUMBER carries. `ValueOutOfRange` for a magnitude that is too large, which
/// leaves `length` 0; one that is too small becomes zero.
[[nodiscard]] TTCStatus oraNumberFromDecimalParts(const DecimalNumber& value,
                                                  std::span<std::byte, oraNumberMaxBytes> bytes, std::uint8_t& length);
[[nodiscard]] TTCStatus oraNumberFromDecimalParts(const DecimalDigitRecord& record,
                                                  std::span<std::byte, oraNumberMaxBytes> bytes, std::uint8_t& length);

/// `oraNumberFromDecimalParts` into a length-prefixed NUMBER.
[[nodiscard]] TTCStatus oraNumberFromDecimal(const DecimalDigitRecord& record, OraNumberBuffer& number);

/// The double nearest to `mantissa` x 10^-`exponent`, and to `mantissa` x 10^`exponent`.
[[nodiscard]] double oraNumberScaleDown(std::uint64_t mantissa, unsigned exponent);
[[nodiscard]] double oraNumberScaleUp(std::uint64_t mantissa, unsigned exponent);

} // namespace vantorel
