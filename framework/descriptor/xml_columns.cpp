#include "framework/descriptor/xml_columns.h"

#include "framework/convert/data_types.h"
#include "framework/descriptor/implementation_descriptor.h"

namespace vantorel {

std::vector<XmlColumnInfo> makeXmlColumnInfos(const BaseIRD& result, std::size_t count) {
    std::vector<XmlColumnInfo> columns;
    columns.reserve(count);
    for (std::size_t number = 1; number <= count; ++number) {
        const BaseIRDRecord& record = result.record(number);
        XmlColumnInfo& column = columns.emplace_back();
        column.name = record.name;
        column.sqlType = record.type;
        column.nullable = record.nullable;
        column.isUnsigned = record.flags.isUnsigned;
        if (record.type == SQL_NUMERIC || record.type == SQL_DECIMAL) {
            column.precision = record.precision;
            column.scale = record.scale;
        } else {
            column.length = record.length;
        }
    }
    return columns;
}

SQLSMALLINT xmlCTypeForSqlType(SQLSMALLINT sqlType, bool isUnsigned) {
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return SQL_C_CHAR;
    case SQL_TINYINT:
        return isUnsigned ? SQL_C_UTINYINT : SQL_C_STINYINT;
    case SQL_SMALLINT:
        return isUnsigned ? SQL_C_USHORT : SQL_C_SSHORT;
    case SQL_INTEGER:
        return isUnsigned ? SQL_C_ULONG : SQL_C_SLONG;
    case SQL_BIGINT:
        return isUnsigned ? SQL_C_UBIGINT : SQL_C_SBIGINT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return SQL_C_DOUBLE;
    case SQL_REAL:
        return SQL_C_FLOAT;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_BIT:
        return sqlType;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return SQL_C_BINARY;
    default:
        return sqlTypeProperties(sqlType).family == TypeFamily::Graphic ? SQL_C_CHAR : 0;
    }
}

} // namespace vantorel
