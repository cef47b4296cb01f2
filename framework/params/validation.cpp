#include "framework/params/validation.h"

#include "framework/convert/data_types.h"
#include "framework/convert/type_rules.h"
#include "framework/params/messages.h"
#include "support/errors/errors.h"

namespace vantorel {
namespace {

struct FixedSizeType {
    SQLSMALLINT type;
    SQLSMALLINT precision;
    SQLSMALLINT binaryPrecision;
    SQLLEN length;
};

constexpr FixedSizeType fixedSizeTypes[] = {
    {SQL_INTEGER, 10, 10, 4}, {SQL_SMALLINT, 5, 5, 2}, {SQL_FLOAT, 15, 53, 8},
    {SQL_DOUBLE, 15, 53, 8},  {SQL_REAL, 7, 24, 4},    {SQL_BIT, 1, 1, 1},
    {SQL_TINYINT, 3, 3, 1},   {SQL_BIGINT, 20, 20, 8}, {SQL_GUID, 36, 36, 16},
};

// The column sizes of a timestamp, which are the lengths of its text.
constexpr SQLSMALLINT sizeToHours = 13;
constexpr SQLSMALLINT sizeToMinutes = 16;
constexpr SQLSMALLINT sizeToSeconds = 19;
constexpr SQLSMALLINT sizeBeforeFraction = 20;
constexpr SQLSMALLINT longestFraction = 9;
constexpr SQLSMALLINT scaleOfHours = -4;
constexpr SQLSMALLINT scaleOfMinutes = -2;

void completeFixedSize(const BaseConnection& connection, BaseIPDRecord& parameter) {
    for (const FixedSizeType& fixed : fixedSizeTypes) {
        if (fixed.type == parameter.type) {
            const bool inBits = connection.options.describe.reportBinaryPrecision;
            parameter.precision = inBits ? fixed.binaryPrecision : fixed.precision;
            parameter.length = fixed.length;
            parameter.scale = 0;
        }
    }
}

Status checkDecimal(const BaseConnection& connection, SQLUSMALLINT number, const BaseIPDRecord& parameter) {
    if (parameter.scale < 0 && !connection.driver.acceptsNegativeScale) {
        return fail(Error::InconsistentDescriptor, ParamsMessage::NegativeScale, number);
    }
    if (parameter.precision == 0) {
        return fail(Error::InvalidPrecisionOrScale, ParamsMessage::ZeroColumnSize, number);
    }
    return Status::Ok;
}

/// Goes by the application's scale, since the record's own may be one that an earlier check has derived.
Status completeTimestamp(SQLUSMALLINT number, BaseIPDRecord& parameter) {
    const SQLSMALLINT size = parameter.precision;
    const SQLSMALLINT scale = parameter.parameterScale;
    if (scale < 0) {
        return fail(Error::InconsistentDescriptor);
    }
    if (scale > 0) {
        if (scale > longestFraction || size != sizeBeforeFraction + scale) {
            return fail(Error::InconsistentDescriptor, ParamsMessage::InconsistentTimestampSize, number, size, scale);
        }
    } else if (size == sizeToHours) {
        parameter.scale = scaleOfHours;
    } else if (size == sizeToMinutes) {
        parameter.scale = scaleOfMinutes;
    } else if (size > sizeBeforeFraction && size <= sizeBeforeFraction + longestFraction) {
        parameter.scale = static_cast<SQLSMALLINT>(size - sizeBeforeFraction);
    } else if (size != sizeToSeconds) {
        return fail(Error::InvalidPrecisionOrScale, ParamsMessage::InvalidTimestampSize, number, size);
    }
    return Status::Ok;
}

Status limitLongLength(BaseConnection& connection, SQLUSMALLINT number, BaseIPDRecord& parameter) {
    if (connection.driver.leavesLongParamLengths) {
        return Status::Ok;
    }
    std::uint32_t longest = 0;
    RETURN_IF_FAILED(connection.getInfoNumber(
        isBinaryType(parameter.type) ? SQL_MAX_BINARY_LITERAL_LEN : SQL_MAX_CHAR_LITERAL_LEN, longest));
    if (longest != 0 && longest < static_cast<SQLULEN>(parameter.length)) {
        parameter.length = static_cast<SQLLEN>(longest);
        warn(Error::GeneralWarning, ParamsMessage::ColumnSizeLowered, number);
    }
    return Status::Ok;
}

bool isNullInCurrentSet(const BaseStatement& statement, const BaseAXDRecord& binding) {
    return binding.element(statement.execution.setIndex).inputLength() == SQL_NULL_DATA;
}

Status completeSqlType(BaseStatement& statement, SQLUSMALLINT number, const BaseAXDRecord& binding,
                       BaseIPDRecord& parameter, ValidationTime time) {
    BaseConnection& connection = statement.connection();
    if (parameter.type == SQL_NUMERIC || parameter.type == SQL_DECIMAL) {
        return checkDecimal(connection, number, parameter);
    }
    if (parameter.type == SQL_TYPE_TIMESTAMP) {
        if (!isNullInCurrentSet(statement, binding)) {
            return completeTimestamp(number, parameter);
        }
        // A NULL has no text whose length the column size could be: it passes whatever size it was bound with. A
        // size that a value could have takes its scale all the same, so that a later value finds the description
        // unchanged.
        const ErrorMark mark;
        if (failed(completeTimestamp(number, parameter))) {
            mark.removeSince();
        }
        return Status::Ok;
    }
    if (isLongType(parameter.type)) {
        return limitLongLength(connection, number, parameter);
    }
    if (isSizedStringType(parameter.type, connection.driver.supportsGraphicTypes) && parameter.length == 0 &&
        !(time == ValidationTime::AtExecution && isNullInCurrentSet(statement, binding))) {
        return fail(Error::InvalidPrecisionOrScale, ParamsMessage::ZeroColumnSize, number);
    }
    completeFixedSize(connection, parameter);
    return Status::Ok;
}

enum class ComparedFields { None, Size, SizeAndScale };

ComparedFields comparedFieldsOf(SQLSMALLINT sqlType, bool comparesGraphicLengths) {
    switch (sqlType) {
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_INTERVAL_SECOND:
    case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_SECOND:
    case SQL_INTERVAL_MINUTE_TO_SECOND:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return ComparedFields::SizeAndScale;
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return ComparedFields::Size;
    default:
        const TypeFamily family = sqlTypeProperties(sqlType).family;
        const bool isSized =
            family == TypeFamily::Interval || (family == TypeFamily::Graphic && comparesGraphicLengths);
        return isSized ? ComparedFields::Size : ComparedFields::None;
    }
}

} // namespace

bool isSizedStringType(SQLSMALLINT sqlType, bool withGraphic) {
    if (sqlTypeProperties(sqlType).family == TypeFamily::Graphic) {
        return withGraphic;
    }
    return isCharacterOrBinaryType(sqlType) && !isLongType(sqlType);
}

Status validateParamBinding(BaseStatement& statement, SQLUSMALLINT number, BaseAXDRecord& binding,
                            BaseIPDRecord& parameter, ValidationTime time) {
    parameter.validated = false;
    if (binding.conciseType == SQL_C_DEFAULT) {
        binding.type = defaultCTypeForSqlType(parameter.type, statement.connection().driver.wideAsCharacter);
    } else {
        RETURN_IF_FAILED(checkCToSqlConversion(number, binding.type, parameter.type));
    }
    RETURN_IF_FAILED(completeSqlType(statement, number, binding, parameter, time));
    if (const SQLLEN fixedSize = cTypeProperties(binding.type).size; fixedSize != 0) {
        binding.octetLength = fixedSize;
    }
    // A timestamp's size is checked again once a set gives it a value.
    parameter.validated = !(parameter.type == SQL_TYPE_TIMESTAMP && isNullInCurrentSet(statement, binding));
    return Status::Ok;
}

bool recordDescription(const BaseStatement& statement, BaseIPDRecord& parameter) {
    if (!statement.prepared.isFresh && parameter.recorded.parameterType != 0) {
        return false;
    }
    parameter.recorded = {parameter.effectiveParameterType, parameter.type, parameter.columnSize(), parameter.scale};
    return true;
}

bool descriptionChanged(const BaseStatement& statement, const BaseIPDRecord& parameter) {
    const BaseIPDRecord::RecordedBinding& recorded = parameter.recorded;
    if (recorded.parameterType == 0) {
        return false;
    }
    const ComparedFields compared =
        comparedFieldsOf(parameter.type, statement.connection().driver.comparesGraphicLengths);
    const bool unchanged = recorded.parameterType == parameter.effectiveParameterType &&
                           recorded.type == parameter.type &&
                           (compared == ComparedFields::None || recorded.columnSize == parameter.columnSize()) &&
                           (compared != ComparedFields::SizeAndScale || recorded.scale == parameter.scale);
    return !unchanged;
}

Status checkDescriptionUnchanged(const BaseStatement& statement, SQLUSMALLINT number, BaseIPDRecord& parameter) {
    if (statement.connection().has(Workaround::AllowRebinding) || recordDescription(statement, parameter)) {
        return Status::Ok;
    }
    return descriptionChanged(statement, parameter) ? fail(Error::General, ParamsMessage::DescriptionChanged, number)
                                                    : Status::Ok;
}

} // namespace vantorel
