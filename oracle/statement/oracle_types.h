#pragma once

#include "oracle/cursor/entries.h"

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// What the driver needs to know of an Oracle type code as a define, a cached value and a column: one row of a
/// constant table, looked up by code.
struct OracleTypeTraits {
    OracleType type = OracleType::None;
    /// Bytes of the length that stands in front of the value in its element.
    std::uint8_t lengthPrefix = 0;
    /// The define has a block of 16-bit returned lengths beside its values.
    bool hasLengths = false;
    bool isLob = false;
    bool isLong = false;
    /// The SQL type of a column of this type when no option or character form changes it; 0 for none.
    SQLSMALLINT sqlType = 0;
    /// The C type in which an application receives such a column by default.
    SQLSMALLINT cDefault = SQL_C_CHAR;
};

/// The row of a type code; null for a code that the driver cannot describe.
[[nodiscard]] const OracleTypeTraits* findOracleTypeTraits(OracleType type);

/// The wide counterpart of a character SQL type, which a column of the national character set has; other types are
/// their own.
[[nodiscard]] constexpr SQLSMALLINT wideSqlTypeOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_CHAR:
        return SQL_WCHAR;
    case SQL_VARCHAR:
        return SQL_WVARCHAR;
    case SQL_LONGVARCHAR:
        return SQL_WLONGVARCHAR;
    default:
        return sqlType;
    }
}

/// Bytes from one row's element to the next for a value of `valueSize` bytes: the engine's rule, which the define, the
/// fetch and the static cache follow.
[[nodiscard]] constexpr std::size_t defineStride(OracleType type, std::size_t valueSize) {
    return elementStrideOf(type, valueSize);
}

/// Rounds a size up to the next multiple of 4 bytes.
[[nodiscard]] constexpr std::size_t alignToWord(std::size_t size) {
    return (size + 3) & ~static_cast<std::size_t>(3);
}

} // namespace vantorel
