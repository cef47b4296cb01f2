#pragma once

// The columns of a result, as the writer of XML record sets describes them.

#include "framework/diag/odbc.h"

#include <string>
#include <vector>

namespace vantorel {

class BaseIRD;

struct XmlColumnInfo {
    std::u16string name;
    SQLSMALLINT sqlType = 0;
    /// SQL_NUMERIC and SQL_DECIMAL have a precision and a scale in place of the length.
    SQLLEN length = 0;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    SQLSMALLINT nullable = SQL_NO_NULLS;
    bool isUnsigned = false;
};

/// The first `count` columns, which the descriptor must hold.
std::vector<XmlColumnInfo> makeXmlColumnInfos(const BaseIRD& result, std::size_t count);

/// The C type in which a column is read for writing; 0 for a type that the format lacks.
SQLSMALLINT xmlCTypeForSqlType(SQLSMALLINT sqlType, bool isUnsigned);

} // namespace vantorel
