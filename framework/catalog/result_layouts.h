#pragma once

// The result of each catalog function: its columns, their order, and the patterns that its rows must match.

#include "framework/catalog/catalog_info.h"

namespace vantorel {

// Column numbers.

/// How every result but those of SQLGetTypeInfo and SQLSpecialColumns begins; `Column` only where it lists columns.
struct ObjectColumn {
    enum : SQLUSMALLINT { Catalog = 1, Schema, Name, Column };
};

struct TablesColumn {
    enum : SQLUSMALLINT { Type = 4, Remarks };
};

/// The columns that describe a data type, which SQLColumns and SQLProcedureColumns have at different places.
struct TypeColumns {
    SQLUSMALLINT dataType;
    SQLUSMALLINT typeName = dataType + 1;
    SQLUSMALLINT columnSize = typeName + 1;
    SQLUSMALLINT bufferLength = columnSize + 1;
    SQLUSMALLINT decimalDigits = bufferLength + 1;
    SQLUSMALLINT radix = decimalDigits + 1;
    SQLUSMALLINT nullable = radix + 1;
    SQLUSMALLINT remarks = nullable + 1;
    SQLUSMALLINT columnDefault = remarks + 1;
    SQLUSMALLINT sqlDataType = columnDefault + 1;
    SQLUSMALLINT datetimeSub = sqlDataType + 1;
    SQLUSMALLINT charOctetLength = datetimeSub + 1;
    SQLUSMALLINT ordinalPosition = charOctetLength + 1;
    SQLUSMALLINT isNullable = ordinalPosition + 1;
};

inline constexpr TypeColumns columnsColumn{.dataType = 5};
inline constexpr SQLUSMALLINT procedureColumnType = 5;
inline constexpr TypeColumns procedureColumnsColumn{.dataType = 6};

struct ColumnPrivilegesColumn {
    enum : SQLUSMALLINT { Grantor = 5, Grantee, Privilege };
};

struct TablePrivilegesColumn {
    enum : SQLUSMALLINT { Privilege = 6 };
};

struct PrimaryKeysColumn {
    enum : SQLUSMALLINT { KeySequence = 5 };
};

struct ForeignKeysColumn {
    enum : SQLUSMALLINT {
        ForeignCatalog = 5,
        ForeignSchema,
        ForeignTable,
        ForeignColumn,
        KeySequence,
        UpdateRule,
        DeleteRule,
        ForeignKeyName,
        PrimaryKeyName,
        Deferrability,
    };
};

struct StatisticsColumn {
    enum : SQLUSMALLINT {
        NonUnique = 4,
        IndexQualifier,
        IndexName,
        Type,
        OrdinalPosition,
        Column,
        AscOrDesc,
        Cardinality,
        Pages,
        FilterCondition,
    };
};

struct SpecialColumnsColumn {
    enum : SQLUSMALLINT { Scope = 1, Column, DataType, TypeName, ColumnSize, BufferLength, DecimalDigits, Pseudo };
};

struct TypeInfoColumn {
    enum : SQLUSMALLINT {
        TypeName = 1,
        DataType,
        ColumnSize,
        LiteralPrefix,
        LiteralSuffix,
        CreateParams,
        Nullable,
        CaseSensitive,
        Searchable,
        Unsigned,
        FixedPrecScale,
        AutoUnique,
        LocalTypeName,
        MinimumScale,
        MaximumScale,
        SqlDataType,
        DatetimeSub,
        Radix,
        IntervalPrecision,
    };
};

/// Where the values of a column come from.
enum class CellSource : std::uint8_t {
    Hook,
    /// NULL becomes 0 or the empty text.
    HookNeverNull,
    /// The driver is not asked.
    Framework,
};

struct CatalogColumn {
    std::u16string_view name;
    SQLSMALLINT type;
    SQLSMALLINT nullable;
    SQLLEN size;
    CellSource source;
};

/// Some servers take the names of tables and procedures in any case, but not other names.
enum class PatternKind { Schema, Object };

struct CatalogFilter {
    SQLUSMALLINT column;
    CatalogArgument CatalogArguments::*pattern;
    PatternKind kind;
};

struct CatalogLayout {
    CatalogKind kind;
    std::span<const CatalogColumn> columns;
    std::span<const CatalogSortKey> order;
    std::span<const CatalogFilter> filters;

    bool startsWithCatalog() const { return kind != CatalogKind::TypeInfo && kind != CatalogKind::SpecialColumns; }
};

const CatalogLayout& layoutOf(CatalogKind kind);

/// Orders rows by the catalog, schema and name of their table or procedure.
inline constexpr CatalogSortKey objectOrder[] = {{ObjectColumn::Catalog}, {ObjectColumn::Schema}, {ObjectColumn::Name}};

} // namespace vantorel
