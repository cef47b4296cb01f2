/*
 * Turns NUMBER bytes into text, doubles, 64-bit integers, digit records and SQL_NUMERIC_STRUCT
 * values. Nearly every conversion first has `oraNumberToDecimal` check the bytes and spread them
 * as decimal digits over an array on the caller's stack, then works only on the sign, digits and
 * exponent of the resulting `DecimalNumber`; that array must outlive it. The 64-bit conversion
 * tries shorter walks over the base-100 pairs first and makes digits only for what those leave
 * over. The byte 0x00 has to be caught before the digit step by the conversions that read it as
 * -1, because that step makes it zero.
 */
#include "oracle/values/number_codec.h"

#include "framework/convert/conversion_errors.h"
#include "framework/convert/numeric_magnitude.h"
#include "oracle/values/number_form.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace vantorel {

using namespace oranumber;

// 123.45 is the bytes C2 02 18 2E: the pairs 01 23 45 become the digits "012345" with exponent 2 *
// (1 + 1) = 4, and normalising drops the leading zero to give "12345" with exponent 3.
bool oraNumberToDecimal(ByteView number, std::array<char, oraNumberMaxDigits>& room, DecimalNumber& value) {
    value = {};
    // No bytes at all read as zero; this has to come before the check, which refuses an empty
    // NUMBER.
    if (number.empty()) {
        return true;
    }
    if (!oraNumberIsValid(number)) {
        return false;
    }
    // After the check a single byte can only be 0x80 or 0x00, and both leave the zero set at the
    // top.
    if (number.size() == 1) {
        return true;
    }
    const bool negative = isNegativeForm(number);
    const ByteView mantissa = mantissaOf(number);
    // The exponent counts base-100 pairs, and the first pair stands before the point at exponent
    // 0. Negative values store it complemented, so it is subtracted from its base instead.
    const int pairExponent =
        negative ? negativeExponentBase - byteAt(number, 0) : byteAt(number, 0) - positiveExponentBase;
    // At most 20 mantissa bytes follow the exponent byte, so two digits for each fit the 40
    // characters of `room`.
    std::size_t count = 0;
    for (const std::byte byte : mantissa) {
        const auto stored = std::to_integer<unsigned>(byte);
        const auto& digits = pairDigits[negative ? negativeMantissaBase - stored : stored - 1];
        room[count++] = digits[0];
        room[count++] = digits[1];
    }
    value = DecimalNumber::normalised({room.data(), count}, 2 * (pairExponent + 1), negative);
    return true;
}

// Takes unchecked bytes, so the shared body validates them before it indexes its pair table with
// them.
std::optional<std::size_t> oraNumberToFixedText(ByteView number, int maxFraction, int padTo, std::span<char> room) {
    return fixedTextOf<false>(number, maxFraction, padTo, room);
}

namespace {

/// The lengths of the forms of one nonzero value, the sign included.
struct TextForms {
    std::size_t plain;    ///< u
    std::size_t exponent; ///< t
    std::size_t fitting;  ///< R: what of the plain form must fit
};

// Counts the characters that `putInteger` writes, the sign included: -131 takes 4. The two must
// agree, since the width decisions are made on this count before anything is written.
std::size_t decimalLength(int value) {
    std::size_t length = value < 0 ? 2 : 1;
    for (unsigned magnitude = static_cast<unsigned>(std::abs(value)); magnitude >= 10; magnitude /= 10) {
        ++length;
    }
    return length;
}

// Measures both forms without writing them, so the choice between them can be made first. The
// counts must match `writePlain` and `writeExponentForm` character for character.
TextForms formsOf(const DecimalNumber& value) {
    const std::size_t sign = value.negative ? 1 : 0;
    const int count = value.digitCount();
    const int point = value.exponent;
    TextForms forms{};
    // A whole number has no fraction to give up, so all of it must fit: digits "12" with exponent
    // 5 are 12000, 5 characters.
    if (point >= count) {
        forms.plain = sign + static_cast<std::size_t>(point);
        forms.fitting = forms.plain;
    } else if (point > 0) {
        // 12.5 has the digits "125" and exponent 2: 4 characters in all, of which only the 2
        // before the point must fit.
        forms.plain = sign + static_cast<std::size_t>(count) + 1;
        forms.fitting = sign + static_cast<std::size_t>(point);
    } else {
        // The digits "12" with exponent -3 are .00012, 6 characters. The 3 zeros behind the point
        // hold one whole zero pair, so 1 + 2 + 1 = 4 characters must fit.
        forms.plain = sign + 1 + static_cast<std::size_t>(-point + count);
        // The zero pairs before the first nonzero one, and one character more.
        const int zeroPairDigits = -point - (isOdd(point) ? 1 : 0);
        forms.fitting = sign + 1 + static_cast<std::size_t>(zeroPairDigits) + 1;
    }
    // The 2 are the point and the 'E'. The point stays even behind a single digit, so 10^100 is
    // "1.E100", 6 characters.
    forms.exponent = sign + static_cast<std::size_t>(count) + 2 + decimalLength(point - 1);
    return forms;
}

// Appends to a fixed buffer. Apart from `putInteger`, nothing here checks the room, so a caller
// must know beforehand that the text fits.
class TextWriter {
public:
    explicit TextWriter(std::span<char> room) : room_(room) {}

    void put(char character) { room_[length_++] = character; }
    void put(std::string_view text) {
        std::memcpy(room_.data() + length_, text.data(), text.size());
        length_ += text.size();
    }
    void putZeros(std::size_t count) {
        std::memset(room_.data() + length_, '0', count);
        length_ += count;
    }
    void putInteger(int value) {
        const auto result = std::to_chars(room_.data() + length_, room_.data() + room_.size(), value);
        length_ = static_cast<std::size_t>(result.ptr - room_.data());
    }
    std::size_t length() const { return length_; }
    // The terminator is not counted, so `length` stays the number of characters of the text.
    void terminate() { room_[length_] = '\0'; }

private:
    std::span<char> room_;
    std::size_t length_ = 0;
};

// Writes exactly the characters that `formsOf` counted as `plain`, with no zero in front of a
// leading point.
void writePlain(const DecimalNumber& value, TextWriter& writer) {
    if (value.negative) {
        writer.put('-');
    }
    const int count = value.digitCount();
    const int point = value.exponent;
    if (point >= count) {
        writer.put(value.digits);
        writer.putZeros(static_cast<std::size_t>(point - count));
    } else if (point > 0) {
        writer.put(value.digits.substr(0, static_cast<std::size_t>(point)));
        writer.put('.');
        writer.put(value.digits.substr(static_cast<std::size_t>(point)));
    } else {
        writer.put('.');
        writer.putZeros(static_cast<std::size_t>(-point));
        writer.put(value.digits);
    }
}

/// Zeros after the fraction up to `scale` digits, within the limit.
void padFraction(const DecimalNumber& value, int scale, std::size_t limit, TextWriter& writer) {
    // A whole number gives a difference of 0 or less, held at 0, so a negative scale never pads.
    const int fraction = std::max(value.digitCount() - value.exponent, 0);
    if (scale <= fraction || writer.length() >= limit) {
        return;
    }
    std::size_t room = limit - writer.length();
    // A whole number has no point yet and needs one before its zeros. With room for a single
    // character nothing is added, as the text would end in a bare point: 12 with scale 2 becomes
    // "12.0" at a limit of 4 and stays "12" at 3.
    if (fraction == 0) {
        if (room < 2) {
            return;
        }
        writer.put('.');
        --room;
    }
    writer.putZeros(std::min(room, static_cast<std::size_t>(scale - fraction)));
}

// `keptDigits` must be at least 1. Digits beyond it are dropped without rounding. The exponent is
// one less than the value's because one digit stands before the point here: 0.15 x 10^101 is
// written 1.5E100.
void writeExponentForm(const DecimalNumber& value, std::size_t keptDigits, TextWriter& writer) {
    if (value.negative) {
        writer.put('-');
    }
    writer.put(value.digits[0]);
    writer.put('.');
    writer.put(value.digits.substr(1, keptDigits - 1));
    writer.put('E');
    writer.putInteger(value.exponent - 1);
}

} // namespace

TTCStatus oraNumberToText(ByteView number, std::span<char> destination, std::uint32_t width, std::int16_t scale,
                          OraNumberText& text) {
    text = {};
    // Checked before any writing, because the plain form may run past `width` and the writer does
    // not stop it.
    if (destination.empty() || destination.size() < std::max<std::size_t>(width, oraNumberTextRoom)) {
        return TTCStatus::BadArgument;
    }
    std::array<char, oraNumberMaxDigits> room{};
    DecimalNumber value;
    if (!oraNumberToDecimal(number, room, value)) {
        return TTCStatus::ValueOutOfRange;
    }
    // The characters before the terminator; a width of 0 leaves room for none.
    const std::size_t limit = width == 0 ? 0 : width - 1;
    TextWriter writer(destination);
    // Each successful path ends here, so the text is terminated and both lengths are set together.
    // The early failures leave both lengths 0.
    auto finish = [&](std::size_t needed, TTCStatus status) {
        writer.terminate();
        text.length = static_cast<std::uint16_t>(writer.length());
        text.needed = static_cast<std::uint32_t>(needed);
        return status;
    };

    // Zero is a lone "0" whatever the scale, without padding; it needs a width of 2 for the digit
    // and the terminator.
    if (value.isZero()) {
        if (width < 2) {
            return TTCStatus::ValueOutOfRange;
        }
        writer.put('0');
        return finish(1, TTCStatus::Ok);
    }
    const TextForms forms = formsOf(value);
    // A plain form that fits wins even when the exponent form is permitted and shorter. Padding
    // counts as part of the form, so `needed` equals `length` here.
    if (forms.plain <= limit) {
        writePlain(value, writer);
        padFraction(value, scale, limit, writer);
        return finish(writer.length(), TTCStatus::Ok);
    }
    // A negative scale alone is not enough. At a limit of 5, 12.3456789 stays plain: its exponent
    // form takes 12 characters against 10, and its 2 integer digits fit. 1.5E100 takes 7
    // characters against 101 and goes the exponent way.
    const bool exponentForm = scale < 0 && (forms.exponent < forms.plain || forms.fitting > limit);
    if (!exponentForm) {
        if (forms.fitting > limit) {
            return TTCStatus::ValueOutOfRange;
        }
        // The caller's conversion cuts the fraction that does not fit.
        writePlain(value, writer);
        // `length` is the whole plain form and so exceeds the limit, yet the status is Ok: the
        // overrun shows only when `length` is compared with the width.
        return finish(forms.plain, TTCStatus::Ok);
    }
    if (forms.exponent <= limit) {
        writeExponentForm(value, value.digits.size(), writer);
        return finish(forms.exponent, TTCStatus::Ok);
    }
    // Each character too many costs one digit, and at least one digit must remain. 1.23456789E100
    // takes 14 characters; at a limit of 10 the excess is 4, so 5 of the 9 digits stay and the
    // text is 1.2345E100.
    const std::size_t excess = forms.exponent - limit;
    if (excess >= value.digits.size()) {
        return TTCStatus::ValueOutOfRange;
    }
    writeExponentForm(value, value.digits.size() - excess, writer);
    return finish(forms.exponent, TTCStatus::DigitsCut);
}

namespace {

/// Digits, an exponent and a sign of at most 40 + 6 characters, as `std::from_chars` reads them.
double nearestDouble(std::string_view digits, int exponent, double outOfRange) {
    std::array<char, oraNumberMaxDigits + 32> text{};
    TextWriter writer(text);
    writer.put(digits);
    writer.put('e');
    writer.putInteger(exponent);
    // `std::from_chars` reports a result that is too large and one that is too small by the same
    // error, so the caller names the value that stands for either.
    double value = outOfRange;
    const auto result = std::from_chars(text.data(), text.data() + writer.length(), value);
    return result.ec == std::errc() ? value : outOfRange;
}

} // namespace

TTCStatus oraNumberToDouble(ByteView number, double& value) {
    value = 0.0;
    // Must precede the digit step, which would make this byte zero.
    if (number.size() == 1 && byteAt(number, 0) == minusOneByte) {
        value = -1.0;
        return TTCStatus::Ok;
    }
    std::array<char, oraNumberMaxDigits> room{};
    DecimalNumber decimal;
    if (!oraNumberToDecimal(number, room, decimal)) {
        return TTCStatus::ValueOutOfRange;
    }
    if (!decimal.isZero()) {
        // The digits are read as a whole number, so their count comes off the exponent: "125" with
        // exponent 2 is read as 125e-1. The sign is put on afterwards, as the digits carry none.
        const double magnitude = nearestDouble(decimal.digits, decimal.exponent - decimal.digitCount(), 0.0);
        value = decimal.negative ? -magnitude : magnitude;
    }
    return TTCStatus::Ok;
}

// Going through decimal text rounds only once, where multiplying or dividing by a power of ten
// that is itself inexact could round twice. 24 characters hold the 20 digits of the largest
// mantissa. A result too small for a double is 0.
double oraNumberScaleDown(std::uint64_t mantissa, unsigned exponent) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), mantissa).ptr;
    return nearestDouble({digits.data(), end}, -static_cast<int>(exponent), 0.0);
}

// As `oraNumberScaleDown`, but a result too large for a double becomes infinity.
double oraNumberScaleUp(std::uint64_t mantissa, unsigned exponent) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), mantissa).ptr;
    return nearestDouble({digits.data(), end}, static_cast<int>(exponent), std::numeric_limits<double>::infinity());
}

namespace {

/// The integer pairs that no 64-bit target can refuse: below 10^18.
constexpr int smallIntegerPairs = static_cast<int>(oraNumberSmallIntegerPairs);

/// The steps of `oraNumberToInt64` for a NUMBER whose integer part has 1 to `smallIntegerPairs` base-100 digits, as
/// most integers in rows are, without making its decimal digits. False leaves any other value, and bytes that are no
/// NUMBER, to the general steps.
/// The integer of the mantissa bytes, one base-100 digit each; unless they were checked, `outside` becomes nonzero for
/// a byte that is no digit.
template <bool negative, bool checked>
std::uint64_t integerOfPairs(ByteView bytes, unsigned& outside) {
    constexpr unsigned lowest = negative ? 2 : 1;
    constexpr unsigned width = pairBase - 1;
    std::uint64_t magnitude = 0;
    for (const std::byte byte : bytes) {
        const auto stored = std::to_integer<unsigned>(byte);
        if constexpr (!checked) {
            // One unsigned comparison tests both bounds: a byte below `lowest` wraps to a huge
            // number, and one above the range leaves more than 99. The walk goes on regardless;
            // the caller throws the sum away when `outside` is set.
            outside |= static_cast<unsigned>(stored - lowest > width);
        }
        magnitude = magnitude * pairBase + (negative ? negativeMantissaBase - stored : stored - 1);
    }
    return magnitude;
}

template <bool checked>
bool smallIntegerOf(ByteView number, std::uint64_t& bits, bool unsignedTarget, TTCStatus& status) {
    // Zero and 0x00 are single bytes and belong to the other steps.
    if (number.size() < 2 || number.size() > oraNumberMaxBytes) {
        return false;
    }
    const std::uint8_t head = byteAt(number, 0);
    const bool negative = head < zeroByte;
    const int integerPairs = (negative ? negativeExponentBase - head : head - positiveExponentBase) + 1;
    // Fewer than 1 integer pair means a value below 1, and more than 9 might overflow the target.
    if (integerPairs < 1 || integerPairs > smallIntegerPairs) {
        return false;
    }
    const ByteView mantissa = mantissaOf(number);
    // Trailing zero pairs are not stored, so there may be fewer bytes than integer pairs: 12000 is
    // C3 02 15, two bytes for three pairs.
    const std::size_t integerBytes = std::min(mantissa.size(), static_cast<std::size_t>(integerPairs));
    const unsigned lowest = negative ? 2 : 1;
    constexpr unsigned width = pairBase - 1;
    unsigned outside = 0;
    std::uint64_t magnitude = negative ? integerOfPairs<true, checked>(mantissa.first(integerBytes), outside)
                                       : integerOfPairs<false, checked>(mantissa.first(integerBytes), outside);
    bool fraction = false;
    for (std::size_t at = integerBytes; at < mantissa.size(); ++at) {
        const auto stored = std::to_integer<unsigned>(mantissa[at]);
        if constexpr (!checked) {
            outside |= static_cast<unsigned>(stored - lowest > width);
        }
        // A zero pair is stored as 1, or as 101 in a negative value; anything else behind the
        // point means that digits are lost.
        fraction = fraction || stored != (negative ? negativeMantissaBase : 1U);
    }
    // Bytes outside the digit range go to the general steps, whose check refuses them. This comes
    // before `bits` and `status` are set.
    if (outside != 0) {
        return false;
    }
    // Puts back the zero pairs that were not stored: 120 from the bytes of 12000 is multiplied by
    // 100 once.
    for (std::size_t at = integerBytes; at < static_cast<std::size_t>(integerPairs); ++at) {
        magnitude *= pairBase;
    }
    bits = 0;
    // Tested before the sign, so a zero in negative form is accepted for an unsigned target too.
    if (magnitude == 0 && !fraction) {
        status = TTCStatus::Ok;
        return true;
    }
    if (unsignedTarget && negative) {
        status = TTCStatus::ValueOutOfRange;
        return true;
    }
    // Unsigned subtraction wraps to the two's complement pattern of the negative value.
    bits = negative ? 0 - magnitude : magnitude;
    status = fraction ? TTCStatus::DigitsCut : TTCStatus::Ok;
    return true;
}

/// The general steps of `oraNumberToInt64`, through the value's decimal digits; out of line, so that the common
/// values do not pay for their room.
[[gnu::noinline]] TTCStatus integerOfDigits(ByteView number, std::uint64_t& bits, bool unsignedTarget) {
    std::array<char, oraNumberMaxDigits> room{};
    DecimalNumber value;
    if (!oraNumberToDecimal(number, room, value)) {
        return TTCStatus::ValueOutOfRange;
    }
    if (value.isZero()) {
        return TTCStatus::Ok;
    }
    // Stands before the test for values below 1, so -0.5 is out of range for an unsigned target,
    // while a signed one gets 0 with `DigitsCut`. `bits` is already 0 from `int64Of`, so the early
    // returns leave it.
    if (unsignedTarget && value.negative) {
        return TTCStatus::ValueOutOfRange;
    }
    if (value.exponent <= 0) {
        return TTCStatus::DigitsCut;
    }
    const std::optional<std::uint64_t> magnitude = value.integerPart();
    // The negative side reaches one further: 2^63 itself is taken for a negative value and refused
    // for a positive signed one.
    const std::uint64_t largest = unsignedTarget   ? std::numeric_limits<std::uint64_t>::max()
                                  : value.negative ? std::uint64_t{1} << 63
                                                   : (std::uint64_t{1} << 63) - 1;
    if (!magnitude || *magnitude > largest) {
        return TTCStatus::ValueOutOfRange;
    }
    bits = value.negative ? 0 - *magnitude : *magnitude;
    return value.hasFraction() ? TTCStatus::DigitsCut : TTCStatus::Ok;
}

// Runs the steps from cheapest to most general; each either settles the value or leaves it to the
// next.
template <bool checked>
TTCStatus int64Of(ByteView number, std::uint64_t& bits, bool unsignedTarget) {
    bits = 0;
    // `oraNumberToSmallInteger` does not test its digits, so only bytes checked before may take
    // it.
    if constexpr (checked) {
        if (std::int64_t value = 0; oraNumberToSmallInteger(OraCheckedNumber{number}, value)) {
            if (unsignedTarget && value < 0) {
                return TTCStatus::ValueOutOfRange;
            }
            bits = static_cast<std::uint64_t>(value);
            return TTCStatus::Ok;
        }
    }
    // All bits set is -1 for a signed target and the largest value for an unsigned one. It is `Ok`
    // for both, unlike other negative values.
    if (number.size() == 1 && byteAt(number, 0) == minusOneByte) {
        bits = std::numeric_limits<std::uint64_t>::max();
        return TTCStatus::Ok;
    }
    if (TTCStatus status = TTCStatus::Ok; smallIntegerOf<checked>(number, bits, unsignedTarget, status)) {
        return status;
    }
    return integerOfDigits(number, bits, unsignedTarget);
}

} // namespace

TTCStatus oraNumberToInt64(ByteView number, std::uint64_t& bits, bool unsignedTarget) {
    return int64Of<false>(number, bits, unsignedTarget);
}

TTCStatus oraNumberToInt64(OraCheckedNumber number, std::uint64_t& bits, bool unsignedTarget) {
    return int64Of<true>(number.bytes, bits, unsignedTarget);
}

// When the bytes are no NUMBER, the record and its length stay as they were.
TTCStatus oraNumberToDecimalDigits(ByteView number, std::uint16_t marker, DecimalDigitRecord& record,
                                   std::uint32_t& recordLength) {
    std::array<char, oraNumberMaxDigits> room{};
    DecimalNumber value;
    if (!oraNumberToDecimal(number, room, value)) {
        return TTCStatus::ValueOutOfRange;
    }
    record.exponent = static_cast<std::int16_t>(value.exponent);
    record.digitCount = static_cast<std::uint16_t>(value.digitCount());
    record.negative = value.negative ? 1 : 0;
    record.exponentForm = marker;
    std::memcpy(record.digits, value.digits.data(), value.digits.size());
    // Covers only the digits in use, so 12.5 gives 8 + 3 = 11; what lies behind them in the record
    // is not written.
    recordLength = static_cast<std::uint32_t>(offsetof(DecimalDigitRecord, digits) + value.digits.size());
    return TTCStatus::Ok;
}

namespace {

// 2^128 - 1, the most that the 16 bytes of the structure's magnitude hold.
constexpr std::string_view largestNumericMagnitude = "340282366920938463463374607431768211455";
constexpr int numericScaleLimit = 39;

/// Whether the digits followed by so many zeros reach 2^128.
bool exceedsNumeric(std::string_view digits, std::size_t zeros) {
    // Relies on digits without leading zeros: then the longer number is the larger, and only equal
    // lengths need comparing digit by digit.
    const std::size_t total = digits.size() + zeros;
    if (total != largestNumericMagnitude.size()) {
        return total > largestNumericMagnitude.size();
    }
    for (std::size_t index = 0; index < total; ++index) {
        const char digit = index < digits.size() ? digits[index] : '0';
        if (digit != largestNumericMagnitude[index]) {
            return digit > largestNumericMagnitude[index];
        }
    }
    // No difference means the largest magnitude itself, which still fits.
    return false;
}

// ODBC marks a positive value by sign 1, so a structure of zeros alone would read as negative.
void setPositiveZero(SQL_NUMERIC_STRUCT& numeric) {
    numeric = {};
    numeric.precision = 1;
    numeric.sign = 1;
}

// `zeros` are appended to the digits to form the unscaled integer. The range is tested first, so a
// value that does not fit leaves the structure untouched.
TTCStatus fillNumeric(std::string_view digits, std::size_t zeros, int precision, int scale, bool negative,
                      SQL_NUMERIC_STRUCT& numeric) {
    if (exceedsNumeric(digits, zeros)) {
        (void)failValueDoesNotFit();
        return TTCStatus::Error;
    }
    numeric = {};
    (void)digitsToNumeric(digits, std::as_writable_bytes(std::span(numeric.val)), zeros);
    numeric.precision = static_cast<SQLCHAR>(precision);
    numeric.scale = static_cast<SQLSCHAR>(scale);
    numeric.sign = negative ? 0 : 1;
    return TTCStatus::Ok;
}

/// Below 0.01, fraction digits beyond the structure's scale are rounded away with a warning.
TTCStatus fillRoundedNumeric(const DecimalNumber& value, SQL_NUMERIC_STRUCT& numeric) {
    std::array<char, oraNumberMaxDigits> room{};
    const DecimalNumber rounded = value.roundedToScale(numericScaleLimit, room.data());
    // Posted even when the value rounds away to zero.
    warn(Error::FractionalTruncation);
    if (rounded.isZero()) {
        setPositiveZero(numeric);
        return TTCStatus::Ok;
    }
    // The magnitude must be in units of 10^-39. A value rounded to 5E-10 has 1 - (-9) = 10
    // fraction digits, so 29 zeros follow its 5.
    const int fraction = rounded.digitCount() - rounded.exponent;
    return fillNumeric(rounded.digits, static_cast<std::size_t>(numericScaleLimit - fraction), numericScaleLimit,
                       numericScaleLimit, rounded.negative, numeric);
}

} // namespace

TTCStatus oraNumberToNumeric(ByteView number, SQL_NUMERIC_STRUCT& numeric) {
    std::array<char, oraNumberMaxDigits> room{};
    DecimalNumber value;
    if (!oraNumberToDecimal(number, room, value)) {
        return TTCStatus::ValueOutOfRange;
    }
    if (value.isZero()) {
        setPositiveZero(numeric);
        return TTCStatus::Ok;
    }
    const int count = value.digitCount();
    const int point = value.exponent;
    // 12000 becomes the digits "12" with 3 zeros, precision 5 and scale 0.
    if (point >= count) {
        return fillNumeric(value.digits, static_cast<std::size_t>(point - count), point, 0, value.negative, numeric);
    }
    const int scale = count - point;
    if (scale > numericScaleLimit && point <= -2) {
        return fillRoundedNumeric(value, numeric);
    }
    // Reached only with exponent 0 or -1 and 39 or 40 digits: from 0.01 upward, a fraction that is
    // too long is refused and not rounded.
    if (scale > numericScaleLimit) {
        (void)failValueDoesNotFit();
        return TTCStatus::Error;
    }
    // The precision also covers zeros directly behind the point: .00012 has 2 digits but scale 5,
    // so precision 5, while 12.5 has precision 3 and scale 1.
    return fillNumeric(value.digits, 0, std::max(count, scale), scale, value.negative, numeric);
}

} // namespace vantorel
