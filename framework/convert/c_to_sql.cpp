/*
 * Converts an application's parameter values into the form that the server takes for a column. The
 * constructor does the choosing once: completePlan fills in the source and column kinds and the
 * server procedure toColumn, and returns the procedure for the C type. For each value, that
 * procedure checks it or recasts it as digits or a literal where needed, and then hands it to
 * toColumn or copies its bytes. Combinations without a meaning get a procedure that refuses every
 * value, so the error appears when a value is converted and not at construction.
 */
#include "framework/convert/c_to_sql.h"

#include "framework/convert/calendar.h"
#include "framework/convert/code_units.h"
#include "framework/convert/conversion_errors.h"
#include "framework/convert/data_types.h"
#include "framework/convert/intervals.h"
#include "framework/convert/messages.h"
#include "framework/convert/numeric_magnitude.h"
#include "framework/convert/server_value.h"
#include "framework/diag/errors.h"

#include <algorithm>

namespace vantorel {
namespace {

using Plan = CToSqlConverter::Plan;
using Procedure = CToSqlConverter::Procedure;

Status refuseValue(const Plan& plan, const ValueSource&, const ValueTarget&, std::size_t&) {
    return refuseForServer(plan);
}

Status fromNumericStruct(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    const auto numeric = loadUnaligned<SQL_NUMERIC_STRUCT>(value.data);
    DecimalDigitRecord record;
    // A scale given in the plan overrides the one in the structure, and a sign of 0 means
    // negative. A value of 12345 with scale 2 and sign 0 is -123.45; a plan scale of 3 makes it
    // -12.345.
    numericToDigitRecord(bytesOf(numeric.val, sizeof numeric.val), plan.numericScale.value_or(numeric.scale),
                         numeric.sign == 0, record);
    return plan.toColumn(plan, ValueSource::of(record), target, length);
}

Status checkDateTime(const Plan& plan, const ValueSource& value) {
    const ConversionSettings& settings = *plan.context.settings;
    const auto isValid = [&](const TimeWithFraction& time) {
        return isValidTime(time, settings.largestSecond, settings.acceptHour24);
    };
    bool valid = false;
    if (value.kind == ValueKind::Date) {
        const auto date = loadUnaligned<SQL_DATE_STRUCT>(value.data);
        valid = isValidDate(date.year, date.month, date.day, settings.allowNegativeYears);
    } else if (value.kind == ValueKind::Time) {
        const auto time = loadUnaligned<SQL_TIME_STRUCT>(value.data);
        valid = isValid({time.hour, time.minute, time.second, 0});
    } else {
        const auto stamp = loadUnaligned<SQL_TIMESTAMP_STRUCT>(value.data);
        // The date part of a timestamp fails with the error that validateDate reports; just its
        // time part goes on to the choice of error below.
        RETURN_IF_FAILED(validateDate(stamp.year, stamp.month, stamp.day, settings.allowNegativeYears));
        valid = isValid({stamp.hour, stamp.minute, stamp.second, stamp.fraction});
    }
    if (valid) {
        return Status::Ok;
    }
    // The same bad value is reported differently by context: as an overflow to ODBC 2 applications
    // and for character columns, else as an invalid format.
    return fail(settings.odbc2 || isCharacterType(plan.column.sqlType) ? Error::DatetimeFieldOverflow
                                                                       : Error::InvalidDatetimeFormat);
}

Status fromDateTime(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    RETURN_IF_FAILED(checkDateTime(plan, value));
    return plan.toColumn(plan, value, target, length);
}

Status fromIntervalAsLiteral(const Plan& plan, const ValueSource& value, const ValueTarget& target,
                             std::size_t& length) {
    constexpr std::size_t sizeOfAnyInterval = 29;
    IntervalLiteral literal;
    // A column size of 0 sets no limit, so the literal gets 29 characters. The literal is a local
    // that the source may point into, so it has to live until toColumn returns.
    RETURN_IF_FAILED(
        buildIntervalLiteral(intervalCodeOfCType(plan.cType), loadUnaligned<SQL_INTERVAL_STRUCT>(value.data),
                             plan.column.size != 0 ? plan.column.size : sizeOfAnyInterval, plan.column.scale, literal));
    return plan.toColumn(plan, ValueSource::text(bytesOf(literal.text()), codePageUtf8), target, length);
}

// Needs an interval of a single field, as just the leading one is read; intervalProcedureFor sees
// to that.
Status fromIntervalAsNumber(const Plan& plan, const ValueSource& value, const ValueTarget& target,
                            std::size_t& length) {
    const auto interval = loadUnaligned<SQL_INTERVAL_STRUCT>(value.data);
    const IntervalField field = intervalFields(intervalCodeOfCType(plan.cType))->leading;
    const std::uint32_t fraction = field == IntervalField::Second ? interval.intval.day_second.fraction : 0;
    // A fraction of a whole second or more would carry over into the seconds and change their
    // value.
    if (fraction >= nanosecondsPerSecond) {
        return fail(Error::IntervalFieldOverflow);
    }
    // The number is built in billionths so that seconds keep their fraction: 5 seconds and
    // 250000000 become 5250000000, which is 5.25. Even the largest 32-bit field gives about
    // 4.3e18, which fits 64 bits.
    const std::uint64_t billionths =
        std::uint64_t{intervalFieldValue(interval, field)} * nanosecondsPerSecond + fraction;
    DecimalDigitRecord record;
    numericToDigitRecord(bytesOf(&billionths, sizeof billionths), nanosecondDigits, interval.interval_sign != SQL_FALSE,
                         record);
    return plan.toColumn(plan, ValueSource::of(record), target, length);
}

Procedure intervalProcedureFor(const Plan& plan) {
    const TypeFamily column = sqlTypeProperties(plan.column.sqlType).family;
    if (isCharacterType(plan.column.sqlType)) {
        return fromIntervalAsLiteral;
    }
    if (column == TypeFamily::Integer || column == TypeFamily::Decimal) {
        // An interval of two or more fields, such as days to hours, has no single number to stand
        // for it and is refused.
        return intervalFields(intervalCodeOfCType(plan.cType))->isSingle() ? fromIntervalAsNumber : refuseValue;
    }
    return column == TypeFamily::Interval ? plan.toColumn : refuseValue;
}

Status passOnBytes(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    if (plan.context.settings->hasNativeBinaryForm(plan.column.sqlType)) {
        // Part of such a value is no value, whatever the application's version.
        const ByteView bytes = bytesOf(value.data, value.size);
        RETURN_IF_FAILED(copyForServer(plan, bytes, target, length));
        // A copy can succeed and still be shortened, so the length is compared as well.
        return length == bytes.size() ? Status::Ok : Status::Failed;
    }
    // Raw bytes for a date or time column get the same check as a bound date structure, since they
    // may hold any month or hour.
    return (isDateTimeKind(value.kind) ? fromDateTime : plan.toColumn)(plan, value, target, length);
}

/// Bytes for a character or binary column.
Status fromVaryingBytes(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    const ConversionSettings& settings = *plan.context.settings;
    const bool isText = value.kind == ValueKind::Text;
    const bool toleratesPadding = isText ? settings.tolerateTrailingBlanks : settings.tolerateTrailingZeroBytes;
    const std::size_t columnRoom = isText ? limitedToColumn(plan, target).capacity : plan.column.size;
    // If padding is tolerated, the column's size is not applied here and only the target limits
    // the value. With a column of 4, a target of 100 and a value of 6 bytes, the room is 100, else
    // 4. A column room of 0 means no limit.
    const std::size_t room =
        toleratesPadding || columnRoom == 0 ? target.capacity : std::min(target.capacity, columnRoom);

    ValueSource kept = value;
    if (value.size > room) {
        const ByteView rest = value.bytes().subspan(room);
        const bool isPadding =
            isText ? isAllBlanks(target.codePage, rest)
                   : std::all_of(rest.begin(), rest.end(), [](std::byte b) { return b == std::byte{0}; });
        if (!toleratesPadding || !isPadding) {
            // This may report a mere warning and succeed, in which case the value goes on, cut to
            // the room.
            RETURN_IF_FAILED(reportCutValue(settings));
        }
        kept.size = room;
    }
    return passOnBytes(plan, kept, target, length);
}

/// Bytes in the form of a column's type.
Status fromFixedBytes(const Plan& plan, const ValueSource& value, const ValueTarget& target, std::size_t& length) {
    const bool isPacked = value.kind == ValueKind::PackedDecimal;
    const std::size_t size = isPacked ? packedDecimalSize(plan.column.size) : fixedSizeOfKind(value.kind);
    const bool sizeMayVary = isPacked || plan.context.settings->hasNativeBinaryForm(plan.column.sqlType);
    const bool mayBeShorter = sizeMayVary && target.kind == ValueKind::DigitRecord;
    // Too many bytes are always refused. Too few pass only if the size of the form may vary and
    // the target takes digits: for a form of 4 bytes, 5 fail in any case and 3 in most.
    if (value.size > size || (value.size < size && !mayBeShorter)) {
        return fail(Error::NumericOutOfRange, ConvertMessage::WrongBinarySize, size, value.size);
    }
    return passOnBytes(plan, value, target, length);
}

Procedure planBinary(Plan& plan) {
    // Binary data is taken to be in the column's own form already, so the C type says nothing
    // about the kind. The cases below change this for bits, read as a one-byte integer, and
    // decimals, read as packed digits.
    plan.sourceKind = plan.columnKind;
    if (isCharacterOrBinaryType(plan.column.sqlType)) {
        return fromVaryingBytes;
    }
    switch (sqlTypeProperties(plan.column.sqlType).family) {
    case TypeFamily::Unknown:
    case TypeFamily::Interval:
        return refuseValue;
    case TypeFamily::Bit:
        plan.sourceKind = sqlTypeProperties(SQL_TINYINT).kind(plan.column.isUnsigned);
        return fromFixedBytes;
    case TypeFamily::Decimal:
        plan.sourceKind = ValueKind::PackedDecimal;
        return fromFixedBytes;
    default:
        return fromFixedBytes;
    }
}

Procedure completePlan(Plan& plan) {
    const ConversionSettings& settings = *plan.context.settings;
    const CTypeProperties& type = cTypeProperties(plan.cType);
    plan.sourceKind = type.kind(plan.column.isUnsigned);
    plan.columnKind = valueKindOfColumn(plan.column, settings.graphicAsCharacter);
    // Comes after both kinds are set, as it is given the plan, and before the switch, whose
    // branches return toColumn or procedures that call it.
    plan.toColumn = serverProcedureFor(plan);
    switch (type.family) {
    case TypeFamily::Unknown:
        return refuseValue;
    case TypeFamily::Character:
        // Only character sources have a code page to set, and it comes from the settings, not from
        // the column.
        plan.sourceCodePage = settings.applicationCodePage;
        return plan.toColumn;
    case TypeFamily::WideCharacter:
        plan.sourceCodePage = settings.wideCodePage;
        return plan.toColumn;
    case TypeFamily::Binary:
        return planBinary(plan);
    case TypeFamily::Decimal:
        return fromNumericStruct;
    case TypeFamily::Date:
    case TypeFamily::Time:
    case TypeFamily::Timestamp:
        return fromDateTime;
    case TypeFamily::Interval:
        return intervalProcedureFor(plan);
    default:
        return plan.toColumn;
    }
}

} // namespace

// A converter made without a plan still has a procedure to call, one that refuses each value.
CToSqlConverter::CToSqlConverter() : procedure_(refuseValue) {}

// completePlan changes plan_ while procedure_ is being initialised, so plan_ has to be declared
// before procedure_ in the class; members are initialised in that order.
CToSqlConverter::CToSqlConverter(const ConversionContext& context, SQLSMALLINT cType, const SqlDescription& column,
                                 std::optional<std::int16_t> numericScale)
    : plan_{.context = context, .column = column, .cType = cType, .numericScale = numericScale},
      procedure_(completePlan(plan_)) {}

Status CToSqlConverter::convert(ByteView value, const ValueTarget& target) const {
    const std::size_t terminatorSize = target.kind == ValueKind::Text ? codeUnitSize(target.codePage) : 0;
    if (target.capacity < terminatorSize) {
        return fail(Error::StringRightTruncated);
    }
    // The procedures see a target without the terminator's bytes, so no value can take them. Of 10
    // bytes for UTF-16 text, 8 are offered; a value of 6 bytes is followed by zeros in bytes 6 and
    // 7. Other kinds have a terminator of 0 and keep the full capacity.
    ValueTarget shortened = target;
    shortened.capacity -= terminatorSize;
    std::size_t length = 0;
    RETURN_IF_FAILED(convert(value, shortened, length));
    std::fill_n(target.room().subspan(length).begin(), terminatorSize, std::byte{0});
    return Status::Ok;
}

} // namespace vantorel
