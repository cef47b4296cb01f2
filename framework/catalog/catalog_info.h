#pragma once

// What a driver's catalog hooks see of the catalog function that calls them.
//
// A hook reads `catalogInfoOf(*this)` and leaves a result on the statement, before its first row. The framework steps
// through it with `fetchRow`, and asks `getColumnData` for the columns of the ODBC result by their numbers, in rising
// order, as SQL_C_WCHAR (always UTF-16), SQL_C_SSHORT or SQL_C_SLONG; then it calls `resetStatement`. The hook need not
// filter or order. One function may run the hooks of others, so a driver goes by `kind`, not by the running function.

#include "framework/catalog/catalog_row.h"
#include "framework/statement/statement.h"

namespace vantorel {

enum class CatalogKind {
    TypeInfo = 0,
    ColumnPrivileges = 1,
    Columns = 2,
    ForeignKeys = 3,
    PrimaryKeys = 4,
    ProcedureColumns = 5,
    Procedures = 6,
    SpecialColumns = 7,
    Statistics = 8,
    TablePrivileges = 9,
    Tables = 10,
};

/// What SQLTables is asked to list.
enum class TableEnumeration { Tables = 0, Schemas = 1, Catalogs = 2, TableTypes = 3 };

enum class TableType : std::uint16_t {
    Table = 0x1,
    View = 0x2,
    SystemTable = 0x4,
    Alias = 0x8,
    Synonym = 0x10,
    /// Stands alone: the framework itself asks, and wants objects of every type.
    Any = 0x20,
    GlobalTemporary = 0x80,
    LocalTemporary = 0x100,
};

struct TableTypes {
    std::uint16_t bits = 0;

    constexpr bool has(TableType type) const { return (bits & static_cast<std::uint16_t>(type)) != 0; }
    constexpr void add(TableType type) { bits |= static_cast<std::uint16_t>(type); }
};

/// None for an argument that is absent and restricts nothing.
using CatalogArgument = std::optional<std::u16string>;

/// The arguments of any catalog function, without their quotes and in the case that counts. A search pattern has a name
/// too, which is the pattern without its escapes; in a pattern the escape character precedes only "%", "_" and itself.
/// The catalog of SQLTables is the exception: unless it is an identifier, both its forms are as they were given.
///
/// A hook may change the patterns, which the framework applies to its rows afterwards.
struct CatalogArguments {
    CatalogArgument catalogName;
    CatalogArgument schemaName;
    CatalogArgument tableName;
    CatalogArgument procedureName;
    CatalogArgument columnName;

    CatalogArgument catalogPattern;
    CatalogArgument schemaPattern;
    CatalogArgument tablePattern;
    CatalogArgument procedurePattern;
    CatalogArgument columnPattern;

    // SQLForeignKeys.
    CatalogArgument pkCatalogName;
    CatalogArgument pkSchemaName;
    CatalogArgument pkTableName;
    CatalogArgument fkCatalogName;
    CatalogArgument fkSchemaName;
    CatalogArgument fkTableName;

    // SQLTables. To list the table types, a hook may add them to `typeFlags` instead of leaving a result.
    TableEnumeration enumMode = TableEnumeration::Tables;
    TableTypes typeFlags;

    // SQLSpecialColumns.
    SQLUSMALLINT identifierType = 0;
    SQLUSMALLINT scope = 0;
    SQLUSMALLINT nullable = 0;

    // SQLStatistics.
    SQLUSMALLINT unique = SQL_INDEX_UNIQUE;

    /// Of SQLGetTypeInfo, in the codes of ODBC 3.
    SQLSMALLINT requestedType = SQL_ALL_TYPES;
};

/// One call of a catalog function: its arguments, and in the end its rows.
class BaseCatalogInfoW final : public CatalogProducer, public CatalogArguments {
public:
    explicit BaseCatalogInfoW(CatalogKind function) : kind(function) {}

    bool nextRow() override;
    SQLUSMALLINT moveToRow(std::size_t row) override;
    /// Converts a value of the current row for the statement whose result this is.
    Status getColumnValue(BaseStatement& statement, SQLUSMALLINT column, SQLSMALLINT cType,
                          const BaseOutString& output) const;

    const CatalogKind kind;
    std::vector<CatalogRow> rows;

private:
    std::size_t currentRow_ = 0;
};

/// Only while the statement `servesCatalogResult`.
inline BaseCatalogInfoW& catalogInfoOf(const BaseStatement& statement) {
    return static_cast<BaseCatalogInfoW&>(*statement.catalogInfo);
}

} // namespace vantorel
