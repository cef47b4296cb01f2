#include "framework/convert/type_rules.h"

#include "framework/convert/data_types.h"
#include "framework/convert/intervals.h"
#include "framework/convert/messages.h"
#include "framework/diag/errors.h"

namespace vantorel {
namespace {

using enum TypeFamily;

bool isExactNumber(TypeFamily family) {
    return family == Integer || family == Decimal;
}

bool isNumber(TypeFamily family) {
    return isExactNumber(family) || family == Floating || family == Bit;
}

bool isDateOrTime(TypeFamily family) {
    return family == Date || family == Time || family == Timestamp;
}

/// The rules are the same in both directions.
bool areConvertible(SQLSMALLINT sqlType, SQLSMALLINT cType) {
    if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY || cType == SQL_C_DEFAULT ||
        isCharacterType(sqlType) || sqlType == sqlVariant) {
        return true;
    }
    const TypeFamily sql = sqlTypeProperties(sqlType).family;
    const TypeFamily c = cTypeProperties(cType).family;
    const std::optional<IntervalFields> sqlFields = intervalFields(intervalCodeOfSqlType(sqlType));
    const std::optional<IntervalFields> cFields = intervalFields(intervalCodeOfCType(cType));
    if (sqlFields && cFields) {
        return sqlFields->isYearMonth() == cFields->isYearMonth();
    }
    if (sqlFields || cFields) {
        return sqlFields ? sqlFields->isSingle() && isExactNumber(c) : cFields->isSingle() && isExactNumber(sql);
    }
    if (isDateOrTime(sql) && isDateOrTime(c)) {
        return sql == c || sql == Timestamp || c == Timestamp;
    }
    return (isNumber(sql) && isNumber(c)) || (sql == Guid && c == Guid);
}

} // namespace

Status checkSqlToCConversion(std::uint16_t column, SQLSMALLINT sqlType, SQLSMALLINT cType) {
    return cType == SQL_ARD_TYPE || areConvertible(sqlType, cType) ? Status::Ok
                                                                   : refuseSqlToCConversion(column, sqlType, cType);
}

Status checkCToSqlConversion(std::uint16_t parameter, SQLSMALLINT cType, SQLSMALLINT sqlType) {
    return areConvertible(sqlType, cType) ? Status::Ok : refuseCToSqlConversion(parameter, cType, sqlType);
}

Status refuseSqlToCConversion(std::uint16_t column, SQLSMALLINT sqlType, SQLSMALLINT cType) {
    return fail(Error::RestrictedDataType, ConvertMessage::ColumnTypeNotConvertible, column, sqlType, cType);
}

Status refuseCToSqlConversion(std::uint16_t parameter, SQLSMALLINT cType, SQLSMALLINT sqlType) {
    return fail(Error::RestrictedDataType, ConvertMessage::ParameterTypeNotConvertible, parameter, cType, sqlType);
}

} // namespace vantorel
