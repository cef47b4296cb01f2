/*
 * Converts one application value into the form that is sent to the server for a column.
 * serverProcedureFor picks a procedure by the column's type family, and that procedure branches on
 * the kinds of the value and the target. Numbers and date-times may first be converted into the
 * column's own kind, so that the column's limits apply even to a value sent as text. A successful
 * procedure leaves the value in the target and its size in length. Where data is cut, the result
 * of reportCutValue usually decides whether the conversion stops; pairs of types without a
 * conversion end in refuseForServer.
 */
#include "framework/convert/server_value.h"

#include "framework/convert/ascii_text.h"
#include "framework/convert/calendar.h"
#include "framework/convert/conversion_errors.h"
#include "framework/convert/data_types.h"
#include "framework/convert/datetime_conversion.h"
#include "framework/convert/datetime_parser.h"
#include "framework/convert/digit_fields.h"
#include "framework/convert/guid_text.h"
#include "framework/convert/intervals.h"
#include "framework/convert/number_text.h"
#include "framework/convert/numeric_conversion.h"
#include "framework/convert/text_conversion.h"
#include "framework/convert/type_rules.h"
#include "support/text/hex.h"

namespace vantorel {
namespace {

using Plan = CToSqlPlan;

/// The most characters of a number, a date or an interval for a column that is no character column.
constexpr std::size_t formattedTextWidth = 256;
constexpr std::size_t doubleTextWidth = 22;

const ConversionSettings& settingsOf(const Plan& plan) {
    return *plan.context.settings;
}

ConversionRules rulesOf(const Plan& plan) {
    return {.precision = plan.column.size, .scale = plan.column.scale};
}

// Lowers the capacity of text targets and leaves others alone. The limit counts characters while
// the capacity counts bytes: 10 characters in a code page with 2-byte units give a capacity of 20.
// The target is a copy, so the caller's own keeps its capacity.
ValueTarget limitedToCharacters(ValueTarget target, std::size_t characters) {
    if (target.kind == ValueKind::Text && characters < asciiRoomOf(target).size()) {
        target.capacity = characters * codeUnitSize(target.codePage);
    }
    return target;
}

Status storeFormatted(const Plan& plan, std::string_view text, const ValueTarget& target, std::size_t& length) {
    if (text.size() > asciiRoomOf(target).size()) {
        RETURN_IF_FAILED(reportCutValue(settingsOf(plan)));
    }
    return storeAscii(plan.context, text, target, length);
}

Status storeGuidText(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    const auto text = formatGuidText(loadUnaligned<SQLGUID>(value.data));
    return storeFormatted(plan, {text.data(), guidTextLength}, target, length);
}

// The converter finds the cut itself, since the size of the text in the target's code page is
// known only after converting. length is set before the report, so it holds the converted size
// even when the report fails.
Status storeFixedText(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    const CutBlanks blanks = settingsOf(plan).tolerateTrailingBlanks ? CutBlanks::Ignore : CutBlanks::Count;
    ConvertedText converted;
    RETURN_IF_FAILED(convertTextFixed(*plan.context.converters, value.codePage, value.bytes(), target.codePage,
                                      target.room(), blanks, converted));
    length = converted.length;
    return converted.truncated ? reportCutValue(settingsOf(plan)) : Status::Ok;
}

// Has the signature of a procedure, so that serverProcedureFor can return it for a column type
// that takes no value, and callers need no special case.
Status refuseValue(const Plan& plan, const ValueSource&, const ValueTarget&, std::size_t&) {
    return refuseForServer(plan);
}

Status toCharacterColumn(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    if (value.kind == ValueKind::Text) {
        if (plan.cType == SQL_C_BINARY) {
            return copyForServer(plan, value.bytes(), target, length);
        }
        // How many bytes so many characters take is not known here, so the server is left to count them.
        const bool countsCharacters = settingsOf(plan).columnSizeAsCharacter;
        return storeFixedText(plan, value, countsCharacters ? target : limitedToColumn(plan, target), length);
    }
    const ValueTarget limited = limitedToColumn(plan, target);
    if (isNumberKind(value.kind)) {
        return convertNumericValue(plan.context, value, limited, rulesOf(plan), length);
    }
    if (isDateTimeKind(value.kind)) {
        // The scale of a character column says nothing about fractions of a second, so the full
        // nanosecond digits are asked for instead.
        return convertDateTimeValue(plan.context, value, limited, {.scale = nanosecondDigits}, length);
    }
    return value.kind == ValueKind::Guid ? storeGuidText(plan, value, limited, length) : refuseForServer(plan);
}

/// Bytes for a binary column, which the driver takes as they are or as hexadecimal text.
class BinaryOutput {
public:
    BinaryOutput(const Plan& plan, const ValueTarget& target) : plan_(plan), target_(target) {}

    // Counted in bytes of the value, not of the text: each byte takes two hexadecimal digits, so
    // room for 9 characters holds 4 bytes.
    std::size_t capacity() const { return asText() ? asciiRoomOf(target_).size() / 2 : target_.capacity; }

    /// The first `count` bytes of the target hold the value.
    Status finish(std::size_t count, std::size_t& length) const {
        if (!asText()) {
            length = count;
            return Status::Ok;
        }
        // The digits are written over the bytes they come from and then widened to the target's
        // code page in the same buffer. With 2-byte units, 3 bytes grow to 6 digits and then to 12
        // bytes, which fits because capacity() allowed for it.
        return encodeAsciiInPlace(plan_.context, target_, hexify(asciiRoomOf(target_), target_.room().first(count)),
                                  length);
    }

private:
    bool asText() const { return target_.kind == ValueKind::Text; }

    const Plan& plan_;
    const ValueTarget& target_;
};

/// Passes the digits of hexadecimal text to `take`, in runs of whole bytes.
template <typename Take>
Status forEachDigitRun(const ValueSource& text, std::size_t firstByte, std::size_t endByte, Take take) {
    const std::size_t unitSize = codeUnitSize(text.codePage);
    // One byte of the value is two code units of text. In UTF-16, bytes 4 to 6, the end excluded,
    // start at text byte 16 and take 8.
    ByteView rest = text.bytes().subspan(2 * unitSize * firstByte, 2 * unitSize * (endByte - firstByte));
    if (unitSize == 1) {
        return take(charsOf(rest));
    }
    // The even size matters: a full run of 256 digits ends between two bytes of the value, so each
    // run can be decoded on its own.
    std::array<char, 256> room;
    while (!rest.empty()) {
        const std::string_view run = narrowToAscii(room, text.codePage, rest);
        RETURN_IF_FAILED(take(run));
        rest = rest.subspan(run.size() * unitSize);
    }
    return Status::Ok;
}

Status hexTextToBinaryColumn(const Plan& plan, const ValueSource& value, const ValueTarget& target,
                             std::size_t& length) {
    const BinaryOutput output(plan, target);
    const std::size_t count = value.size / (2 * codeUnitSize(value.codePage));
    const std::size_t kept = std::min({count, plan.column.size != 0 ? plan.column.size : count, output.capacity()});

    // A cut counts as loss unless trailing zero bytes are tolerated; then only a character other
    // than 0 in the cut part does. AB0000 for a 1-byte column keeps AB and scans 0000, which is no
    // loss. Scanning before decoding means that a cut which has to fail leaves the target
    // unwritten.
    bool losesData = kept < count && !settingsOf(plan).tolerateTrailingZeroBytes;
    RETURN_IF_FAILED(forEachDigitRun(value, kept, count, [&](std::string_view digits) {
        losesData |= digits.find_first_not_of('0') != digits.npos;
        return Status::Ok;
    }));
    if (losesData) {
        RETURN_IF_FAILED(reportCutValue(settingsOf(plan)));
    }

    ByteSpan rest = target.room();
    const auto decode = [&](std::string_view digits) {
        RETURN_IF_FAILED(isHexString(digits) ? dehexify(rest, digits) : fail(Error::InvalidCharacterValue));
        rest = rest.subspan(digits.size() / 2);
        return Status::Ok;
    };
    RETURN_IF_FAILED(forEachDigitRun(value, 0, kept, decode));
    return output.finish(kept, length);
}

Status toBinaryColumn(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    if (value.kind == ValueKind::Text) {
        return hexTextToBinaryColumn(plan, value, target, length);
    }
    if (value.kind == ValueKind::DigitRecord) {
        return refuseForServer(plan);
    }
    ByteView bytes = value.bytes();
    // A cut at the column size only warns, while a cut at the target's room goes through
    // reportCutValue in copyForServer, which may fail.
    if (plan.column.size != 0 && bytes.size() > plan.column.size) {
        bytes = bytes.first(plan.column.size);
        warn(Error::FractionalTruncation);
    }
    const BinaryOutput output(plan, target);
    std::size_t count = 0;
    // The raw bytes go to the front of the target even when it takes text, because finish turns
    // them into digits in place.
    RETURN_IF_FAILED(copyForServer(plan, bytes, ValueTarget::binary(target.room().first(output.capacity())), count));
    return output.finish(count, length);
}

Status finishNumber(const Plan& plan, const ValueSource& value, const ValueTarget& target, const ConversionRules& rules,
                    std::size_t& length) {
    const std::size_t width = value.kind == ValueKind::Real     ? realDisplayWidth
                              : value.kind == ValueKind::Double ? doubleTextWidth
                                                                : formattedTextWidth;
    return convertNumericValue(plan.context, value, limitedToCharacters(target, width), rules, length);
}

/// The value takes the column's own form on its way, which checks it against the column's range and scale.
Status toNumberColumn(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    if (value.kind == ValueKind::Bytes || value.kind == ValueKind::Guid) {
        return refuseForServer(plan);
    }
    const bool isDecimal = plan.columnKind == ValueKind::DigitRecord;
    const bool isFloating = plan.columnKind == ValueKind::Real || plan.columnKind == ValueKind::Double;
    ConversionRules rules = rulesOf(plan);
    bool goesDirect = target.kind == plan.columnKind;
    if (isDecimal) {
        // For a decimal column only the target decides. A value that is already decimal does not
        // go direct on that account, because its precision and scale may differ from the column's.
        goesDirect |= target.kind == ValueKind::PackedDecimal;
    } else if (isFloating && target.kind == ValueKind::DigitRecord) {
        // The decimal digits go out without being rounded to a binary floating number first, and
        // the column size is not applied to them.
        rules.precision = 0;
        goesDirect = true;
    } else {
        goesDirect |= value.kind == plan.columnKind;
    }
    if (goesDirect) {
        return finishNumber(plan, value, target, rules, length);
    }
    // Serves as room for whichever number kind the column has. A double sent as text to an integer
    // column becomes that integer here first, so what the server receives has passed the integer's
    // range.
    DecimalDigitRecord stored;
    RETURN_IF_FAILED(
        convertNumericValue(plan.context, value, {plan.columnKind, &stored, sizeof stored}, rules, length));
    return finishNumber(plan, {plan.columnKind, &stored}, target, rules, length);
}

/// The text between the apostrophes of a literal such as {ts '...'}, or the part of it that the column stores.
std::string_view withoutEscape(std::string_view text, ValueKind columnKind) {
    // For {ts '2024-05-06 07:08:09'} a date column gets 2024-05-06 and a time column 07:08:09.
    // Text without two apostrophes is returned whole. The result points into the given text and
    // lives no longer than it.
    const std::size_t opening = text.find('\'');
    const std::size_t closing = opening == text.npos ? opening : text.find('\'', opening + 1);
    if (closing == text.npos) {
        return text;
    }
    const std::string_view inside = text.substr(opening + 1, closing - opening - 1);
    if (columnKind == ValueKind::Date) {
        return inside.substr(0, dateTextLength);
    }
    const bool hasDateToDrop = columnKind != ValueKind::Timestamp && inside.size() >= timestampTextLength;
    return hasDateToDrop ? inside.substr(dateTextLength + 1, timeTextLength) : inside;
}

Status toDateTimeColumn(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    const bool isTime = plan.columnKind == ValueKind::Time;
    const bool keepsFraction = settingsOf(plan).keepTimeFraction || target.kind == ValueKind::TimeWithFraction;
    // A time column is handled as TimeWithFraction when fractions are kept, so that the
    // intermediate structure does not lose them.
    const ValueKind columnKind = isTime && keepsFraction ? ValueKind::TimeWithFraction : plan.columnKind;
    if (value.kind == ValueKind::Bytes || value.kind == ValueKind::Guid || (isTime && value.kind == ValueKind::Date) ||
        (columnKind == ValueKind::Date && value.kind == ValueKind::Time)) {
        return refuseForServer(plan);
    }

    ValueSource source = value;
    std::array<char, formattedTextWidth> scratch;
    if (value.kind == ValueKind::Text) {
        AsciiText ascii;
        RETURN_IF_FAILED(readAsAscii(plan.context, value, scratch, ascii));
        if (ascii.cut) {
            return failUnreadableDateTime({.odbc2 = settingsOf(plan).odbc2});
        }
        source = ValueSource::text(bytesOf(withoutEscape(ascii.text, columnKind)), codePageUtf8);
    }
    SQL_TIMESTAMP_STRUCT stored;
    // The detour is needed only when neither side has the column's kind: a timestamp for a date
    // column sent as text becomes a date first, which drops its time, and then text. The timestamp
    // structure is room enough for a date or a time too, and the length set here is replaced by
    // the last conversion.
    if (source.kind != columnKind && target.kind != columnKind) {
        RETURN_IF_FAILED(
            convertDateTimeValue(plan.context, source, {columnKind, &stored, sizeof stored}, rulesOf(plan), length));
        source = {columnKind, &stored};
    }
    return convertDateTimeValue(plan.context, source, limitedToCharacters(target, formattedTextWidth), rulesOf(plan),
                                length);
}

/// The fields of a literal go to the server without their apostrophes and keywords.
Status intervalTextToColumn(const Plan& plan, const ValueSource& value, const ValueTarget& target,
                            std::size_t& length) {
    if (isUtf16CodePage(value.codePage) && value.codePage != codePageUtf16Le) {
        return fail(Error::General);
    }
    std::array<char, formattedTextWidth> scratch;
    AsciiText literal;
    RETURN_IF_FAILED(readAsAscii(plan.context, value, scratch, literal));
    const std::optional<IntervalBody> body = findIntervalBody(literal.text);
    if (!body) {
        // Text that is no interval literal is passed on as it is, converted only to the target's
        // code page.
        return storeFixedText(plan, value, target, length);
    }
    // The minus sign is in place from the start and counts only when signLength is 1; otherwise
    // the fields overwrite it. Fields 5 of a negative literal give -5, of a positive one 5. The
    // size test keeps the copy inside the array.
    std::array<char, formattedTextWidth> text{'-'};
    const std::size_t signLength = body->negative ? 1 : 0;
    if (signLength + body->fields.size() > text.size()) {
        return fail(Error::InvalidCharacterValue);
    }
    body->fields.copy(text.data() + signLength, body->fields.size());
    return storeFormatted(plan, {text.data(), signLength + body->fields.size()}, target, length);
}

Status intervalToColumn(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    const int code = intervalCodeOfCType(plan.cType);
    const int columnCode = intervalCodeOfSqlType(plan.column.sqlType);
    // code is 0 for a C type that is no interval, and testing it first keeps an empty
    // intervalFields(code) from being dereferenced. A month has no fixed number of days, so
    // year-month and day-time intervals do not convert into each other.
    if (code == 0 || intervalFields(code)->isYearMonth() != intervalFields(columnCode)->isYearMonth()) {
        return refuseForServer(plan);
    }
    const auto given = loadUnaligned<SQL_INTERVAL_STRUCT>(value.data);
    SQL_INTERVAL_STRUCT interval = given;
    if (code != columnCode) {
        RETURN_IF_FAILED(convertInterval(code, given, columnCode, interval));
    }
    IntervalLiteral literal;
    RETURN_IF_FAILED(buildIntervalLiteral(columnCode, interval, plan.column.size, plan.column.scale, literal));
    return storeFormatted(plan, literal.text(), target, length);
}

Status toIntervalColumn(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    if (isIntegerKind(value.kind) || value.kind == ValueKind::DigitRecord || value.kind == ValueKind::Double) {
        return finishNumber(plan, value, target, {.precision = plan.column.size}, length);
    }
    if (target.kind != ValueKind::Text && target.kind != ValueKind::Bytes) {
        return refuseForServer(plan);
    }
    // A value that is neither text nor one of the number kinds above goes to intervalToColumn,
    // which refuses C types that are no interval.
    return (value.kind == ValueKind::Text ? intervalTextToColumn : intervalToColumn)(plan, value, target, length);
}

Status toGuidColumn(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    const auto isGuidOrText = [](ValueKind kind) { return kind == ValueKind::Guid || kind == ValueKind::Text; };
    if (!isGuidOrText(value.kind) || !isGuidOrText(target.kind)) {
        return refuseForServer(plan);
    }
    if (target.kind == ValueKind::Text) {
        // Text for a text target is not parsed as a GUID here; only the path through readGuid does
        // that.
        return (value.kind == ValueKind::Text ? storeFixedText : storeGuidText)(plan, value, target, length);
    }
    if (value.kind == ValueKind::Guid) {
        return copyForServer(plan, value.bytes(), target, length);
    }
    SQLGUID guid;
    RETURN_IF_FAILED(readGuid(plan.context, value, guid));
    return copyForServer(plan, bytesOf(&guid, sizeof guid), target, length);
}

} // namespace

CToSqlConverter::Procedure serverProcedureFor(const CToSqlPlan& plan) {
    switch (sqlTypeProperties(plan.column.sqlType).family) {
    case TypeFamily::Character:
    case TypeFamily::WideCharacter:
        return toCharacterColumn;
    case TypeFamily::Graphic:
        if (settingsOf(plan).graphicAsCharacter) {
            return toCharacterColumn;
        }
        return plan.cType == SQL_C_BINARY ? toBinaryColumn : refuseValue;
    case TypeFamily::Binary:
        return toBinaryColumn;
    case TypeFamily::Bit:
    case TypeFamily::Integer:
    case TypeFamily::Decimal:
    case TypeFamily::Floating:
        return toNumberColumn;
    case TypeFamily::Date:
    case TypeFamily::Time:
    case TypeFamily::Timestamp:
        return toDateTimeColumn;
    case TypeFamily::Interval:
        return toIntervalColumn;
    case TypeFamily::Guid:
        return toGuidColumn;
    default:
        return refuseValue;
    }
}

Status refuseForServer(const CToSqlPlan& plan) {
    return refuseCToSqlConversion(plan.column.number, plan.cType, plan.column.sqlType);
}

// A column size of 0 sets no limit, and the target keeps its capacity.
ValueTarget limitedToColumn(const CToSqlPlan& plan, ValueTarget target) {
    return plan.column.size != 0 ? limitedToCharacters(target, plan.column.size) : target;
}

// Copies if the value fits or if reportCutValue lets the cut pass. 10 bytes for a capacity of 8
// then leave the first 8 in the target and 8 in length; on failure neither is touched.
Status copyForServer(const CToSqlPlan& plan, ByteView bytes, const ValueTarget& target, std::size_t& length) {
    if (bytes.size() > target.capacity) {
        RETURN_IF_FAILED(reportCutValue(settingsOf(plan)));
    }
    length = std::min(bytes.size(), target.capacity);
    copyBytes(target.data, bytes.first(length));
    return Status::Ok;
}

} // namespace vantorel
