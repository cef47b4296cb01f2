#include "framework/descriptor/type_properties.h"

#include "framework/convert/data_types.h"
#include "framework/descriptor/descriptor.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vantorel {
namespace {

constexpr SQLSMALLINT decimalRadix = 10;
constexpr SQLSMALLINT binaryRadix = 2;
constexpr SQLLEN largestDisplaySize = std::numeric_limits<std::int32_t>::max();

struct FixedDisplaySize {
    SQLSMALLINT type;
    SQLLEN whenSigned;
    SQLLEN whenUnsigned;
};

constexpr FixedDisplaySize fixedDisplaySizes[] = {
    {SQL_BIT, 1, 1},         {SQL_TINYINT, 4, 3},   {SQL_SMALLINT, 6, 5},         {SQL_INTEGER, 11, 10},
    {SQL_BIGINT, 20, 20},    {SQL_REAL, 13, 13},    {SQL_FLOAT, 22, 22},          {SQL_DOUBLE, 22, 22},
    {SQL_TYPE_DATE, 10, 10}, {SQL_TYPE_TIME, 8, 8}, {SQL_TYPE_TIMESTAMP, 19, 19},
};

TypeFamily familyOf(SQLSMALLINT type) {
    return sqlTypeProperties(type).family;
}

bool hasGraphicTypes(const BaseRecord& record) {
    return record.owner().connection().driver.supportsGraphicTypes;
}

SQLLEN fixedDisplaySize(const BaseRecord& record) {
    for (const FixedDisplaySize& row : fixedDisplaySizes) {
        if (row.type == record.type) {
            return record.flags.isUnsigned ? row.whenUnsigned : row.whenSigned;
        }
    }
    return 0;
}

SQLLEN decimalDisplaySize(const BaseRecord& record) {
    const bool hasSign = !record.flags.isUnsigned && !record.flags.noSignPosition;
    const SQLLEN pointOrZeros = record.scale > 0 ? 1 : std::abs(record.scale);
    return record.precision + (hasSign ? 1 : 0) + pointOrZeros;
}

/// The point and the digits of a fraction of a second.
SQLLEN fractionSize(SQLSMALLINT scale) {
    return scale > 0 ? scale + 1 : 0;
}

} // namespace

SQLLEN intervalSizeBeyondLeadingField(SQLSMALLINT type, SQLSMALLINT scale) {
    constexpr SQLLEN field = 3; // a separator and two digits
    switch (type) {
    case SQL_INTERVAL_SECOND:
        return fractionSize(scale);
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_HOUR_TO_MINUTE:
        return field;
    case SQL_INTERVAL_DAY_TO_MINUTE:
        return 2 * field;
    case SQL_INTERVAL_DAY_TO_SECOND:
        return 3 * field + fractionSize(scale);
    case SQL_INTERVAL_HOUR_TO_SECOND:
        return 2 * field + fractionSize(scale);
    case SQL_INTERVAL_MINUTE_TO_SECOND:
        return field + fractionSize(scale);
    default:
        return 0;
    }
}

SQLLEN displaySizeForRecord(const BaseRecord& record) {
    switch (familyOf(record.type)) {
    case TypeFamily::Character:
    case TypeFamily::WideCharacter:
        return record.length;
    case TypeFamily::Graphic:
        return hasGraphicTypes(record) ? record.length : 0;
    case TypeFamily::Binary:
        return record.length > largestDisplaySize / 2 ? largestDisplaySize : 2 * record.length;
    case TypeFamily::Guid:
        return record.precision;
    case TypeFamily::Decimal:
        return decimalDisplaySize(record);
    case TypeFamily::Time:
    case TypeFamily::Timestamp:
        return fixedDisplaySize(record) + fractionSize(record.scale);
    case TypeFamily::Interval:
        return record.intervalPrecision + intervalSizeBeyondLeadingField(record.type, record.scale);
    default:
        return record.type == sqlVariant ? record.precision : fixedDisplaySize(record);
    }
}

SQLSMALLINT numPrecRadixForRecord(const BaseRecord& record) {
    return numPrecRadixForType(record.type, std::nullopt, true).value_or(0);
}

SQLLEN reportedLengthForRecord(const BaseRecord& record) {
    switch (familyOf(record.type)) {
    case TypeFamily::Binary:
        return record.length;
    case TypeFamily::Integer:
    case TypeFamily::Decimal:
    case TypeFamily::Floating:
    case TypeFamily::Unknown:
        return 0;
    default:
        return displaySizeForRecord(record);
    }
}

bool reportsUnsigned(const BaseRecord& record) {
    const TypeFamily family = familyOf(record.type);
    const bool isNumber =
        family == TypeFamily::Integer || family == TypeFamily::Decimal || family == TypeFamily::Floating;
    return !isNumber || record.flags.isUnsigned;
}

SQLSMALLINT verboseTypeOf(SQLSMALLINT conciseType) {
    if (intervalCodeForType(conciseType) == 0) {
        return conciseType;
    }
    return familyOf(conciseType) == TypeFamily::Interval ? SQL_INTERVAL : SQL_DATETIME;
}

SQLSMALLINT intervalCodeForType(SQLSMALLINT conciseType) {
    const bool isDateTime = conciseType >= SQL_TYPE_DATE && conciseType <= SQL_TYPE_TIMESTAMP;
    return static_cast<SQLSMALLINT>(isDateTime ? conciseType - SQL_TYPE_DATE + SQL_CODE_DATE
                                               : intervalCodeOfSqlType(conciseType));
}

SQLSMALLINT odbc2TypeOf(SQLSMALLINT type) {
    const bool isDateTime = type >= SQL_TYPE_DATE && type <= SQL_TYPE_TIMESTAMP;
    return isDateTime ? static_cast<SQLSMALLINT>(type - SQL_TYPE_DATE + SQL_DATE) : type;
}

SQLSMALLINT odbc3TypeOf(SQLSMALLINT type) {
    const bool isDateTime = type >= SQL_DATE && type <= SQL_TIMESTAMP;
    return isDateTime ? static_cast<SQLSMALLINT>(type - SQL_DATE + SQL_TYPE_DATE) : type;
}

SQLLEN bufferLengthForType(SQLSMALLINT type, SQLLEN size, SQLSMALLINT scale, SQLLEN storedLength) {
    if (isCharacterOrBinaryType(type) || type == sqlVariant) {
        return size;
    }
    switch (familyOf(type)) {
    case TypeFamily::Decimal: {
        const SQLLEN withSignAndPoint = scale > 0 ? size + 2 : size - scale + 1;
        return storedLength != 0 ? storedLength : withSignAndPoint;
    }
    case TypeFamily::Guid:
    case TypeFamily::Unknown:
        return storedLength;
    default:
        return cTypeProperties(sqlTypeProperties(type).defaultCType).size;
    }
}

std::optional<SQLSMALLINT> decimalDigitsForType(SQLSMALLINT type, std::optional<SQLSMALLINT> scale) {
    switch (familyOf(type)) {
    case TypeFamily::Bit:
    case TypeFamily::Integer:
        return 0;
    case TypeFamily::Floating:
    case TypeFamily::Date:
    case TypeFamily::Guid:
        return std::nullopt;
    default:
        return isCharacterOrBinaryType(type) ? std::nullopt : scale;
    }
}

std::optional<SQLSMALLINT> numPrecRadixForType(SQLSMALLINT type, std::optional<SQLSMALLINT> storedRadix,
                                               bool binaryPrecision) {
    switch (familyOf(type)) {
    case TypeFamily::Bit:
    case TypeFamily::Integer:
    case TypeFamily::Decimal:
        return decimalRadix;
    case TypeFamily::Floating:
        return binaryPrecision ? binaryRadix : decimalRadix;
    case TypeFamily::Interval:
    case TypeFamily::Unknown:
        return storedRadix;
    default:
        return std::nullopt;
    }
}

} // namespace vantorel
