/*
 * Tells what is known of each SQL and C type: its family, the form of its values, and its default
 * C type or its size. The facts stand in two constant tables, and an index of 256 entries is built
 * from each at compile time, so a lookup is a range check and two array reads. The predicates and
 * mappings at the end all go through these lookups. A type without a row gets the first row, with
 * family Unknown and kind Bytes, so a lookup has no failure to report.
 */
#pragma once

#include "framework/convert/value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <sqlext.h>

namespace vantorel {

// SQL types beyond those of ODBC.
constexpr SQLSMALLINT sqlGraphic = -95;
constexpr SQLSMALLINT sqlVarGraphic = -96;
constexpr SQLSMALLINT sqlLongVarGraphic = -97;
// Lies below INT8_MIN, so the tables cannot hold a row for it; a lookup gives the family Unknown,
// and a column of this type has the kind Bytes.
constexpr SQLSMALLINT sqlVariant = -150;

// C types in which a driver reads text into buffers of its own, without a terminator.
constexpr SQLSMALLINT cTypeUnterminatedChar = 8001;
// Both of these numbers are too large for a signed byte, so cTypeProperties gives them the family
// Unknown and size 0, not the family of a text.
constexpr SQLSMALLINT cTypeUnterminatedWideChar = 8002;

/// Types of one family convert alike.
enum class TypeFamily : std::uint8_t {
    Unknown,
    Character,
    WideCharacter,
    Graphic,
    Binary,
    Bit,
    Integer,
    Decimal,
    Floating,
    Date,
    Time,
    Timestamp,
    Interval,
    Guid,
};

// The part that both tables share. The rows are filled by position, base first, so a change in the
// order of the fields changes the meaning of every row.
struct DataTypeProperties {
    SQLSMALLINT type = SQL_UNKNOWN_TYPE;
    // Family and kind are independent: an SQL interval has the kind Text, while the C interval
    // types, which are structures, keep the default Bytes.
    TypeFamily family = TypeFamily::Unknown;
    /// The forms of its values in a signed and in an unsigned column.
    ValueKind signedKind = ValueKind::Bytes;
    ValueKind unsignedKind = ValueKind::Bytes;

    // The argument matters only where the two kinds differ, as for SQL_INTEGER and SQL_C_LONG,
    // which give Int32 or UInt32. SQL_C_SLONG gives Int32 and SQL_C_ULONG UInt32 whatever is
    // passed.
    constexpr ValueKind kind(bool isUnsigned) const { return isUnsigned ? unsignedKind : signedKind; }
};

struct SqlTypeProperties : DataTypeProperties {
    // The default also serves the first row, so an SQL type that is not in the table is exchanged
    // as SQL_C_CHAR.
    SQLSMALLINT defaultCType = SQL_C_CHAR;
    // Set for three types only; sqlLongVarGraphic leaves it false.
    bool isLong = false;
};

struct CTypeProperties : DataTypeProperties {
    /// The bytes of a value, and so the stride of a column-wise array; 0 where the buffer's length decides.
    std::uint8_t size = 0;
};

namespace type_tables {

using enum ValueKind;
using Family = TypeFamily;

// The first row of each table stands for every type that has no row.

inline constexpr SqlTypeProperties sqlTypes[] = {
    {},
    {{SQL_CHAR, Family::Character, Text, Text}, SQL_C_CHAR},
    {{SQL_VARCHAR, Family::Character, Text, Text}, SQL_C_CHAR},
    {{SQL_LONGVARCHAR, Family::Character, Text, Text}, SQL_C_CHAR, true},
    {{SQL_WCHAR, Family::WideCharacter, Text, Text}, SQL_C_WCHAR},
    {{SQL_WVARCHAR, Family::WideCharacter, Text, Text}, SQL_C_WCHAR},
    {{SQL_WLONGVARCHAR, Family::WideCharacter, Text, Text}, SQL_C_WCHAR, true},
    {{sqlGraphic, Family::Graphic, Text, Text}, SQL_C_CHAR},
    {{sqlVarGraphic, Family::Graphic, Text, Text}, SQL_C_CHAR},
    {{sqlLongVarGraphic, Family::Graphic, Text, Text}, SQL_C_CHAR},
    {{SQL_BINARY, Family::Binary, Bytes, Bytes}, SQL_C_BINARY},
    {{SQL_VARBINARY, Family::Binary, Bytes, Bytes}, SQL_C_BINARY},
    {{SQL_LONGVARBINARY, Family::Binary, Bytes, Bytes}, SQL_C_BINARY, true},
    {{SQL_BIT, Family::Bit, Bit, Bit}, SQL_C_BIT},
    {{SQL_TINYINT, Family::Integer, Int8, UInt8}, SQL_C_TINYINT},
    {{SQL_SMALLINT, Family::Integer, Int16, UInt16}, SQL_C_SHORT},
    {{SQL_INTEGER, Family::Integer, Int32, UInt32}, SQL_C_LONG},
    {{SQL_BIGINT, Family::Integer, Int64, UInt64}, SQL_C_SBIGINT},
    {{SQL_NUMERIC, Family::Decimal, DigitRecord, DigitRecord}, SQL_C_CHAR},
    {{SQL_DECIMAL, Family::Decimal, DigitRecord, DigitRecord}, SQL_C_CHAR},
    {{SQL_REAL, Family::Floating, Real, Real}, SQL_C_FLOAT},
    {{SQL_FLOAT, Family::Floating, Double, Double}, SQL_C_DOUBLE},
    {{SQL_DOUBLE, Family::Floating, Double, Double}, SQL_C_DOUBLE},
    {{SQL_TYPE_DATE, Family::Date, Date, Date}, SQL_C_TYPE_DATE},
    {{SQL_TYPE_TIME, Family::Time, Time, Time}, SQL_C_TYPE_TIME},
    {{SQL_TYPE_TIMESTAMP, Family::Timestamp, Timestamp, Timestamp}, SQL_C_TYPE_TIMESTAMP},
    {{SQL_GUID, Family::Guid, Guid, Guid}, SQL_C_GUID},
    {{SQL_INTERVAL_YEAR, Family::Interval, Text, Text}, SQL_C_INTERVAL_YEAR},
    {{SQL_INTERVAL_MONTH, Family::Interval, Text, Text}, SQL_C_INTERVAL_MONTH},
    {{SQL_INTERVAL_DAY, Family::Interval, Text, Text}, SQL_C_INTERVAL_DAY},
    {{SQL_INTERVAL_HOUR, Family::Interval, Text, Text}, SQL_C_INTERVAL_HOUR},
    {{SQL_INTERVAL_MINUTE, Family::Interval, Text, Text}, SQL_C_INTERVAL_MINUTE},
    {{SQL_INTERVAL_SECOND, Family::Interval, Text, Text}, SQL_C_INTERVAL_SECOND},
    {{SQL_INTERVAL_YEAR_TO_MONTH, Family::Interval, Text, Text}, SQL_C_INTERVAL_YEAR_TO_MONTH},
    {{SQL_INTERVAL_DAY_TO_HOUR, Family::Interval, Text, Text}, SQL_C_INTERVAL_DAY_TO_HOUR},
    {{SQL_INTERVAL_DAY_TO_MINUTE, Family::Interval, Text, Text}, SQL_C_INTERVAL_DAY_TO_MINUTE},
    {{SQL_INTERVAL_DAY_TO_SECOND, Family::Interval, Text, Text}, SQL_C_INTERVAL_DAY_TO_SECOND},
    {{SQL_INTERVAL_HOUR_TO_MINUTE, Family::Interval, Text, Text}, SQL_C_INTERVAL_HOUR_TO_MINUTE},
    {{SQL_INTERVAL_HOUR_TO_SECOND, Family::Interval, Text, Text}, SQL_C_INTERVAL_HOUR_TO_SECOND},
    {{SQL_INTERVAL_MINUTE_TO_SECOND, Family::Interval, Text, Text}, SQL_C_INTERVAL_MINUTE_TO_SECOND},
};

// A type without a size in its row, such as SQL_C_CHAR, SQL_C_WCHAR or SQL_C_BINARY, has 0. The
// ODBC 2 numbers for date, time and timestamp (9, 10 and 11) have no rows, which is why callers
// must pass ODBC 3 types.
inline constexpr CTypeProperties cTypes[] = {
    {},
    {{SQL_C_CHAR, Family::Character, Text, Text}},
    {{SQL_C_WCHAR, Family::WideCharacter, Text, Text}},
    {{SQL_C_BINARY, Family::Binary, Bytes, Bytes}},
    {{SQL_C_BIT, Family::Bit, Bit, Bit}, sizeof(SQLCHAR)},
    {{SQL_C_TINYINT, Family::Integer, Int8, UInt8}, sizeof(SQLSCHAR)},
    {{SQL_C_STINYINT, Family::Integer, Int8, Int8}, sizeof(SQLSCHAR)},
    {{SQL_C_UTINYINT, Family::Integer, UInt8, UInt8}, sizeof(SQLCHAR)},
    {{SQL_C_SHORT, Family::Integer, Int16, UInt16}, sizeof(SQLSMALLINT)},
    {{SQL_C_SSHORT, Family::Integer, Int16, Int16}, sizeof(SQLSMALLINT)},
    {{SQL_C_USHORT, Family::Integer, UInt16, UInt16}, sizeof(SQLUSMALLINT)},
    {{SQL_C_LONG, Family::Integer, Int32, UInt32}, sizeof(SQLINTEGER)},
    {{SQL_C_SLONG, Family::Integer, Int32, Int32}, sizeof(SQLINTEGER)},
    {{SQL_C_ULONG, Family::Integer, UInt32, UInt32}, sizeof(SQLUINTEGER)},
    {{SQL_C_SBIGINT, Family::Integer, Int64, Int64}, sizeof(SQLBIGINT)},
    {{SQL_C_UBIGINT, Family::Integer, UInt64, UInt64}, sizeof(SQLUBIGINT)},
    {{SQL_C_NUMERIC, Family::Decimal, DigitRecord, DigitRecord}, sizeof(SQL_NUMERIC_STRUCT)},
    {{SQL_C_FLOAT, Family::Floating, Real, Real}, sizeof(SQLREAL)},
    {{SQL_C_DOUBLE, Family::Floating, Double, Double}, sizeof(SQLDOUBLE)},
    {{SQL_C_TYPE_DATE, Family::Date, Date, Date}, sizeof(SQL_DATE_STRUCT)},
    {{SQL_C_TYPE_TIME, Family::Time, Time, Time}, sizeof(SQL_TIME_STRUCT)},
    {{SQL_C_TYPE_TIMESTAMP, Family::Timestamp, Timestamp, Timestamp}, sizeof(SQL_TIMESTAMP_STRUCT)},
    {{SQL_C_GUID, Family::Guid, Guid, Guid}, sizeof(SQLGUID)},
    {{SQL_C_INTERVAL_YEAR, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
    {{SQL_C_INTERVAL_MONTH, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
    {{SQL_C_INTERVAL_DAY, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
    {{SQL_C_INTERVAL_HOUR, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
    {{SQL_C_INTERVAL_MINUTE, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
    {{SQL_C_INTERVAL_SECOND, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
    {{SQL_C_INTERVAL_YEAR_TO_MONTH, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
    {{SQL_C_INTERVAL_DAY_TO_HOUR, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
    {{SQL_C_INTERVAL_DAY_TO_MINUTE, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
    {{SQL_C_INTERVAL_DAY_TO_SECOND, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
    {{SQL_C_INTERVAL_HOUR_TO_MINUTE, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
    {{SQL_C_INTERVAL_HOUR_TO_SECOND, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
    {{SQL_C_INTERVAL_MINUTE_TO_SECOND, Family::Interval}, sizeof(SQL_INTERVAL_STRUCT)},
};

/// Every type that has a row fits a signed byte, and that byte leads to the row.
template <const auto& rows>
inline constexpr auto rowNumbers = [] {
    // Filled with zeros, so that a number no row claims leads to row 0, the one for unknown types.
    std::array<std::uint8_t, UINT8_MAX + 1> numbers{};
    // The counter has 8 bits like the entries, so a table must stay below 256 rows; at 256 the
    // counter would wrap to 0 and the loop would not end.
    for (std::uint8_t row = 0; row < std::size(rows); ++row) {
        // The cast moves negative types to the upper half of the index: SQL_GUID, which is -11,
        // uses entry 245. If two rows had the same type, the later one would win.
        numbers[static_cast<std::uint8_t>(rows[row].type)] = row;
    }
    return numbers;
}();

// Returns a reference into a table of static storage, so it stays valid for the whole run. The
// table is a template argument, which gives each table an index of its own.
template <const auto& rows>
constexpr const auto& rowOf(SQLSMALLINT type) {
    // The range must be checked before the cast, which keeps only the low byte. Without the check
    // sqlVariant, -150, would become 106 and be taken for SQL_INTERVAL_SECOND.
    return rows[type >= INT8_MIN && type <= INT8_MAX ? rowNumbers<rows>[static_cast<std::uint8_t>(type)] : 0];
}

} // namespace type_tables

/// Types are concise ODBC 3 types. Any other is of the family `Unknown`.
constexpr const SqlTypeProperties& sqlTypeProperties(SQLSMALLINT sqlType) {
    return type_tables::rowOf<type_tables::sqlTypes>(sqlType);
}

// SQL and C types need separate lookups because one number can differ in meaning or be absent: 6
// is SQL_FLOAT in the SQL table and has no row here.
constexpr const CTypeProperties& cTypeProperties(SQLSMALLINT cType) {
    return type_tables::rowOf<type_tables::cTypes>(cType);
}

/// The character, wide character and graphic SQL types.
constexpr bool isCharacterType(SQLSMALLINT sqlType) {
    // Works on the family, so a new character type is recognised as soon as it has a row.
    const TypeFamily family = sqlTypeProperties(sqlType).family;
    return family == TypeFamily::Character || family == TypeFamily::WideCharacter || family == TypeFamily::Graphic;
}

constexpr bool isBinaryType(SQLSMALLINT sqlType) {
    return sqlTypeProperties(sqlType).family == TypeFamily::Binary;
}

/// The SQL types whose size is a length rather than a precision.
constexpr bool isCharacterOrBinaryType(SQLSMALLINT sqlType) {
    return isCharacterType(sqlType) || isBinaryType(sqlType);
}

/// SQL_LONGVARCHAR, SQL_WLONGVARCHAR and SQL_LONGVARBINARY.
constexpr bool isLongType(SQLSMALLINT sqlType) {
    return sqlTypeProperties(sqlType).isLong;
}

/// SQL_CODE_YEAR to SQL_CODE_MINUTE_TO_SECOND, or 0 for a type that is no interval.
constexpr int intervalCodeOfSqlType(SQLSMALLINT sqlType) {
    const bool isInterval = sqlTypeProperties(sqlType).family == TypeFamily::Interval;
    // Both sequences run in the same order without gaps, so a shift is enough:
    // SQL_INTERVAL_DAY_TO_SECOND, 110, gives 110 - 101 + 1 = 10, which is SQL_CODE_DAY_TO_SECOND.
    return isInterval ? sqlType - SQL_INTERVAL_YEAR + SQL_CODE_YEAR : 0;
}

// ODBC defines each SQL_C_INTERVAL type with the number of its SQL type, so the SQL table serves
// here too.
constexpr int intervalCodeOfCType(SQLSMALLINT cType) {
    return intervalCodeOfSqlType(cType);
}

/// The C type that SQL_C_DEFAULT stands for.
constexpr SQLSMALLINT defaultCTypeForSqlType(SQLSMALLINT sqlType, bool wideAsCharacter) {
    const SQLSMALLINT cType = sqlTypeProperties(sqlType).defaultCType;
    // With `wideAsCharacter` SQL_WVARCHAR gives SQL_C_CHAR instead of SQL_C_WCHAR; the other
    // defaults are not affected. The braces give both branches the type SQLSMALLINT, so the result
    // is not widened to int and narrowed again.
    return cType == SQL_C_WCHAR && wideAsCharacter ? SQLSMALLINT{SQL_C_CHAR} : cType;
}

/// The form in which a value is stored in a column of this description.
constexpr ValueKind valueKindOfColumn(const SqlDescription& column, bool graphicAsCharacter) {
    const SqlTypeProperties& type = sqlTypeProperties(column.sqlType);
    // The table lists graphic types as Text, which holds only when `graphicAsCharacter` is set;
    // otherwise their values count as plain bytes. For other types the sign of the column picks
    // the kind, so an unsigned SQL_SMALLINT gives UInt16.
    return type.family == TypeFamily::Graphic && !graphicAsCharacter ? ValueKind::Bytes : type.kind(column.isUnsigned);
}

} // namespace vantorel
