/*
 * Converts decimal numbers between text, packed decimals, digit records, integers and doubles,
 * with DecimalNumber as the common form. Its value is 0.digits times ten to the exponent, so
 * 123.45 is "12345" with exponent 3; outer zeros are stripped, and zero has no digits. The digits
 * are a view into the caller's room or record, which must outlive the number. Reading functions
 * produce this form, truncation and rounding work on it, and packing and integerPart look digits
 * up by their position.
 */
#include "framework/convert/decimal_number.h"

#include "framework/convert/ascii_text.h"
#include "framework/diag/errors.h"
#include "support/text/characters.h"
#include "support/text/stepping.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vantorel {
namespace {

constexpr unsigned packedPlus = 0xC;
constexpr unsigned packedMinus = 0xD;
constexpr unsigned halfByteBits = 4;
constexpr unsigned halfByteMask = 0xF;

// Mirrors the fields in front of the digits of a DecimalDigitRecord. The assertion below makes
// sure that the digits start right behind it, where the record functions address them.
struct DigitRecordHeader {
    std::int16_t exponent;
    std::uint16_t digitCount;
    std::uint16_t negative;
    std::uint16_t exponentForm;
};
static_assert(sizeof(DigitRecordHeader) == offsetof(DecimalDigitRecord, digits));

/// White space includes the ideographic space of a process that runs in a Shift-JIS locale.
std::string_view skipSpace(std::string_view text) {
    constexpr std::string_view ideographicSpace = "\x81\x40";
    text = skipAsciiSpace(text);
    while (text.starts_with(ideographicSpace) && zoIsLeadByte(text)) {
        text = skipAsciiSpace(text.substr(ideographicSpace.size()));
    }
    return text;
}

// Takes one sign at most: in "+-5" the minus stays behind and makes the text unreadable.
bool takeSign(std::string_view& text) {
    return !takeCharacter(text, '+') && takeCharacter(text, '-');
}

std::string_view takeDigits(std::string_view& text) {
    std::size_t count = 0;
    while (count < text.size() && isAsciiDigit(static_cast<unsigned char>(text[count]))) {
        ++count;
    }
    const std::string_view digits = text.substr(0, count);
    text.remove_prefix(count);
    return digits;
}

std::size_t dropLeadingZeros(std::string_view& digits) {
    // For text of zeros alone the search gives npos, which the minimum turns into the whole
    // length.
    const std::size_t zeros = std::min(digits.find_first_not_of('0'), digits.size());
    digits.remove_prefix(zeros);
    return zeros;
}

void dropTrailingZeros(std::string_view& digits) {
    while (digits.ends_with('0')) {
        digits.remove_suffix(1);
    }
}

} // namespace

// A leading zero or space takes a place with it, so "0012" with exponent 4 becomes "12" with
// exponent 2; trailing zeros leave the exponent alone. A zero gives up its sign and exponent and
// keeps only exponentForm.
DecimalNumber DecimalNumber::normalised(std::string_view digits, int exponent, bool negative, bool exponentForm) {
    while (digits.starts_with('0') || digits.starts_with(' ')) {
        digits.remove_prefix(1);
        --exponent;
    }
    dropTrailingZeros(digits);
    if (digits.empty()) {
        return {.exponentForm = exponentForm};
    }
    return {digits, exponent, negative, exponentForm};
}

DecimalNumber DecimalNumber::truncatedToScale(int scale) const {
    // exponent + scale counts the digits up to the last place kept: 12.345 at scale 1 keeps 2 + 1
    // of them and gives 12.3. A negative sum keeps none and gives zero.
    const auto kept = static_cast<std::size_t>(std::max(exponent + scale, 0));
    return normalised(digits.substr(0, kept), exponent, negative, exponentForm);
}

DecimalNumber DecimalNumber::roundedToScale(int scale, char* room) const {
    // The first dropped digit decides alone, so a half is rounded away from zero for either sign.
    if (digitAt(exponent + scale) < '5') {
        return truncatedToScale(scale);
    }
    auto kept = static_cast<std::size_t>(exponent + scale);
    // Nines at the end would turn into zeros, so they are dropped and the digit before them is
    // raised: 1.996 at scale 2 becomes "2". If nothing remains, as for 9.96 at scale 1, the result
    // is a single 1 one place higher, here 10.
    while (kept > 0 && digits[kept - 1] == '9') {
        --kept;
    }
    if (kept == 0) {
        return {"1", exponent + 1, negative, exponentForm};
    }
    // decimalOfDouble passes the memory that already holds the digits, so the ranges may overlap.
    std::memmove(room, digits.data(), kept);
    ++room[kept - 1];
    return {{room, kept}, exponent, negative, exponentForm};
}

// Ignores the sign and the fraction, and gives nothing if 64 bits are not enough. 1200 is held as
// "12" with exponent 4, so digitAt must give '0' for positions past the last digit.
std::optional<std::uint64_t> DecimalNumber::integerPart() const {
    std::uint64_t value = 0;
    for (int position = 0; position < exponent; ++position) {
        if (__builtin_mul_overflow(value, 10U, &value) ||
            __builtin_add_overflow(value, digitAt(position) - '0', &value)) {
            return std::nullopt;
        }
    }
    return value;
}

std::optional<WrittenExponent> parseExponent(std::string_view text) {
    std::string_view rest = text;
    const bool negative = takeSign(rest);
    const std::string_view digits = takeDigits(rest);
    int magnitude = 0;
    // An empty run of digits is an error for from_chars too, so a bare "E" or "E+" is refused.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), magnitude).ec != std::errc()) {
        return std::nullopt;
    }
    const int value = negative ? -magnitude : magnitude;
    if (value < INT16_MIN || value > INT16_MAX) {
        return std::nullopt;
    }
    return WrittenExponent{value, text.size() - rest.size()};
}

// White space may stand before and after the sign and at the end, and digits are needed on at
// least one side of the point. number is set only on success.
Status parseDecimalText(std::string_view text, DigitRoom& room, DecimalNumber& number) {
    text = skipSpace(text);
    const bool negative = takeSign(text);
    text = skipSpace(text);
    std::string_view whole = takeDigits(text);
    std::string_view fraction = takeCharacter(text, '.') ? takeDigits(text) : std::string_view();
    if (whole.empty() && fraction.empty()) {
        return fail(Error::InvalidCharacterValue);
    }

    std::int64_t exponent = 0;
    const bool exponentForm = takeCharacter(text, 'E') || takeCharacter(text, 'e');
    if (exponentForm) {
        const std::optional<WrittenExponent> written = parseExponent(text);
        if (!written) {
            return fail(Error::InvalidCharacterValue);
        }
        exponent = written->value;
        text.remove_prefix(written->length);
    }

    // In "0.00120e3" the whole part vanishes, the two zeros after the point lower the exponent
    // from 3 to 1, and "12" is left: 0.12 times ten, or 1.2.
    dropLeadingZeros(whole);
    exponent += static_cast<std::int64_t>(whole.size());
    if (whole.empty()) {
        exponent -= static_cast<std::int64_t>(dropLeadingZeros(fraction));
    }
    dropTrailingZeros(fraction);
    // Zeros at the end of the whole part may go only if no fraction follows: 1200 becomes "12",
    // but 100.5 needs its zeros.
    if (fraction.empty()) {
        dropTrailingZeros(whole);
    }
    const std::size_t count = whole.size() + fraction.size();
    if (!skipSpace(text).empty() || count > room.size()) {
        return fail(Error::InvalidCharacterValue);
    }
    if (count == 0) {
        number = {.exponentForm = exponentForm};
        return Status::Ok;
    }
    // Keeps the exponent within the 16 bits that writeDigitRecord stores. The sum is built in 64
    // bits so that it cannot overflow before this check.
    if (exponent < INT16_MIN || exponent > INT16_MAX) {
        return fail(Error::NumericOutOfRange);
    }
    std::copy(fraction.begin(), fraction.end(), std::copy(whole.begin(), whole.end(), room.data()));
    number = {{room.data(), count}, static_cast<int>(exponent), negative, exponentForm};
    return Status::Ok;
}

Status unpackDecimal(ByteView packed, int scale, DigitRoom& room, DecimalNumber& number) {
    if (packed.empty() || packed.size() > room.size() / 2) {
        return fail(Error::InvalidCharacterValue);
    }
    // The last half byte is the sign, so n bytes hold 2n - 1 digits. The bytes 12 3C at scale 2
    // give "123" with exponent 3 - 2 = 1, which is 1.23.
    const std::size_t count = 2 * packed.size() - 1;
    for (std::size_t index = 0; index < count; ++index) {
        const auto pair = std::to_integer<unsigned>(packed[index / 2]);
        const unsigned digit = index % 2 == 0 ? pair >> halfByteBits : pair & halfByteMask;
        if (digit > 9) {
            return fail(Error::InvalidCharacterValue);
        }
        room[index] = static_cast<char>('0' + digit);
    }
    // Only packedMinus makes the number negative; other values in the sign's place count as plus.
    const bool negative = (std::to_integer<unsigned>(packed.back()) & halfByteMask) == packedMinus;
    number = DecimalNumber::normalised({room.data(), count}, static_cast<int>(count) - scale, negative);
    return Status::Ok;
}

void packDecimal(const DecimalNumber& number, int scale, ByteSpan packed) {
    const auto digitAt = [&](int position) { return static_cast<unsigned>(number.digitAt(position) - '0'); };
    const unsigned sign = number.negative ? packedMinus : packedPlus;
    // The position of the digit for the first half byte. For 1.23 at scale 2 in three bytes it is
    // 1 + 2 - 5 = -2, which gives 00 12 3C. Digits before it or beyond the scale are left out
    // without an error, so the caller must make the number fit first.
    int position = number.exponent + scale - static_cast<int>(2 * packed.size() - 1);
    for (std::byte& pair : packed) {
        const unsigned low = &pair == &packed.back() ? sign : digitAt(position + 1);
        pair = static_cast<std::byte>(digitAt(position) << halfByteBits | low);
        position += 2;
    }
}

DecimalNumber readDigitRecord(const void* record) {
    // The count is limited to maxDigits, so that a larger one cannot lead the view past the
    // record.
    const auto header = loadUnaligned<DigitRecordHeader>(record);
    const std::string_view digits(static_cast<const char*>(record) + sizeof header,
                                  std::min<std::size_t>(header.digitCount, DecimalDigitRecord::maxDigits));
    return DecimalNumber::normalised(digits, header.exponent, header.negative != 0, header.exponentForm != 0);
}

// Neither the number of digits nor the range of the exponent is checked here, so both must already
// fit the record. memmove allows for digits that lie in this same record.
void writeDigitRecord(const DecimalNumber& number, void* record) {
    const DigitRecordHeader header{static_cast<std::int16_t>(number.exponent),
                                   static_cast<std::uint16_t>(number.digits.size()), number.negative,
                                   number.exponentForm};
    storeUnaligned(record, header);
    std::memmove(static_cast<char*>(record) + sizeof header, number.digits.data(), number.digits.size());
}

DecimalNumber decimalOfInteger(std::uint64_t magnitude, bool negative, DigitRoom& room) {
    const std::string_view digits(room.data(), std::to_chars(room.data(), room.data() + room.size(), magnitude).ptr);
    return DecimalNumber::normalised(digits, static_cast<int>(digits.size()), negative);
}

// value must be finite, as there is no exponent to parse otherwise. 2.5 at one significant digit
// is printed with ten digits, shortened to "25" and rounded to 3.
DecimalNumber decimalOfDouble(double value, int significantDigits, DigitRoom& room) {
    // The library rounds a tie to even, so it is asked for spare digits and the rounding is done here.
    constexpr int spareDigits = 8;
    const int kept = std::min(significantDigits, maxDoubleDigits);
    const int fractionDigits = kept + spareDigits;
    const char* const end = std::to_chars(room.data(), room.data() + room.size(), std::fabs(value),
                                          std::chars_format::scientific, fractionDigits)
                                .ptr;

    // In d.ddde+xx the first digit takes the place of the point.
    room[1] = room[0];
    const std::string_view digits(&room[1], static_cast<std::size_t>(fractionDigits) + 1);
    // digits ends at the 'e', so the exponent starts one character later. One is added because the
    // point of a DecimalNumber stands before the first digit, not after it.
    const int exponent = parseExponent({digits.data() + digits.size() + 1, end})->value + 1;
    return DecimalNumber::normalised(digits, exponent, value < 0, true).roundedToScale(kept - exponent, &room[1]);
}

std::optional<double> doubleOfDecimal(const DecimalNumber& number, int significantDigits) {
    // Digits beyond this count are cut off, not rounded. 123.45 is written as 12345e-2, since 3 -
    // 5 = -2.
    const int count = std::min({number.digitCount(), significantDigits, maxDoubleDigits});
    char text[maxDoubleDigits + sizeof "e-2147483648"];
    char* end = std::copy_n(number.digits.data(), count, text);
    *end++ = 'e';
    end = std::to_chars(end, std::end(text), number.exponent - count).ptr;

    // A number that is too small leaves the zero in place.
    double value = 0;
    // from_chars leaves value alone when it fails, so a failure with a positive exponent means
    // that the number is too large. A zero has no digits and fails to parse as well, which leaves
    // the 0 it should have.
    if (std::from_chars(text, end, value).ec != std::errc() && number.exponent > 0) {
        return std::nullopt;
    }
    return number.negative ? -value : value;
}

} // namespace vantorel
