#pragma once

#include "framework/descriptor/implementation_descriptor.h"
#include "framework/diag/odbc.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vantorel {

/// The driver's own numbers of its types. The readers and writers look at a few of them.
enum class TdsTypeId : std::int32_t {
    Xml = 20137,
    NVarCharMax = 20150,
    VarCharMax = 20151,
    VarBinaryMax = 20154,
    // The table of the SQL Server types gives the rest.
};

/// A row of the driver's type table: what SQLGetTypeInfo reports of a type, and what the engine needs to know of it.
struct TdsTypeRow {
    std::u16string_view typeName;
    std::int32_t typeId = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    std::u16string_view literalPrefix;
    std::u16string_view literalSuffix;
    SQLSMALLINT searchable = SQL_SEARCHABLE;
    bool isUnsigned = false;
    /// What the descriptors report of the type; its texts are the row's.
    RecordTypeInfo info;
};

} // namespace vantorel
