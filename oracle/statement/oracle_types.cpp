#include "oracle/statement/oracle_types.h"

#include <array>

namespace vantorel {
namespace {

constexpr OracleTypeTraits row(OracleType type, bool wordAligned, std::uint8_t prefix, bool lengths, bool lob,
                               bool isLong, SQLSMALLINT sqlType, SQLSMALLINT cDefault) {
    return {type, wordAligned, prefix, lengths, lob, isLong, sqlType, cDefault};
}

// One row for each type code that a result column may have. The SQL type is the one of a column in the database
// character set; the national and wide forms, and the options, change it where the describe says so.
constexpr std::array typeTraits{
    row(OracleType::Varchar2, true, 0, true, false, false, SQL_VARCHAR, SQL_C_CHAR),
    row(OracleType::Number, false, 0, true, false, false, SQL_DECIMAL, SQL_C_CHAR),
    row(OracleType::Integer, false, 0, false, false, false, SQL_INTEGER, SQL_C_SLONG),
    row(OracleType::Float, false, 0, true, false, false, SQL_DOUBLE, SQL_C_DOUBLE),
    row(OracleType::VarNum, false, 1, true, false, false, SQL_DECIMAL, SQL_C_CHAR),
    row(OracleType::Long, false, 4, false, false, true, SQL_LONGVARCHAR, SQL_C_CHAR),
    row(OracleType::Rowid, false, 0, true, false, false, SQL_VARCHAR, SQL_C_CHAR),
    row(OracleType::Date, false, 0, false, false, false, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP),
    row(OracleType::Raw, false, 0, true, false, false, SQL_VARBINARY, SQL_C_BINARY),
    row(OracleType::LongRaw, false, 4, false, false, true, SQL_LONGVARBINARY, SQL_C_BINARY),
    row(OracleType::LongVarchar, false, 4, false, false, true, SQL_LONGVARCHAR, SQL_C_CHAR),
    row(OracleType::LongVarRaw, false, 4, false, false, true, SQL_LONGVARBINARY, SQL_C_BINARY),
    row(OracleType::Char, false, 0, true, false, false, SQL_CHAR, SQL_C_CHAR),
    row(OracleType::BinaryFloat, false, 0, false, false, false, SQL_REAL, SQL_C_FLOAT),
    row(OracleType::BinaryDouble, false, 0, false, false, false, SQL_DOUBLE, SQL_C_DOUBLE),
    row(OracleType::RowidDescriptor, false, 0, true, false, false, SQL_VARCHAR, SQL_C_CHAR),
    row(OracleType::Object, false, 0, false, false, false, SQL_LONGVARCHAR, SQL_C_CHAR),
    row(OracleType::Clob, false, 0, false, true, false, SQL_LONGVARCHAR, SQL_C_CHAR),
    row(OracleType::Blob, false, 0, false, true, false, SQL_LONGVARBINARY, SQL_C_BINARY),
    row(OracleType::Bfile, false, 0, false, true, false, SQL_LONGVARBINARY, SQL_C_BINARY),
    row(OracleType::Timestamp, false, 0, false, false, false, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP),
    row(OracleType::TimestampTz, true, 0, true, false, false, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP),
    row(OracleType::Urowid, false, 0, true, false, false, SQL_VARCHAR, SQL_C_CHAR),
    row(OracleType::TimestampLtz, false, 0, false, false, false, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP),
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
