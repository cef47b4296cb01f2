/*
 * Converts a column value from the server into the C type that the application asked for.
 * Constructing a converter completes its plan and picks one delivery procedure from the C type and
 * the column's type, so a value that arrives later only has to be told apart by its own kind.
 * Numbers, date-times and intervals are built in local variables and stored at the end, so a
 * failed conversion does not reach the output buffer. Raw bytes can go out in pieces, with
 * PiecewiseValue carrying the position from one call to the next.
 */
#include "framework/convert/sql_to_c.h"

#include "framework/convert/application_text.h"
#include "framework/convert/ascii_text.h"
#include "framework/convert/calendar.h"
#include "framework/convert/conversion_errors.h"
#include "framework/convert/data_types.h"
#include "framework/convert/datetime_conversion.h"
#include "framework/convert/datetime_text.h"
#include "framework/convert/guid_text.h"
#include "framework/convert/intervals.h"
#include "framework/convert/numeric_conversion.h"
#include "framework/convert/numeric_struct.h"
#include "framework/convert/type_rules.h"
#include "framework/diag/out_string.h"

namespace vantorel {
namespace {

using Plan = SqlToCConverter::Plan;
using Procedure = SqlToCConverter::Procedure;

constexpr std::size_t longestIntervalText = 256;
using IntervalScratch = std::array<char, longestIntervalText>;

ConversionRules rulesOf(const Plan& plan) {
    return {.direction = ConversionDirection::ToApplication,
            .truncation = TruncationMode::Warn,
            .precision = plan.column.size,
            .scale = plan.column.scale};
}

Status refuse(const Plan& plan) {
    return refuseSqlToCConversion(plan.column.number, plan.column.sqlType, plan.cType);
}

// Does not check the capacity: a caller whose buffer may be short has to ask isTooSmall first.
// Without a buffer only the length is reported.
Status storeFixed(ByteView value, const BaseOutString& output) {
    if (output.buffer() != nullptr) {
        copyBytes(output.buffer(), value);
    }
    output.setLength(value.size());
    return Status::Ok;
}

template <typename Structure>
Status storeStructure(const Structure& structure, const BaseOutString& output) {
    output.setFixed(structure);
    return Status::Ok;
}

bool isTooSmall(const BaseOutString& output, std::size_t size) {
    return output.buffer() != nullptr && output.bytes().size() < size;
}

/// The number that the literal of an interval with a single field stands for.
Status convertIntervalToNumber(const Plan& plan, const ValueSource& value, const ValueTarget& target,
                               const ConversionRules& rules, std::size_t& length) {
    IntervalScratch scratch;
    AsciiText literal;
    RETURN_IF_FAILED(readAsAscii(plan.context, value, scratch, literal));
    const std::optional<IntervalBody> body = findIntervalBody(literal.text);
    if (!body) {
        return convertNumericValue(plan.context, value, target, rules, length);
    }
    DigitRoom digits;
    DecimalNumber number;
    RETURN_IF_FAILED(parseDecimalText(body->fields, digits, number));
    // A sign can come from the fields and from the literal around them. One minus makes the number
    // negative and two cancel out: -'5' gives -5 and -'-5' gives 5.
    number.negative = number.negative != body->negative;
    DecimalDigitRecord record;
    writeDigitRecord(number, &record);
    return convertNumericValue(plan.context, ValueSource::of(record), target, rules, length);
}

Status convertToNumber(const Plan& plan, const ValueSource& value, const ValueTarget& target,
                       const ConversionRules& rules, std::size_t& length) {
    if (value.kind == ValueKind::Bytes || value.kind == ValueKind::Guid) {
        return refuse(plan);
    }
    // An interval such as days to seconds is no single number, so only text of a one-field
    // interval goes on. Other kinds of value from an interval column skip this branch.
    if (const int code = intervalCodeOfSqlType(plan.column.sqlType); code != 0 && value.kind == ValueKind::Text) {
        return intervalFields(code)->isSingle() ? convertIntervalToNumber(plan, value, target, rules, length)
                                                : refuse(plan);
    }
    return convertNumericValue(plan.context, value, target, rules, length);
}

// Converts into a local array, so the output is written only after success; length tells how many
// of its bytes the kind used.
Status deliverNumber(const Plan& plan, const ValueSource& value, const BaseOutString& output, PiecewiseValue&) {
    std::array<std::byte, DecimalDigitRecord::maxDigits / 2> number;
    std::size_t length = 0;
    RETURN_IF_FAILED(convertToNumber(plan, value, {plan.kind, number.data(), number.size()}, rulesOf(plan), length));
    return storeFixed(ByteView(number).first(length), output);
}

/// Most numbers are asked for in the form that they have.
template <typename Number>
Status deliverNumberOf(const Plan& plan, const ValueSource& value, const BaseOutString& output, PiecewiseValue& piece) {
    // With equal kinds the bits are copied as they are, without a check against the column's
    // precision or scale.
    if (value.kind == plan.kind) [[likely]] {
        return storeStructure(loadUnaligned<Number>(value.data), output);
    }
    return deliverNumber(plan, value, output, piece);
}

Status deliverNumericStruct(const Plan& plan, const ValueSource& value, const BaseOutString& output, PiecewiseValue&) {
    ConversionRules rules = rulesOf(plan);
    // The column's precision is not applied here; makeNumericStruct settles how many digits are
    // kept, from the application's layout or from the number itself.
    rules.precision = 0;
    DecimalDigitRecord record;
    std::size_t length = 0;
    RETURN_IF_FAILED(convertToNumber(plan, value, ValueTarget::of(record), rules, length));
    SQL_NUMERIC_STRUCT numeric;
    RETURN_IF_FAILED(makeNumericStruct(readDigitRecord(&record), plan.numericLayout,
                                       plan.context.settings->usePositiveScale, numeric));
    return storeStructure(numeric, output);
}

/// The structure that a column's text is read as before it becomes the one that was asked for.
ValueKind kindOfDateTimeText(const Plan& plan) {
    // A time column's text may carry a fraction, which reading it as Time could lose. A column
    // that is no date or time type gives plan.kind, which makes deliverDateTime read its text
    // straight into the result.
    const ValueKind kind = sqlTypeProperties(plan.column.sqlType).signedKind;
    return kind == ValueKind::Time ? ValueKind::TimeWithFraction : isDateTimeKind(kind) ? kind : plan.kind;
}

Status deliverDateTime(const Plan& plan, const ValueSource& value, const BaseOutString& output, PiecewiseValue&) {
    if (value.kind == ValueKind::Bytes || value.kind == ValueKind::Guid) {
        return refuse(plan);
    }
    const ConversionRules rules = rulesOf(plan);
    std::size_t length = 0;
    ValueSource source = value;
    SQL_TIMESTAMP_STRUCT read;
    // Text of a timestamp column asked for as a date is read as a timestamp first and then
    // converted to a date. source may point at read before that is filled, because it is used only
    // after this conversion has succeeded.
    if (value.kind == ValueKind::Text && kindOfDateTimeText(plan) != plan.kind) {
        source = {kindOfDateTimeText(plan), &read};
        RETURN_IF_FAILED(convertDateTimeValue(plan.context, value, {source.kind, &read, sizeof read}, rules, length));
    }
    SQL_TIMESTAMP_STRUCT result;
    RETURN_IF_FAILED(convertDateTimeValue(plan.context, source, {plan.kind, &result, sizeof result}, rules, length));
    return storeFixed(bytesOf(&result, length), output);
}

/// A timestamp that needs neither rolling over nor reporting goes out as it is.
Status deliverTimestamp(const Plan& plan, const ValueSource& value, const BaseOutString& output,
                        PiecewiseValue& piece) {
    if (value.kind == ValueKind::Timestamp) [[likely]] {
        const auto timestamp = loadUnaligned<SQL_TIMESTAMP_STRUCT>(value.data);
        // An hour of 24 has to become hour 0 of the next day, and a fraction finer than the
        // column's scale has to be reported; both are left to deliverDateTime.
        if (timestamp.hour < hoursPerDay && !exceedsScale(timestamp, plan.column.scale)) {
            return storeStructure(timestamp, output);
        }
    }
    return deliverDateTime(plan, value, output, piece);
}

Status deliverRawBytes(const Plan& plan, const ValueSource& value, const BaseOutString& output, PiecewiseValue& piece) {
    // Characters and binary data may be fetched piece by piece, but part of a GUID or a number is
    // of no use, so any other type has to fit whole.
    if (!isCharacterOrBinaryType(plan.column.sqlType) && isTooSmall(output, value.bytes().size())) {
        return failValueDoesNotFit();
    }
    deliverPiece(plan, value.bytes(), output, piece);
    return Status::Ok;
}

Status deliverFixedForm(const Plan& plan, const ValueSource& value, const BaseOutString& output,
                        PiecewiseValue& piece) {
    const bool isPacked = plan.kind == ValueKind::PackedDecimal;
    // A buffer for binary data has whatever size the application gave it, and neither procedure
    // called below tests it. The size of a packed decimal depends on the column's precision.
    if (isTooSmall(output, isPacked ? packedDecimalSize(plan.column.size) : fixedSizeOfKind(plan.kind))) {
        return failValueDoesNotFit();
    }
    return (isDateTimeKind(plan.kind) ? deliverDateTime : deliverNumber)(plan, value, output, piece);
}

/// An exact number between apostrophes is the literal of an interval with a single field.
Status quoteNumber(const Plan& plan, const ValueSource& value, IntervalScratch& scratch, std::string_view& literal) {
    ConversionRules rules = rulesOf(plan);
    // Zeros added up to the scale would become part of the literal, so that 5 at scale 2 would
    // read '5.00' instead of '5'.
    rules.padToScale = false;
    // Leaves one character free at each end for the apostrophes. The number 5 has length 1, so
    // they go to positions 0 and 2, and the literal is 3 characters long. It is a view into
    // scratch, which has to outlive it.
    const auto inside = std::as_writable_bytes(std::span(scratch).subspan(1, scratch.size() - 2));
    std::size_t length = 0;
    RETURN_IF_FAILED(convertNumericValue(plan.context, value, ValueTarget::text(inside, codePageUtf8), rules, length));
    scratch[0] = scratch[length + 1] = '\'';
    literal = {scratch.data(), length + 2};
    return Status::Ok;
}

Status deliverInterval(const Plan& plan, const ValueSource& value, const BaseOutString& output, PiecewiseValue&) {
    const int code = intervalCodeOfCType(plan.cType);
    const int columnCode = intervalCodeOfSqlType(plan.column.sqlType);
    const bool isExactNumber =
        isIntegerKind(value.kind) || value.kind == ValueKind::PackedDecimal || value.kind == ValueKind::DigitRecord;

    IntervalScratch scratch;
    AsciiText literal;
    if (value.kind == ValueKind::Text) {
        RETURN_IF_FAILED(readAsAscii(plan.context, value, scratch, literal));
    } else if (isExactNumber && intervalFields(code)->isSingle()) {
        RETURN_IF_FAILED(quoteNumber(plan, value, scratch, literal.text));
    } else {
        return refuse(plan);
    }

    SQL_INTERVAL_STRUCT interval;
    // The text follows the fields of its column, so it is parsed with those and only then
    // converted. '1 12' from a day-to-hour column is read as 1 day and 12 hours even when hours
    // are wanted, and convertInterval then makes it 36. Text from a column of another type is
    // parsed as the interval asked for.
    RETURN_IF_FAILED(parseIntervalText(columnCode != 0 ? columnCode : code, literal.text, interval));
    if (columnCode != 0 && columnCode != code) {
        const SQL_INTERVAL_STRUCT stored = interval;
        RETURN_IF_FAILED(convertInterval(columnCode, stored, code, interval));
    }
    return storeStructure(interval, output);
}

Status deliverGuid(const Plan& plan, const ValueSource& value, const BaseOutString& output, PiecewiseValue&) {
    if (value.kind != ValueKind::Guid && value.kind != ValueKind::Text) {
        return refuse(plan);
    }
    if (isTooSmall(output, sizeof(SQLGUID))) {
        return failValueDoesNotFit();
    }
    if (value.kind == ValueKind::Guid) {
        return storeFixed(value.bytes(), output);
    }
    SQLGUID guid;
    RETURN_IF_FAILED(readGuid(plan.context, value, guid));
    return storeStructure(guid, output);
}

Procedure textProcedureFor(TypeFamily column, const ConversionSettings& settings) {
    switch (column) {
    case TypeFamily::Character:
    case TypeFamily::WideCharacter:
    case TypeFamily::Interval:
        return deliverText;
    case TypeFamily::Graphic:
        return settings.graphicAsCharacter ? deliverText : refuseDelivery;
    case TypeFamily::Binary:
        return deliverHexText;
    case TypeFamily::Bit:
    case TypeFamily::Integer:
    case TypeFamily::Decimal:
        return deliverExactText;
    case TypeFamily::Floating:
        return deliverFloatText;
    case TypeFamily::Date:
    case TypeFamily::Time:
    case TypeFamily::Timestamp:
        return deliverDateTimeText;
    case TypeFamily::Guid:
        return deliverGuidText;
    default:
        return refuseDelivery;
    }
}

Procedure planText(Plan& plan, bool wide, bool terminated) {
    const ConversionSettings& settings = *plan.context.settings;
    // The order matters: the unit size follows from the code page, and the terminator from the
    // unit size. Unterminated text uses deliverText whatever the column's type is.
    plan.codePage = wide ? settings.wideCodePage : settings.applicationCodePage;
    plan.unitSize = static_cast<std::uint8_t>(codeUnitSize(plan.codePage));
    plan.terminatorSize = terminated ? plan.unitSize : 0;
    return terminated ? textProcedureFor(sqlTypeProperties(plan.column.sqlType).family, settings) : deliverText;
}

Procedure planBinary(Plan& plan) {
    const SQLSMALLINT sqlType = plan.column.sqlType;
    // These values go out byte for byte as they came. Any other type is brought into a fixed form,
    // whose kind replaces the one that completePlan set; decimals become packed decimals.
    if (isCharacterOrBinaryType(sqlType) || sqlType == SQL_GUID ||
        plan.context.settings->hasNativeBinaryForm(sqlType)) {
        return deliverRawBytes;
    }
    const SqlTypeProperties& type = sqlTypeProperties(sqlType);
    plan.kind = type.family == TypeFamily::Decimal ? ValueKind::PackedDecimal : type.kind(plan.column.isUnsigned);
    return isNumberKind(plan.kind) || isDateTimeKind(plan.kind) ? deliverFixedForm : refuseDelivery;
}

// The size alone is enough, because equal kinds are copied bit for bit: a 4-byte float travels as
// std::uint32_t. Unequal kinds go to deliverNumber, which goes by plan.kind and not by the integer
// type. Sizes other than 1, 2 and 4 are taken as 8.
Procedure numberProcedureFor(std::size_t size) {
    switch (size) {
    case sizeof(std::uint8_t):
        return deliverNumberOf<std::uint8_t>;
    case sizeof(std::uint16_t):
        return deliverNumberOf<std::uint16_t>;
    case sizeof(std::uint32_t):
        return deliverNumberOf<std::uint32_t>;
    default:
        return deliverNumberOf<std::uint64_t>;
    }
}

Procedure intervalProcedureFor(const Plan& plan) {
    // Empty for a column that is no interval. Such a column is let through here, and
    // deliverInterval decides by the kind of each value.
    const std::optional<IntervalFields> column = intervalFields(intervalCodeOfSqlType(plan.column.sqlType));
    const bool isYearMonth = intervalFields(intervalCodeOfCType(plan.cType))->isYearMonth();
    return column && column->isYearMonth() != isYearMonth ? refuseDelivery : deliverInterval;
}

// Fills in what the constructor left open. plan.kind has to be set before planBinary runs, since
// that may replace it.
Procedure completePlan(Plan& plan) {
    const CTypeProperties& type = cTypeProperties(plan.cType);
    const TypeFamily column = sqlTypeProperties(plan.column.sqlType).family;
    plan.kind = type.kind(plan.column.isUnsigned);
    switch (type.family) {
    case TypeFamily::Character:
    case TypeFamily::WideCharacter:
        return planText(plan, type.family == TypeFamily::WideCharacter, true);
    case TypeFamily::Binary:
        return planBinary(plan);
    case TypeFamily::Bit:
        return deliverNumber;
    case TypeFamily::Integer:
    case TypeFamily::Floating:
        return numberProcedureFor(type.size);
    case TypeFamily::Decimal:
        return deliverNumericStruct;
    case TypeFamily::Date:
        return column == TypeFamily::Time ? refuseDelivery : deliverDateTime;
    case TypeFamily::Time:
        return column == TypeFamily::Date ? refuseDelivery : deliverDateTime;
    case TypeFamily::Timestamp:
        return deliverTimestamp;
    case TypeFamily::Interval:
        return intervalProcedureFor(plan);
    case TypeFamily::Guid:
        return deliverGuid;
    default:
        const bool wide = plan.cType == cTypeUnterminatedWideChar;
        return wide || plan.cType == cTypeUnterminatedChar ? planText(plan, wide, false) : refuseDelivery;
    }
}

} // namespace

Status refuseDelivery(const SqlToCPlan& plan, const ValueSource&, const BaseOutString&, PiecewiseValue&) {
    return refuse(plan);
}

// A converter without a plan refuses a value instead of calling an empty procedure.
SqlToCConverter::SqlToCConverter() : procedure_(refuseDelivery) {}

// completePlan reads and changes plan_, so plan_ has to be initialised before procedure_. That
// order comes from the declarations in the class, not from this list.
SqlToCConverter::SqlToCConverter(const ConversionContext& context, const SqlDescription& column, SQLSMALLINT cType,
                                 std::optional<NumericLayout> numericLayout)
    : plan_{.context = context, .column = column, .cType = cType, .numericLayout = numericLayout},
      procedure_(completePlan(plan_)) {}

} // namespace vantorel
