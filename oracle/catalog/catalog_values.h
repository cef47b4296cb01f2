#pragma once

// The values of the catalog functions' results, worked out from the rows of the dictionary queries: Oracle's type
// names mapped to SQL types, sizes and digits derived, constants supplied.

#include "framework/diag/odbc.h"

#include <string_view>

namespace vantorel {

/// SQL types that the mapping of type names uses internally; none reaches the application as it is.
struct CatalogSqlType {
    enum : SQLSMALLINT {
        /// A TIMESTAMP WITH TIME ZONE, reported as text.
        TimestampWithZone = -888,
        /// An XMLTYPE, reported as long text.
        XmlType = -998,
        /// A REF CURSOR argument, which SQLProcedureColumns leaves out.
        RefCursor = -999,
    };
};

/// How the connection reports character types.
struct TypeNameMode {
    /// Character data come as the wide types.
    bool wide = false;
    /// The national types are reported as such (EnableNcharSupport).
    bool nationalTypes = false;
};

/// The SQL type of a type name as the dictionary stores it (compared with its case); 0 for a name that has none. A
/// NUMBER without precision and scale is a floating-point number.
SQLSMALLINT sqlTypeOfTypeName(std::string_view name, bool hasPrecision, bool hasScale, TypeNameMode mode);

/// The DATA_TYPE that an application sees for an internal type.
constexpr SQLSMALLINT reportedDataType(SQLSMALLINT type) {
    switch (type) {
    case CatalogSqlType::TimestampWithZone:
        return SQL_VARCHAR;
    case CatalogSqlType::XmlType:
        return SQL_LONGVARCHAR;
    default:
        return type;
    }
}

} // namespace vantorel
