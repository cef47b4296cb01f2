/*
 * Reads and writes SQL interval literals and converts intervals between types of the same class.
 * An interval code is first turned into its leading and last field, and the loops then step
 * through the enumeration between these two, taking separators, bounds and units from one table.
 * Parsing and conversion clear the target structure before they fill its fields, so whatever they
 * skip stays zero. The leading field is limited by the column's precision or by 32 bits, the
 * fields behind it by their place in the calendar or clock.
 */
#include "framework/convert/intervals.h"

#include "framework/convert/ascii_text.h"
#include "framework/convert/calendar.h"
#include "framework/convert/digit_fields.h"
#include "framework/diag/errors.h"
#include "support/text/decimal.h"

#include <charconv>
#include <cstring>

namespace vantorel {
namespace {

using enum IntervalField;

// Indexed by the code less SQL_CODE_YEAR, so the order must stay that of the ODBC codes: the six
// single fields, then the seven ranges.
constexpr IntervalFields fieldsByCode[] = {
    {Year, Year}, {Month, Month}, {Day, Day},    {Hour, Hour},   {Minute, Minute}, {Second, Second}, {Year, Month},
    {Day, Hour},  {Day, Minute},  {Day, Second}, {Hour, Minute}, {Hour, Second},   {Minute, Second},
};

// The fields without a separator and a largest value, YEAR and DAY, lead in each type that has
// them, so those two members are not consulted for them.
struct FieldProperties {
    std::string_view keyword;
    /// In months or in seconds.
    std::uint32_t unit;
    // For a field that does not lead.
    char separator;
    std::uint32_t largest;
};

// Indexed by the value of IntervalField, so both must keep the same order.
constexpr FieldProperties fieldProperties[] = {
    {"YEAR", 12},           {"MONTH", 1, '-', 11}, {"DAY", 86400}, {"HOUR", 3600, ' ', 23}, {"MINUTE", 60, ':', 59},
    {"SECOND", 1, ':', 59},
};

/// A field that does not lead takes its separator and two digits of a column's size.
constexpr int charactersOfTrailingField = 3;

const FieldProperties& propertiesOf(IntervalField field) {
    return fieldProperties[static_cast<std::size_t>(field)];
}

// Stepping past Second gives a value without a name, which the enumeration's fixed underlying type
// can hold. It ends the loops that run up to Second.
IntervalField operator++(IntervalField& field) {
    return field = static_cast<IntervalField>(static_cast<int>(field) + 1);
}

// A template so that it yields a constant reference for a constant interval and a writable one
// otherwise. The field must belong to the half of the union in use.
template <typename Interval>
auto& fieldOf(Interval& interval, IntervalField field) {
    switch (field) {
    case Year:
        return interval.intval.year_month.year;
    case Month:
        return interval.intval.year_month.month;
    case Day:
        return interval.intval.day_second.day;
    case Hour:
        return interval.intval.day_second.hour;
    case Minute:
        return interval.intval.day_second.minute;
    default:
        return interval.intval.day_second.second;
    }
}

/// Clears the padding and the longer half of the union too, since the bytes go to the application.
void startInterval(int code, bool negative, SQL_INTERVAL_STRUCT& interval) {
    std::memset(&interval, 0, sizeof interval);
    interval.interval_type = static_cast<SQLINTERVAL>(code);
    interval.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
}

Status readField(std::string_view& text, IntervalField field, bool leads, SQLUINTEGER& value) {
    const FieldProperties& properties = propertiesOf(field);
    text = skipAsciiSpace(text);
    // Seconds may start with their point, as in '.5'. The value keeps the zero from startInterval,
    // and the point is left for readFraction.
    if (leads && field == Second && text.starts_with('.')) {
        return Status::Ok;
    }
    // A blank separator needs no check of its own, as the white space is already gone. In '304'
    // for DAY TO HOUR the day takes all the digits, and the hour then fails for want of a number.
    if (!leads && properties.separator != ' ' && !takeCharacter(text, properties.separator)) {
        return fail(Error::InvalidCharacterValue);
    }
    const std::optional<UnsignedDecimal> number = readUnsignedDecimal(text);
    if (!number) {
        return fail(Error::InvalidCharacterValue);
    }
    value = number->value;
    return !leads && value > properties.largest ? fail(Error::IntervalFieldOverflow) : Status::Ok;
}

Status readFraction(std::string_view& text, SQLUINTEGER& nanoseconds) {
    text = skipAsciiSpace(text);
    if (!takeCharacter(text, '.')) {
        return Status::Ok;
    }
    // The literal of a column without fractional digits has a bare point.
    if (skipAsciiSpace(text).empty()) {
        return Status::Ok;
    }
    const std::optional<UnsignedDecimal> number = readUnsignedDecimal(text);
    // Nine digits are at most 999999999, so neither the value nor its scaling below can overflow
    // 32 bits.
    if (!number || number->digitCount > nanosecondDigits) {
        return fail(Error::InvalidCharacterValue);
    }
    nanoseconds = number->value;
    // Scales by the digits as written, leading zeros included: '.5' is 5 with one digit and
    // becomes 500000000, while '.05' is 5 with two and becomes 50000000.
    for (std::size_t digits = number->digitCount; digits < nanosecondDigits; ++digits) {
        nanoseconds *= 10;
    }
    return Status::Ok;
}

template <typename... Texts>
void append(IntervalLiteral& literal, Texts... texts) {
    for (const std::string_view text : {std::string_view(texts)...}) {
        // Text beyond the end of the array is cut off, since the copy is limited to the space
        // left.
        literal.size += text.copy(literal.characters.data() + literal.size, literal.characters.size() - literal.size);
    }
}

Status appendFraction(std::uint32_t nanoseconds, int precision, IntervalLiteral& literal) {
    // Digits that the column cannot hold are refused here, before the substring below would
    // silently drop them.
    if (nanoseconds >= nanosecondsPerSecond || hasDigitsBeyond(nanoseconds, precision)) {
        return fail(Error::IntervalFieldOverflow);
    }
    char digits[nanosecondDigits];
    formatNineDigits(digits, static_cast<std::int32_t>(nanoseconds));
    // With precision 3, 500000000 nanoseconds give '.500'; with precision 0 only the point is
    // written, which readFraction accepts.
    append(literal, ".", std::string_view(digits, sizeof digits).substr(0, static_cast<std::size_t>(precision)));
    return Status::Ok;
}

void appendKeywords(IntervalFields fields, std::int64_t leadingPrecision, int fractionPrecision,
                    IntervalLiteral& literal) {
    append(literal, propertiesOf(fields.leading).keyword, "(", DecimalText(leadingPrecision).view());
    // A leading SECOND has both precisions in one pair of parentheses, as in SECOND(2,6), whereas
    // a trailing one has only its own, as in DAY(2) TO SECOND(6).
    if (fields.leading == Second) {
        return append(literal, ",", DecimalText(fractionPrecision).view(), ")");
    }
    append(literal, ")");
    if (!fields.isSingle()) {
        append(literal, " TO ", propertiesOf(fields.last).keyword);
    }
    if (fields.last == Second) {
        append(literal, "(", DecimalText(fractionPrecision).view(), ")");
    }
}

// Takes from the column size what the other parts occupy. DAY TO SECOND with size 18 and 6
// fractional digits leaves 18 - 3 * 3 - 7 = 2 digits for the days. The result is signed because it
// drops below zero for a column that is too small, and the caller's comparison then fails.
std::int64_t leadingPrecisionOf(IntervalFields fields, std::size_t columnSize, int fractionPrecision) {
    const int trailingFields = static_cast<int>(fields.last) - static_cast<int>(fields.leading);
    const int fraction = fields.last == Second && fractionPrecision > 0 ? 1 + fractionPrecision : 0;
    return static_cast<std::int64_t>(columnSize) - trailingFields * charactersOfTrailingField - fraction;
}

} // namespace

std::optional<IntervalFields> intervalFields(int code) {
    if (code < SQL_CODE_YEAR || code > SQL_CODE_MINUTE_TO_SECOND) {
        return std::nullopt;
    }
    return fieldsByCode[code - SQL_CODE_YEAR];
}

std::uint32_t intervalFieldValue(const SQL_INTERVAL_STRUCT& interval, IntervalField field) {
    return fieldOf(interval, field);
}

// The text moves forward only on success. Signs are refused, because from_chars takes none for an
// unsigned type.
std::optional<UnsignedDecimal> readUnsignedDecimal(std::string_view& text) {
    const std::string_view digits = skipAsciiSpace(text);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc()) {
        return std::nullopt;
    }
    const auto digitCount = static_cast<std::size_t>(end - digits.data());
    text = digits.substr(digitCount);
    return UnsignedDecimal{value, digitCount};
}

std::optional<IntervalBody> findIntervalBody(std::string_view literal) {
    const std::size_t opening = literal.find('\'');
    const std::size_t closing = opening == literal.npos ? opening : literal.find('\'', opening + 1);
    if (closing == literal.npos) {
        return std::nullopt;
    }
    std::string_view before = literal.substr(0, opening);
    // Blanks may stand between an outer sign and the apostrophe.
    while (!before.empty() && isAsciiSpace(static_cast<unsigned char>(before.back()))) {
        before.remove_suffix(1);
    }
    std::string_view fields = literal.substr(opening + 1, closing - opening - 1);
    // At most one sign is taken. After '+-' the minus stays in the fields and fails later as no
    // number.
    const bool negativeInside = !takeCharacter(fields, '+') && takeCharacter(fields, '-');
    return IntervalBody{fields, before.ends_with('-') != negativeInside};
}

Status parseIntervalText(int code, std::string_view literal, SQL_INTERVAL_STRUCT& interval) {
    const std::optional<IntervalFields> fields = intervalFields(code);
    if (!fields) {
        return fail(Error::General);
    }
    const std::optional<IntervalBody> body = findIntervalBody(literal);
    if (!body) {
        return fail(Error::InvalidCharacterValue);
    }
    // Must come before the fields are read, since a missing leading second or fraction relies on
    // the zeros.
    startInterval(code, body->negative, interval);
    std::string_view text = body->fields;
    for (IntervalField field = fields->leading; field <= fields->last; ++field) {
        RETURN_IF_FAILED(readField(text, field, field == fields->leading, fieldOf(interval, field)));
    }
    if (fields->last == Second) {
        RETURN_IF_FAILED(readFraction(text, interval.intval.day_second.fraction));
    }
    // Without this check a lone point would pass for SECOND, because both its whole part and its
    // fraction may be absent.
    const bool hasDigits = body->fields.find_first_of("0123456789") != text.npos;
    return hasDigits && skipAsciiSpace(text).empty() ? Status::Ok : fail(Error::InvalidCharacterValue);
}

Status buildIntervalLiteral(int code, const SQL_INTERVAL_STRUCT& interval, std::size_t columnSize,
                            int fractionPrecision, IntervalLiteral& literal) {
    const std::optional<IntervalFields> fields = intervalFields(code);
    if (!fields) {
        return fail(Error::General);
    }
    const DecimalText leading(fieldOf(interval, fields->leading));
    const std::int64_t leadingPrecision = leadingPrecisionOf(*fields, columnSize, fractionPrecision);
    if (fractionPrecision < 0 || std::ssize(leading.view()) > leadingPrecision) {
        return fail(Error::IntervalFieldOverflow);
    }

    literal.size = 0;
    append(literal, "INTERVAL '", interval.interval_sign != SQL_FALSE ? "-" : "", leading.view());
    // The increment in the condition skips the leading field, which is already written.
    for (IntervalField field = fields->leading; ++field <= fields->last;) {
        const FieldProperties& properties = propertiesOf(field);
        if (fieldOf(interval, field) > properties.largest) {
            return fail(Error::IntervalFieldOverflow);
        }
        append(literal, std::string_view(&properties.separator, 1), DecimalText(fieldOf(interval, field)).view());
    }
    if (fields->last == Second) {
        RETURN_IF_FAILED(appendFraction(interval.intval.day_second.fraction, fractionPrecision, literal));
    }
    append(literal, "' ");
    appendKeywords(*fields, leadingPrecision, fractionPrecision, literal);
    return Status::Ok;
}

Status convertInterval(int sourceCode, const SQL_INTERVAL_STRUCT& source, int targetCode, SQL_INTERVAL_STRUCT& target) {
    const std::optional<IntervalFields> from = intervalFields(sourceCode);
    const std::optional<IntervalFields> to = intervalFields(targetCode);
    if (!from || !to || from->isYearMonth() != to->isYearMonth()) {
        return fail(Error::RestrictedDataType);
    }
    std::uint64_t rest = 0;
    for (IntervalField field = from->leading; field <= from->last; ++field) {
        // 64 bits are ample: even the largest 32-bit count of days is below 2^49 seconds.
        rest += std::uint64_t{fieldOf(source, field)} * propertiesOf(field).unit;
    }
    // For other source types the fraction has no meaning and is ignored, whatever it holds.
    const std::uint32_t fraction = from->last == Second ? source.intval.day_second.fraction : 0;

    // The source's fields, fraction and sign are all read before the target is cleared, so both
    // may be the same structure.
    startInterval(targetCode, source.interval_sign != SQL_FALSE, target);
    for (IntervalField field = to->leading; field <= to->last; ++field) {
        const std::uint32_t unit = propertiesOf(field).unit;
        // Only the leading field can fail here, as the remainder bounds the later ones. Converted
        // to SECOND, 49710 days are 4294944000 and fit, but 49711 days do not.
        if (rest / unit > UINT32_MAX) {
            return fail(Error::IntervalFieldOverflow);
        }
        fieldOf(target, field) = static_cast<SQLUINTEGER>(rest / unit);
        // One day and 02:30 are 95400 seconds; as HOUR TO MINUTE they give 26 hours, leave 1800,
        // and give 30 minutes.
        rest %= unit;
    }
    if (to->last == Second) {
        target.intval.day_second.fraction = fraction;
    } else if (rest != 0 || fraction != 0) {
        warn(Error::FractionalTruncation);
    }
    return Status::Ok;
}

} // namespace vantorel
