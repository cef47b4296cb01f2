#pragma once

#include "framework/diag/odbc.h"
#include "support/errors/message_id.h"

#include <cstdint>

namespace vantorel {

/// One data type of the server, as SQLGetTypeInfo lists it. A null text and a missing resource read as NULL.
struct TypeTableRow {
    const char16_t* typeName = nullptr;
    MessageId localTypeName;
    /// In the codes of ODBC 3.
    SQLSMALLINT sqlType = 0;
    std::int32_t columnSize = 0;
    const char16_t* literalPrefix = nullptr;
    const char16_t* literalSuffix = nullptr;
    MessageId createParams;
    SQLSMALLINT nullable = SQL_NULLABLE;
    SQLSMALLINT searchable = SQL_SEARCHABLE;
    bool isUnsigned = false;
    bool caseSensitive = false;
    bool fixedPrecisionScale = false;
    bool autoUnique = false;
    SQLSMALLINT minimumScale = 0;
    SQLSMALLINT maximumScale = 0;
    SQLSMALLINT intervalPrecision = 0;
};

} // namespace vantorel
