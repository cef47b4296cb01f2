#include "oracle/statement/oracle_types.h"

#include <array>

namespace vantorel {
namespace {

constexpr OracleTypeTraits row(OracleType type, std::uint8_t prefix, bool lengths, bool lob, bool isLong,
                               SQLSMALLINT sqlType, SQLSMALLINT cDefault) {
    return {type, prefix, lengths, lob, isLong, sqlType, cDefault};
}

// One row for each type code that a result column may have. The SQL type is the one of a column in the database
// character set; the national and wide forms, and the options, change it where the describe says so.
constexpr std::array typeTraits{
    row(OracleType::Varchar2, 0, true, false, false, SQL_VARCHAR, SQL_C_CHAR),
    row(OracleType::Number, 0, true, false, false, SQL_DECIMAL, SQL_C_CHAR),
    row(OracleType::Integer, 0, false, false, false, SQL_INTEGER, SQL_C_SLONG),
    row(OracleType::Float, 0, true, false, false, SQL_DOUBLE, SQL_C_DOUBLE),
    row(OracleType::VarNum, 1, true, false, false, SQL_DECIMAL, SQL_C_CHAR),
    row(OracleType::Long, 4, false, false, true, SQL_LONGVARCHAR, SQL_C_CHAR),
    row(OracleType::Rowid, 0, true, false, false, SQL_VARCHAR, SQL_C_CHAR),
    row(OracleType::Date, 0, false, false, false, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP),
    row(OracleType::Raw, 0, true, false, false, SQL_VARBINARY, SQL_C_BINARY),
    row(OracleType::LongRaw, 4, false, false, true, SQL_LONGVARBINARY, SQL_C_BINARY),
    row(OracleType::LongVarchar, 4, false, false, true, SQL_LONGVARCHAR, SQL_C_CHAR),
    row(OracleType::LongVarRaw, 4, false, false, true, SQL_LONGVARBINARY, SQL_C_BINARY),
    row(OracleType::Char, 0, true, false, false, SQL_CHAR, SQL_C_CHAR),
    row(OracleType::BinaryFloat, 0, false, false, false, SQL_REAL, SQL_C_FLOAT),
    row(OracleType::BinaryDouble, 0, false, false, false, SQL_DOUBLE, SQL_C_DOUBLE),
    row(OracleType::RowidDescriptor, 0, true, false, false, SQL_VARCHAR, SQL_C_CHAR),
    row(OracleType::Object, 0, false, false, false, SQL_LONGVARCHAR, SQL_C_CHAR),
    row(OracleType::Clob, 0, false, true, false, SQL_LONGVARCHAR, SQL_C_CHAR),
    row(OracleType::Blob, 0, false, true, false, SQL_LONGVARBINARY, SQL_C_BINARY),
    row(OracleType::Bfile, 0, false, true, false, SQL_LONGVARBINARY, SQL_C_BINARY),
    row(OracleType::Timestamp, 0, false, false, false, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP),
    row(OracleType::TimestampTz, 0, true, false, false, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP),
    row(OracleType::Urowid, 0, true, false, false, SQL_VARCHAR, SQL_C_CHAR),
    row(OracleType::TimestampLtz, 0, false, false, false, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP),
};

} // namespace

const OracleTypeTraits* findOracleTypeTraits(OracleType type) {
    for (const OracleTypeTraits& traits : typeTraits) {
        if (traits.type == type) {
            return &traits;
        }
    }
    return nullptr;
}

} // namespace vantorel
