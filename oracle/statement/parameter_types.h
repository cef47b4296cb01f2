#pragma once

// The Oracle forms in which parameter values travel, chosen from a parameter's SQL and C types, and the SQL types and
// sizes by which the driver describes a parameter whose target it knows.

#include "framework/descriptor/implementation_descriptor.h"
#include "oracle/cursor/entries.h"
#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstdint>
#include <sqlext.h>

namespace vantorel {

class Or8Statement;

/// How one parameter's values travel: the Oracle type of its bind and the bytes of one row's element, the type's
/// length prefix included.
struct OracleBindForm {
    OracleType type = OracleType::None;
    std::uint32_t elementSize = 0;
    /// 2 when text goes in the national character set, else 0.
    std::uint8_t charsetForm = 0;
    /// The code page of text values; 0 for the other types.
    std::int32_t valueCodePage = 0;
};

/// What the choice of a bind form reads of one parameter.
struct BindRequest {
    SQLSMALLINT sqlType = 0;
    SQLSMALLINT cType = SQL_C_CHAR;
    SQLSMALLINT direction = SQL_PARAM_INPUT;
    /// The value's length in bytes as the application gave it, or an indicator.
    SQLLEN length = 0;
    /// The value itself; empty for NULL.
    ByteView value;
    /// The parameter's number among the markers, from 1.
    SQLUSMALLINT number = 0;
};

/// Chooses the bind form of a parameter that is not of a long SQL type. A column size of 65023 for a binary type
/// becomes 2000 in the record. Fails with HY104 for a type, size or precision that no bind takes, HY021 for a scale
/// outside -84 to 127, and 22001 for a number given as text that no NUMBER text holds.
[[nodiscard]] Status chooseBindType(Or8Statement& statement, BaseIPDRecord& parameter, const BindRequest& request,
                                    OracleBindForm& form);

/// Whether an 8-bit text is an ODBC date or timestamp: the whole text, leading and trailing blanks aside, is
/// yyyy-mm-dd, optionally followed by hh:mm:ss and a fraction. `hasFraction` tells a fraction that is not 0.
[[nodiscard]] bool isTimestampText(ByteView text, bool& hasFraction);

/// The SQL type of an Oracle type; 0 for a type that has none. The wide types are chosen for a national column and,
/// as the connection reports character data, for every other.
[[nodiscard]] SQLSMALLINT sqlTypeForOracleType(const Or8Statement& statement, OracleType type, std::int32_t scale,
                                               std::int64_t precision, bool national);

/// The column size by which a parameter of this SQL type is described.
[[nodiscard]] SQLULEN columnSizeForSqlType(const Or8Statement& statement, SQLSMALLINT sqlType, SQLULEN size,
                                           SQLULEN length, SQLSMALLINT decimalDigits);

/// Whether the driver binds parameters of this SQL type.
[[nodiscard]] bool bindsSqlType(const Or8Statement& statement, SQLSMALLINT sqlType);

/// Whether values of this SQL type given as SQL_C_BINARY are the server's own form, passed on as they are.
[[nodiscard]] bool takesNativeBinaryForm(SQLSMALLINT sqlType);

[[nodiscard]] constexpr bool isLongSqlType(SQLSMALLINT sqlType) {
    return sqlType == SQL_LONGVARCHAR || sqlType == SQL_WLONGVARCHAR || sqlType == SQL_LONGVARBINARY;
}

} // namespace vantorel
