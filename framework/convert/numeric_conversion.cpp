/*
 * Turns one value into a numeric, text, date or time target by way of three middle forms: an
 * integer kept as sign and magnitude, a decimal number, or a double. The source kind picks the
 * form, and the function for that form picks the way to store from the target kind, sometimes
 * passing the value on to another form. These steps share the result length and a flag for lost
 * digits, which they settle while storing. The flag is judged after that, so a conversion that
 * fails over lost digits has already written its target.
 */
#include "framework/convert/numeric_conversion.h"

#include "framework/convert/ascii_text.h"
#include "framework/convert/calendar.h"
#include "framework/convert/conversion_errors.h"
#include "framework/convert/decimal_number.h"
#include "framework/convert/number_text.h"
#include "support/os/calendar.h"
#include "support/text/characters.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace vantorel {
namespace {

// Significant digits with which a real source is written out; wider floating-point values get
// `doubleDigits`.
constexpr int realDigits = 7;
constexpr int doubleDigits = 15;
// Digits taken from text or a decimal number on the way to a double, unless the settings configure
// a precision.
constexpr int digitsReadIntoDouble = 16;
// Whole decimal numbers with at most this many digits before the point reach floating-point and
// timestamp targets as integers.
constexpr int digitsOfSmallInteger = 9;
constexpr std::size_t longestNarrowedNumber = 1024;

constexpr std::uint32_t secondsPerMinute = 60;
constexpr std::uint32_t secondsPerHour = 3600;
constexpr std::uint32_t secondsPerDay = 86400;

// The days that a date structure can hold.
constexpr std::uint64_t firstDayNumber = julianDayOfYearOne;
// The year of the structure is a signed 16-bit number, so the range ends with the last day of
// 32767.
constexpr std::uint64_t lastDayNumber = BaseDateToJulian(INT16_MAX, 12, 31);

/// Any signed or unsigned 64-bit integer. Zero is not negative.
struct Integer {
    std::uint64_t magnitude;
    bool negative;

    template <typename Number>
    static Integer of(Number number) {
        // The cast extends the sign, so 0 - bits gives the magnitude without signed overflow: -5
        // becomes 2^64 - 5 and then 5, and the lowest 64-bit integer becomes 2^63.
        const auto bits = static_cast<std::uint64_t>(number);
        return std::cmp_less(number, 0) ? Integer{0 - bits, true} : Integer{bits, false};
    }

    bool isBetween(std::uint64_t lowest, std::uint64_t highest) const {
        return !negative && magnitude >= lowest && magnitude <= highest;
    }

    template <typename Floating>
    Floating to() const {
        // The sign is applied after the conversion, since a magnitude of 2^63 or more has no
        // negative counterpart in a signed 64-bit integer.
        return negative ? -static_cast<Floating>(magnitude) : static_cast<Floating>(magnitude);
    }
};

/// Nineteen digits always fit in 64 bits.
constexpr std::size_t digitsThatFit64Bits = 19;

/// The value of text that is nothing but an optional sign and a few digits; none for any other text. Such text
/// converts to an integer as its decimal number would, without being taken apart into one.
std::optional<Integer> plainInteger(std::string_view text) {
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Leading zeros count towards the limit too. Longer text is left to the decimal parser, which
    // costs time but loses no number.
    if (text.empty() || text.size() > digitsThatFit64Bits) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    for (const char character : text) {
        // A character below '0' wraps round to a large unsigned number, so the one comparison with
        // 9 rejects both sides.
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(character) - '0');
        if (digit > 9) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    // "-0" becomes plain zero. A negative zero would be refused by `isBetween`, and so by bit,
    // date and time targets.
    return Integer{magnitude, negative && magnitude != 0};
}

/// The double of text that is nothing but an optional sign, digits and a point, read to at most `significantDigits`
/// digits as its decimal number would be; none for any other text. Digits beyond those that are read may only stand
/// after the point, where leaving them out of the text leaves them out of the number.
std::optional<double> plainDouble(std::string_view text, int significantDigits) {
    // The sign is taken off here because `std::from_chars` accepts no plus sign. A second sign
    // then fails the digit check.
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.size() > DecimalDigitRecord::maxDigits) {
        return std::nullopt;
    }
    // Both positions start at the end of the text, which stands for "not found". `end` is where
    // reading stops, `point` is where the point stands.
    std::size_t end = text.size();
    std::size_t point = text.size();
    int significant = 0;
    bool hasDigit = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (character == '.' && point == text.size()) {
            point = index;
            continue;
        }
        if (!isAsciiDigit(static_cast<unsigned char>(character))) {
            return std::nullopt;
        }
        hasDigit = true;
        // Leading zeros are not significant: "0.0012" counts two digits. Zeros after the first
        // other digit do count.
        significant += significant != 0 || character != '0' ? 1 : 0;
        // The first digit too many marks the end. The loop still runs on, so that a stray
        // character further back rejects the text.
        if (significant == significantDigits + 1 && end == text.size()) {
            end = index;
        }
    }
    // With 16 digits allowed, "1.2345678901234567" is read without its last 7. A 17-digit integer
    // is rejected, since leaving out its last digit would make it ten times smaller.
    if (!hasDigit || (end != text.size() && end < point)) {
        return std::nullopt;
    }
    double value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + end, value);
    if (error != std::errc() || stop != text.data() + end) {
        return std::nullopt;
    }
    // Negative zero is avoided here as well: "-0.0" gives 0.
    return negative && value != 0 ? -value : value;
}

// A template because the time, the time with fraction and the timestamp name these fields alike.
// The fraction is left to the caller.
template <typename Time>
std::uint32_t secondsOfDay(const Time& time) {
    return time.hour * secondsPerHour + time.minute * secondsPerMinute + time.second;
}

// Takes seconds within one day: 3661 gives 1:01:01. Callers check the range or pass what is left
// of a split day.
SQL_TIME_STRUCT timeOfSeconds(std::uint32_t seconds) {
    return {static_cast<SQLUSMALLINT>(seconds / secondsPerHour),
            static_cast<SQLUSMALLINT>(seconds % secondsPerHour / secondsPerMinute),
            static_cast<SQLUSMALLINT>(seconds % secondsPerMinute)};
}

// The day number must lie between `firstDayNumber` and `lastDayNumber`, which callers check first.
// That also keeps the cast to 32 bits exact.
SQL_DATE_STRUCT dateOfDayNumber(std::uint64_t dayNumber) {
    const auto [year, month, day] = BaseJulianToDate(static_cast<std::int32_t>(dayNumber));
    return {year, month, day};
}

/// One conversion. The source becomes an integer, a decimal number or a double, and the target is made from that.
class NumericConversion {
public:
    // Keeps references to all its arguments, so the object must not outlive them. The settings
    // pointer must not be null.
    NumericConversion(const ConversionContext& context, const ValueSource& source, const ValueTarget& target,
                      const ConversionRules& rules)
        : context_(context), settings_(*context.settings), source_(source), target_(target), rules_(rules),
          length_(fixedSizeOfKind(target.kind)) {}

    // The capacity is checked before anything is read, because `store` writes without a check of
    // its own. `length` is set on success alone. In silent mode lost digits bring neither an error
    // nor a warning.
    Status run(std::size_t& length) {
        if (target_.kind == ValueKind::Bytes || target_.kind == ValueKind::Guid) {
            return fail(Error::RestrictedDataType);
        }
        if (target_.capacity < length_) {
            return failValueDoesNotFit();
        }
        RETURN_IF_FAILED(readSource());
        if (truncated_ && rules_.truncation != TruncationMode::Silent) {
            if (forbidsTruncation(settings_, rules_)) {
                return failTooLong();
            }
            warn(Error::FractionalTruncation);
        }
        length = length_;
        return Status::Ok;
    }

private:
    template <typename Value>
    Value load() const {
        return loadUnaligned<Value>(source_.data);
    }

    template <typename Value>
    Status store(const Value& value) {
        storeUnaligned(target_.data, value);
        return Status::Ok;
    }

    // Compares magnitudes with the bound on the value's own side of zero. For -128 and an 8-bit
    // signed target the bound is 128, so it fits; for an unsigned target the lower bound is 0, so
    // every negative value fails.
    template <typename Number>
    Status storeInRange(Integer value) {
        const Integer bound =
            Integer::of(value.negative ? std::numeric_limits<Number>::min() : std::numeric_limits<Number>::max());
        if (value.magnitude > bound.magnitude) {
            return fail(Error::NumericOutOfRange);
        }
        // Negating in unsigned arithmetic and then narrowing gives the right bits even for the
        // lowest value of the type.
        return store(static_cast<Number>(value.negative ? 0 - value.magnitude : value.magnitude));
    }

    // For parameters under the strict rules lost characters count as a cut string, otherwise as a
    // number out of range.
    Status failTooLong() const {
        return fail(isStrictParameter(settings_, rules_) ? Error::StringRightTruncated : Error::NumericOutOfRange);
    }

    bool sourceIsText() const { return source_.kind == ValueKind::Text; }

    /// An ODBC 3 application that sends a binary number to a narrower type is taken to mean it.
    bool notesLostFraction() const { return !isStrictParameter(settings_, rules_) || sourceIsText(); }

    Status readSource();
    Status readText();
    Status readPackedDecimal();
    Status readTimestamp();

    // These may hand a value to one another without going round in circles: `fromInteger` passes
    // on just packed decimals and digit records, which `fromDecimal` finishes itself.
    Status fromInteger(Integer value);
    Status fromDecimal(const DecimalNumber& number);
    Status fromDouble(double value);

    Status integerToText(Integer value);
    Status integerToDateTime(Integer value);
    Status decimalToInteger(const DecimalNumber& number);
    Status decimalToFloating(const DecimalNumber& number);
    Status decimalToPacked(const DecimalNumber& number);
    Status decimalToRecord(DecimalNumber number);
    Status doubleToText(double value);
    Status doubleToInteger(double value);
    Status doubleToTimestamp(double value);
    Status finishText(std::optional<NumberText> text);

    const ConversionContext& context_;
    const ConversionSettings& settings_;
    const ValueSource& source_;
    const ValueTarget& target_;
    const ConversionRules& rules_;
    // Bytes of the result. It starts as the fixed size of the target kind; text and packed
    // decimals replace it once their real size is known.
    std::size_t length_;
    // Set when digits were dropped that the rules want noticed. `run` turns it into an error, a
    // warning or nothing.
    bool truncated_ = false;
    // Room for digits that parsing, unpacking, rounding and the conversions to decimal share, so
    // one conversion works on one number at a time.
    DigitRoom digits_;
};

Status NumericConversion::readSource() {
    switch (source_.kind) {
    case ValueKind::Text:
        return readText();
    case ValueKind::Bit:
        // A bit is stored in a whole byte, of which just 0 and 1 are valid.
        return load<std::uint8_t>() > 1 ? fail(Error::InvalidCharacterValue)
                                        : fromInteger(Integer::of(load<std::uint8_t>()));
    case ValueKind::Int8:
        return fromInteger(Integer::of(load<std::int8_t>()));
    case ValueKind::UInt8:
        return fromInteger(Integer::of(load<std::uint8_t>()));
    case ValueKind::Int16:
        return fromInteger(Integer::of(load<std::int16_t>()));
    case ValueKind::UInt16:
        return fromInteger(Integer::of(load<std::uint16_t>()));
    case ValueKind::Int32:
        return fromInteger(Integer::of(load<std::int32_t>()));
    case ValueKind::UInt32:
        return fromInteger(Integer::of(load<std::uint32_t>()));
    case ValueKind::Int64:
        return fromInteger(Integer::of(load<std::int64_t>()));
    case ValueKind::UInt64:
        return fromInteger(Integer::of(load<std::uint64_t>()));
    case ValueKind::PackedDecimal:
        return readPackedDecimal();
    case ValueKind::DigitRecord:
        return fromDecimal(readDigitRecord(source_.data));
    case ValueKind::Real:
        // A real copied to a real moves as 32 raw bits, so a NaN keeps its exact pattern and no
        // range check applies.
        return target_.kind == ValueKind::Real ? store(load<std::uint32_t>()) : fromDouble(load<float>());
    case ValueKind::Double:
        return fromDouble(load<double>());
    case ValueKind::Date: {
        const auto date = load<SQL_DATE_STRUCT>();
        return fromInteger(Integer::of(BaseDateToJulian(date.year, date.month, date.day)));
    }
    case ValueKind::Time:
        return fromInteger(Integer::of(secondsOfDay(load<SQL_TIME_STRUCT>())));
    case ValueKind::TimeWithFraction: {
        const auto time = load<TimeWithFraction>();
        // Half a second after noon gives 43200.5. The division is made in double, as an integer
        // division would drop the fraction.
        return fromDouble(secondsOfDay(time) + time.fraction / double{nanosecondsPerSecond});
    }
    case ValueKind::Timestamp:
        return readTimestamp();
    default:
        return fail(Error::RestrictedDataType);
    }
}

Status NumericConversion::readText() {
    std::array<char, longestNarrowedNumber> scratch;
    AsciiText ascii;
    RETURN_IF_FAILED(readAsAscii(context_, source_, scratch, ascii));
    // A number cut short could still look valid while having another value, so it is refused
    // before parsing.
    if (ascii.cut) {
        return fail(Error::InvalidCharacterValue);
    }
    // Shortcut for plain digits. Text such as "1.5" or "1e3" yields nothing here and goes through
    // the decimal parser below.
    if (isIntegerKind(target_.kind)) {
        if (const std::optional<Integer> value = plainInteger(ascii.text)) {
            return fromInteger(*value);
        }
    }
    // Taken only without a configured precision, because `decimalToFloating` would then read
    // another number of digits.
    if (target_.kind == ValueKind::Double && settings_.doubleToStringPrecision == 0) {
        if (const std::optional<double> value = plainDouble(ascii.text, digitsReadIntoDouble)) {
            return fromDouble(*value);
        }
    }
    DecimalNumber number;
    RETURN_IF_FAILED(parseDecimalText(ascii.text, digits_, number));
    return fromDecimal(number);
}

Status NumericConversion::readPackedDecimal() {
    DecimalNumber number;
    RETURN_IF_FAILED(unpackDecimal(source_.bytes(), rules_.scale, digits_, number));
    return fromDecimal(number);
}

Status NumericConversion::readTimestamp() {
    const auto timestamp = load<SQL_TIMESTAMP_STRUCT>();
    const std::int32_t dayNumber = BaseDateToJulian(timestamp.year, timestamp.month, timestamp.day);
    const std::uint32_t seconds = secondsOfDay(timestamp);
    // Midnight goes on as an integer, so whole days never pass through floating point. Six in the
    // evening on day 2451545 becomes 2451545.75 below.
    if (seconds == 0 && timestamp.fraction == 0) {
        return fromInteger(Integer::of(dayNumber));
    }
    return fromDouble(dayNumber + (seconds + timestamp.fraction / double{nanosecondsPerSecond}) / secondsPerDay);
}

Status NumericConversion::fromInteger(Integer value) {
    switch (target_.kind) {
    case ValueKind::Text:
        return integerToText(value);
    case ValueKind::Bit:
        return value.isBetween(0, 1) ? storeInRange<std::uint8_t>(value) : fail(Error::NumericOutOfRange);
    case ValueKind::Int8:
        return storeInRange<std::int8_t>(value);
    case ValueKind::UInt8:
        return storeInRange<std::uint8_t>(value);
    case ValueKind::Int16:
        return storeInRange<std::int16_t>(value);
    case ValueKind::UInt16:
        return storeInRange<std::uint16_t>(value);
    case ValueKind::Int32:
        return storeInRange<std::int32_t>(value);
    case ValueKind::UInt32:
        return storeInRange<std::uint32_t>(value);
    case ValueKind::Int64:
        return storeInRange<std::int64_t>(value);
    case ValueKind::UInt64:
        return storeInRange<std::uint64_t>(value);
    case ValueKind::PackedDecimal:
    case ValueKind::DigitRecord:
        // The scale and precision rules live in the decimal functions, so integers take the same
        // way to these two targets.
        return fromDecimal(decimalOfInteger(value.magnitude, value.negative, digits_));
    case ValueKind::Real:
        return store(value.to<float>());
    case ValueKind::Double:
        return store(value.to<double>());
    default:
        // Dates, times and timestamps end up here.
        return integerToDateTime(value);
    }
}

Status NumericConversion::integerToText(Integer value) {
    const DecimalNumber number = decimalOfInteger(value.magnitude, value.negative, digits_);
    // Scale 0 means that an integer gets no padded fraction, even where the rules ask for padding.
    return finishText(formatDecimalText(number, 0, asciiRoomOf(target_)));
}

Status NumericConversion::integerToDateTime(Integer value) {
    if (target_.kind == ValueKind::Time || target_.kind == ValueKind::TimeWithFraction) {
        // 86399 is 23:59:59, the last second accepted. 86400 is refused instead of wrapping to
        // midnight.
        if (!value.isBetween(0, secondsPerDay - 1)) {
            return fail(Error::NumericOutOfRange);
        }
        const SQL_TIME_STRUCT time = timeOfSeconds(static_cast<std::uint32_t>(value.magnitude));
        return target_.kind == ValueKind::Time ? store(time)
                                               : store(TimeWithFraction{time.hour, time.minute, time.second, 0});
    }
    if (!value.isBetween(firstDayNumber, lastDayNumber)) {
        return fail(Error::NumericOutOfRange);
    }
    const SQL_DATE_STRUCT date = dateOfDayNumber(value.magnitude);
    // The time fields left out of the timestamp are set to zero, which makes it midnight.
    return target_.kind == ValueKind::Date ? store(date) : store(SQL_TIMESTAMP_STRUCT{date.year, date.month, date.day});
}

Status NumericConversion::fromDecimal(const DecimalNumber& number) {
    switch (target_.kind) {
    case ValueKind::Text:
        return finishText(formatDecimalText(number, rules_.padToScale ? rules_.scale : 0, asciiRoomOf(target_)));
    case ValueKind::PackedDecimal:
        return decimalToPacked(number);
    case ValueKind::DigitRecord:
        return decimalToRecord(number);
    case ValueKind::Real:
    case ValueKind::Double:
    case ValueKind::Timestamp:
        return decimalToFloating(number);
    default:
        return decimalToInteger(number);
    }
}

Status NumericConversion::decimalToInteger(const DecimalNumber& number) {
    const std::optional<std::uint64_t> magnitude = number.integerPart();
    if (!magnitude) {
        return fail(Error::NumericOutOfRange);
    }
    const bool is64Bits = target_.kind == ValueKind::Int64 || target_.kind == ValueKind::UInt64;
    // A fraction lost on the way to the server in a 64-bit integer goes unreported, unless the
    // source was text.
    truncated_ = number.hasFraction() && !(is64Bits && rules_.toServer() && !sourceIsText());
    // -0.5 has the integer part 0, which must not keep the sign.
    return fromInteger({*magnitude, number.negative && *magnitude != 0});
}

Status NumericConversion::decimalToFloating(const DecimalNumber& number) {
    // A whole number this short fits an integer exactly, so 2451545 becomes a timestamp at
    // midnight without any rounding.
    if (!number.hasFraction() && number.exponent <= digitsOfSmallInteger) {
        return decimalToInteger(number);
    }
    const int configured = settings_.doubleToStringPrecision;
    const std::optional<double> value = doubleOfDecimal(number, configured != 0 ? configured : digitsReadIntoDouble);
    return value ? fromDouble(*value) : fail(Error::NumericOutOfRange);
}

Status NumericConversion::decimalToPacked(const DecimalNumber& number) {
    // The size depends on the precision and not on the kind alone, so the capacity is checked
    // again here, before packing.
    length_ = packedDecimalSize(rules_.precision);
    if (target_.capacity < length_) {
        return failValueDoesNotFit();
    }
    // The exponent counts the digits before the point. With precision 5 and scale 2, 123.45 needs
    // 3 + 2 digits and fits, while 1234.5 needs 4 + 2 and fails. The signed cast matters because
    // the sum can be negative for small fractions.
    if (!number.isZero() && number.exponent + rules_.scale > static_cast<std::int64_t>(rules_.precision)) {
        return fail(Error::NumericOutOfRange);
    }
    const DecimalNumber kept = number.truncatedToScale(rules_.scale);
    // Dropped digits are noted for ODBC 2 applications alone.
    truncated_ = settings_.odbc2 && kept.digits != number.digits;
    packDecimal(kept, rules_.scale, target_.room().first(length_));
    return Status::Ok;
}

Status NumericConversion::decimalToRecord(DecimalNumber number) {
    const int scale = rules_.scale;
    // Without a precision, or for zero, the number goes into the record as it is, neither rounded
    // nor cut to the scale.
    if (rules_.precision != 0 && !number.isZero()) {
        // Looks at the first digit to be dropped: 12.345 at scale 2 has exponent 2, so index 4
        // holds the 5 and the result is 12.35. Rounding must come before the count of places, as a
        // carry can add a digit: 99.95 at scale 1 becomes 100.0.
        if (settings_.roundHalfUp && number.digitAt(number.exponent + scale) >= '5') {
            number = number.roundedToScale(scale, digits_.data());
        }
        // How many digits survive the scale, counted from the first one. Unrounded, 12.345 at
        // scale 2 keeps 4 of its 5 digits. Zero or less means that none survive.
        const int places = number.exponent + scale;
        const bool losesDigits = number.digitCount() > places;
        // The test for a positive count comes first, since a negative one would turn into a huge
        // unsigned number.
        if (places > 0 && static_cast<std::size_t>(places) > rules_.precision) {
            return fail(Error::NumericOutOfRange);
        }
        // A negative scale drops digits before the point: 12345 at scale -2 keeps 3 places and
        // loses 45. That is out of range except in strict truncation mode, where it can still be
        // noted as truncation.
        if (scale < 0) {
            const bool losesIntegerDigits = number.truncatedToScale(0).digitCount() > places;
            if (places <= 0 || (losesIntegerDigits && rules_.truncation != TruncationMode::Strict)) {
                return fail(Error::NumericOutOfRange);
            }
        }
        truncated_ = losesDigits && notesLostFraction();
        number = number.truncatedToScale(scale);
    }
    // The exponent field of the record has 16 bits.
    if (!std::in_range<std::int16_t>(number.exponent)) {
        return fail(Error::NumericOutOfRange);
    }
    writeDigitRecord(number, target_.data);
    return Status::Ok;
}

Status NumericConversion::fromDouble(double value) {
    switch (target_.kind) {
    case ValueKind::Text:
        return doubleToText(value);
    case ValueKind::PackedDecimal:
    case ValueKind::DigitRecord:
        // Infinities and NaN have no decimal digits to convert.
        if (!std::isfinite(value)) {
            return fail(Error::NumericOutOfRange);
        }
        // Seven digits hide the noise of widening: the real nearest to 0.1 is about 0.10000000149
        // as a double, but comes out as 0.1.
        return fromDecimal(
            decimalOfDouble(value, source_.kind == ValueKind::Real ? realDigits : doubleDigits, digits_));
    case ValueKind::Real: {
        // The largest real, as it is commonly written, lies a little above the exact one.
        constexpr double largestReal = 3.4028235e38;
        // Infinities and NaN exist in a real too and pass unchanged, ahead of the range check that
        // would refuse an infinity.
        if (!std::isfinite(value)) {
            return store(static_cast<float>(value));
        }
        // The clamp brings values between FLT_MAX and the written limit down to FLT_MAX before
        // they are narrowed.
        return std::fabs(value) > largestReal ? fail(Error::NumericOutOfRange)
                                              : store(static_cast<float>(std::clamp<double>(value, -FLT_MAX, FLT_MAX)));
    }
    case ValueKind::Double:
        return store(value);
    case ValueKind::Timestamp:
        return doubleToTimestamp(value);
    default:
        return doubleToInteger(value);
    }
}

Status NumericConversion::doubleToText(double value) {
    int digits = source_.kind == ValueKind::Real ? realDigits : doubleDigits;
    // The configured precision holds for double sources. Times and timestamps that arrive here as
    // doubles keep the default.
    if (source_.kind == ValueKind::Double && settings_.doubleToStringPrecision != 0) {
        digits = settings_.doubleToStringPrecision;
    }
    const std::optional<NumberText> text = formatFloatText(value, digits, asciiRoomOf(target_));
    // When the spelling of an infinity or NaN finds no room, the value is out of range; an
    // ordinary number goes on to the error that `finishText` chooses.
    return !text && !std::isfinite(value) ? fail(Error::NumericOutOfRange) : finishText(text);
}

Status NumericConversion::doubleToInteger(double value) {
    constexpr double beyond64Bits = 0x1p64;
    const bool isBit = target_.kind == ValueKind::Bit;
    const double whole = std::trunc(value);
    // The comparison is negated so that NaN, for which it is false, fails as well. Below 2^64 the
    // cast to an integer is defined. For a bit even -0.5 is refused, although its whole part is
    // zero.
    if (!(std::fabs(whole) < beyond64Bits) || (isBit && value < 0)) {
        return fail(Error::NumericOutOfRange);
    }
    truncated_ = whole != value && (notesLostFraction() || isBit);
    return fromInteger({static_cast<std::uint64_t>(std::fabs(whole)), whole < 0});
}

Status NumericConversion::doubleToTimestamp(double value) {
    // The upper bound is the day after the last one, because a time on the last day is still
    // valid. NaN fails here too.
    if (!(value >= firstDayNumber && value < lastDayNumber + 1)) {
        return fail(Error::NumericOutOfRange);
    }
    double dayNumber = 0;
    double seconds = 0;
    // The inner split separates the day from its fraction, the outer one whole seconds from
    // theirs: 2451545.75 gives day 2451545 and 64800 seconds, which is 18:00:00.
    const double fraction = std::modf(std::modf(value, &dayNumber) * secondsPerDay, &seconds);
    const SQL_DATE_STRUCT date = dateOfDayNumber(static_cast<std::uint64_t>(dayNumber));
    const SQL_TIME_STRUCT time = timeOfSeconds(static_cast<std::uint32_t>(seconds));
    return store(SQL_TIMESTAMP_STRUCT{date.year, date.month, date.day, time.hour, time.minute, time.second,
                                      static_cast<SQLUINTEGER>(fraction * nanosecondsPerSecond)});
}

// The text already stands in the target as ASCII and is encoded there for the target's code page.
// No text at all means that it could not be cut sensibly, so this fails whatever the truncation
// mode.
Status NumericConversion::finishText(std::optional<NumberText> text) {
    if (!text) {
        return failTooLong();
    }
    RETURN_IF_FAILED(encodeAsciiInPlace(context_, target_, text->written, length_));
    truncated_ = text->truncated();
    // In silent mode the caller learns the cut from the length, which then covers the whole text:
    // 10 characters needed at 2 bytes each report 20, however few were written.
    if (truncated_ && rules_.truncation == TruncationMode::Silent) {
        length_ = text->needed * codeUnitSize(target_.codePage);
    }
    return Status::Ok;
}

} // namespace

Status convertNumericValue(const ConversionContext& context, const ValueSource& source, const ValueTarget& target,
                           const ConversionRules& rules, std::size_t& length) {
    return NumericConversion(context, source, target, rules).run(length);
}

} // namespace vantorel
