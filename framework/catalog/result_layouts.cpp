/*
 * Describes the result set of each catalog function in constant tables: its columns, its sort keys
 * and the patterns that filter its rows. The column tables follow the order in which ODBC numbers
 * the columns, so an entry can't be moved without changing what an application reads at that
 * number. The tables are joined in one array, from which layoutOf() picks the entry by the number
 * of the kind.
 */
#include "framework/catalog/result_layouts.h"

namespace vantorel {
namespace {

using enum CellSource;

constexpr SQLSMALLINT required = SQL_NO_NULLS;
constexpr SQLSMALLINT nullable = SQL_NULLABLE;

constexpr SQLLEN nameSize = 128;
constexpr SQLLEN remarksSize = 254;
constexpr SQLLEN defaultValueSize = 2000;
// Holds YES, the longer of the two answers.
constexpr SQLLEN yesOrNoSize = 3;

// Takes its cells from Hook by default, unlike the two builders for numbers, which use
// HookNeverNull. A column that differs from its builder's default names its source.
constexpr CatalogColumn varchar(std::u16string_view name, SQLSMALLINT nulls, SQLLEN size = nameSize,
                                CellSource source = Hook) {
    return {name, SQL_VARCHAR, nulls, size, source};
}

// The size is 0 because the type alone fixes it.
constexpr CatalogColumn smallint(std::u16string_view name, SQLSMALLINT nulls, CellSource source = HookNeverNull) {
    return {name, SQL_SMALLINT, nulls, 0, source};
}

constexpr CatalogColumn integer(std::u16string_view name, SQLSMALLINT nulls, CellSource source = HookNeverNull) {
    return {name, SQL_INTEGER, nulls, 0, source};
}

// A filter ties a cell of the row to the argument whose pattern it has to match, together with the
// kind that the matching goes by.
constexpr CatalogFilter schemaFilter{ObjectColumn::Schema, &CatalogArguments::schemaPattern, PatternKind::Schema};
constexpr CatalogFilter tableFilter{ObjectColumn::Name, &CatalogArguments::tablePattern, PatternKind::Object};
// Looks at the same cell as the filter for tables, since the third column holds the object's name
// in both layouts, but takes its pattern from the procedure argument.
constexpr CatalogFilter procedureFilter{ObjectColumn::Name, &CatalogArguments::procedurePattern, PatternKind::Object};
// Column names are matched under the same kind as schemas, not under the one for objects.
constexpr CatalogFilter columnFilter{ObjectColumn::Column, &CatalogArguments::columnPattern, PatternKind::Schema};

constexpr CatalogColumn typeInfo[] = {
    varchar(u"TYPE_NAME", required),
    smallint(u"DATA_TYPE", required),
    integer(u"COLUMN_SIZE", nullable),
    varchar(u"LITERAL_PREFIX", nullable),
    varchar(u"LITERAL_SUFFIX", nullable),
    varchar(u"CREATE_PARAMS", nullable),
    smallint(u"NULLABLE", required),
    smallint(u"CASE_SENSITIVE", required),
    smallint(u"SEARCHABLE", required),
    smallint(u"UNSIGNED_ATTRIBUTE", nullable),
    smallint(u"FIXED_PREC_SCALE", required),
    smallint(u"AUTO_UNIQUE_VALUE", nullable),
    varchar(u"LOCAL_TYPE_NAME", nullable),
    smallint(u"MINIMUM_SCALE", nullable),
    smallint(u"MAXIMUM_SCALE", nullable),
    smallint(u"SQL_DATA_TYPE", required, Framework),
    smallint(u"SQL_DATETIME_SUB", nullable, Framework),
    integer(u"NUM_PREC_RADIX", nullable, Hook),
    smallint(u"INTERVAL_PRECISION", nullable),
};
// The type number is the one key, so several types with the same number get no order among
// themselves from this table.
constexpr CatalogSortKey typeInfoOrder[] = {{TypeInfoColumn::DataType}};

constexpr CatalogColumn columnPrivileges[] = {
    varchar(u"TABLE_CAT", nullable),  varchar(u"TABLE_SCHEM", nullable),
    varchar(u"TABLE_NAME", required), varchar(u"COLUMN_NAME", required),
    varchar(u"GRANTOR", nullable),    varchar(u"GRANTEE", required),
    varchar(u"PRIVILEGE", required),  varchar(u"IS_GRANTABLE", nullable, yesOrNoSize),
};
// The table isn't among the keys: this function is asked about one table, and only its column name
// can be a pattern.
constexpr CatalogSortKey columnPrivilegesOrder[] = {{ObjectColumn::Column}, {ColumnPrivilegesColumn::Privilege}};
constexpr CatalogFilter columnPrivilegesFilters[] = {columnFilter};

// The names of table, column and type are marked as never null in their source too, which the
// plain varchar default doesn't do.
constexpr CatalogColumn columns[] = {
    varchar(u"TABLE_CAT", nullable),
    varchar(u"TABLE_SCHEM", nullable),
    varchar(u"TABLE_NAME", required, nameSize, HookNeverNull),
    varchar(u"COLUMN_NAME", required, nameSize, HookNeverNull),
    smallint(u"DATA_TYPE", required),
    varchar(u"TYPE_NAME", required, nameSize, HookNeverNull),
    integer(u"COLUMN_SIZE", nullable),
    integer(u"BUFFER_LENGTH", nullable),
    smallint(u"DECIMAL_DIGITS", nullable),
    smallint(u"NUM_PREC_RADIX", nullable),
    smallint(u"NULLABLE", required),
    varchar(u"REMARKS", nullable, remarksSize),
    varchar(u"COLUMN_DEF", nullable, defaultValueSize),
    smallint(u"SQL_DATA_TYPE", required, Framework),
    smallint(u"SQL_DATETIME_SUB", nullable, Framework),
    integer(u"CHAR_OCTET_LENGTH", nullable, Hook),
    integer(u"ORDINAL_POSITION", required),
    varchar(u"IS_NULLABLE", nullable, remarksSize),
};
// Schema, table and column can each be a pattern here, so a row has to pass three filters.
constexpr CatalogFilter columnsFilters[] = {schemaFilter, tableFilter, columnFilter};

constexpr CatalogColumn foreignKeys[] = {
    varchar(u"PKTABLE_CAT", nullable),
    varchar(u"PKTABLE_SCHEM", nullable),
    varchar(u"PKTABLE_NAME", required),
    varchar(u"PKCOLUMN_NAME", required),
    varchar(u"FKTABLE_CAT", nullable),
    varchar(u"FKTABLE_SCHEM", nullable),
    varchar(u"FKTABLE_NAME", required),
    varchar(u"FKCOLUMN_NAME", required),
    smallint(u"KEY_SEQ", required),
    smallint(u"UPDATE_RULE", nullable, Hook),
    smallint(u"DELETE_RULE", nullable, Hook),
    varchar(u"FK_NAME", nullable),
    varchar(u"PK_NAME", nullable),
    smallint(u"DEFERRABILITY", nullable, Hook),
};
// The first four columns describe the primary key's table, so the ObjectColumn keys sort by that
// one, and the foreign table follows. The sequence comes last and keeps the columns of a key with
// several columns in order.
constexpr CatalogSortKey foreignKeysOrder[] = {
    {ObjectColumn::Catalog},
    {ObjectColumn::Schema},
    {ObjectColumn::Name},
    {ForeignKeysColumn::ForeignCatalog},
    {ForeignKeysColumn::ForeignSchema},
    {ForeignKeysColumn::ForeignTable},
    {ForeignKeysColumn::KeySequence},
};

constexpr CatalogColumn primaryKeys[] = {
    varchar(u"TABLE_CAT", nullable),   varchar(u"TABLE_SCHEM", nullable), varchar(u"TABLE_NAME", required),
    varchar(u"COLUMN_NAME", required), smallint(u"KEY_SEQ", required),    varchar(u"PK_NAME", nullable),
};
// A table has at most one primary key, so the sequence number alone orders the rows.
constexpr CatalogSortKey primaryKeysOrder[] = {{PrimaryKeysColumn::KeySequence}};

/// The return value comes first, then the parameters whatever their direction, then the columns of the result.
int columnTypeClass(std::int64_t columnType) {
    // The order of these names is the sort order. The ODBC numbers themselves wouldn't do: the
    // return value is 5 and would come after the parameters, and an output parameter, 4, would be
    // parted from an input parameter, 1. As one class, an output at position 1 comes before an
    // input at position 2.
    enum { ReturnValue, Parameter, ResultColumn, Other };
    switch (columnType) {
    case SQL_RETURN_VALUE:
        return ReturnValue;
    case SQL_PARAM_INPUT:
    case SQL_PARAM_INPUT_OUTPUT:
    case SQL_PARAM_OUTPUT:
        return Parameter;
    case SQL_RESULT_COL:
        return ResultColumn;
    // A column type that isn't known sorts behind the result columns.
    default:
        return Other;
    }
}

// CHAR_OCTET_LENGTH is marked as the framework's here, unlike in the columns layout;
// ProcedureColumnsWorker sets it from the buffer length.
constexpr CatalogColumn procedureColumns[] = {
    varchar(u"PROCEDURE_CAT", nullable),
    varchar(u"PROCEDURE_SCHEM", nullable),
    varchar(u"PROCEDURE_NAME", required),
    varchar(u"COLUMN_NAME", required),
    smallint(u"COLUMN_TYPE", required),
    smallint(u"DATA_TYPE", required),
    varchar(u"TYPE_NAME", required),
    integer(u"COLUMN_SIZE", nullable),
    integer(u"BUFFER_LENGTH", nullable),
    smallint(u"DECIMAL_DIGITS", nullable),
    smallint(u"NUM_PREC_RADIX", nullable),
    smallint(u"NULLABLE", required),
    varchar(u"REMARKS", nullable, remarksSize),
    varchar(u"COLUMN_DEF", nullable, remarksSize),
    smallint(u"SQL_DATA_TYPE", required, Framework),
    smallint(u"SQL_DATETIME_SUB", nullable, Framework),
    integer(u"CHAR_OCTET_LENGTH", nullable, Framework),
    integer(u"ORDINAL_POSITION", required),
    varchar(u"IS_NULLABLE", nullable, remarksSize),
};
// The class goes before the position, because result columns have positions of their own that
// would otherwise mix with those of the parameters.
constexpr CatalogSortKey procedureColumnsOrder[] = {
    {ObjectColumn::Catalog},
    {ObjectColumn::Schema},
    {ObjectColumn::Name},
    {procedureColumnType, columnTypeClass},
    {procedureColumnsColumn.ordinalPosition},
};
constexpr CatalogFilter procedureColumnsFilters[] = {schemaFilter, procedureFilter, columnFilter};

// The counts of parameters and result sets are marked as the framework's, while the other cells
// come from the driver's hook.
constexpr CatalogColumn procedures[] = {
    varchar(u"PROCEDURE_CAT", nullable),
    varchar(u"PROCEDURE_SCHEM", nullable),
    varchar(u"PROCEDURE_NAME", required),
    integer(u"NUM_INPUT_PARAMS", nullable, Framework),
    integer(u"NUM_OUTPUT_PARAMS", nullable, Framework),
    integer(u"NUM_RESULT_SETS", nullable, Framework),
    varchar(u"REMARKS", nullable, remarksSize),
    smallint(u"PROCEDURE_TYPE", nullable),
};
constexpr CatalogFilter proceduresFilters[] = {schemaFilter, procedureFilter};

// These rows carry no catalog, schema or table name, so neither the object keys nor the name
// filters could be applied to them.
constexpr CatalogColumn specialColumns[] = {
    smallint(u"SCOPE", nullable),          varchar(u"COLUMN_NAME", required),    smallint(u"DATA_TYPE", required),
    varchar(u"TYPE_NAME", required),       integer(u"COLUMN_SIZE", nullable),    integer(u"BUFFER_LENGTH", nullable),
    smallint(u"DECIMAL_DIGITS", nullable), smallint(u"PSEUDO_COLUMN", nullable),
};
constexpr CatalogSortKey specialColumnsOrder[] = {{SpecialColumnsColumn::Scope}};

// ASC_OR_DESC is written out in full because it is the only SQL_CHAR column, a single letter, and
// no builder makes that type.
constexpr CatalogColumn statistics[] = {
    varchar(u"TABLE_CAT", nullable),
    varchar(u"TABLE_SCHEM", nullable),
    varchar(u"TABLE_NAME", required),
    smallint(u"NON_UNIQUE", nullable),
    varchar(u"INDEX_QUALIFIER", nullable),
    varchar(u"INDEX_NAME", nullable),
    smallint(u"TYPE", required),
    smallint(u"ORDINAL_POSITION", nullable),
    varchar(u"COLUMN_NAME", nullable),
    {u"ASC_OR_DESC", SQL_CHAR, nullable, 1, Hook},
    integer(u"CARDINALITY", nullable, Hook),
    integer(u"PAGES", nullable, Hook),
    varchar(u"FILTER_CONDITION", nullable),
};
// The position comes last, so that the columns of one index stay together and in their order
// within it.
constexpr CatalogSortKey statisticsOrder[] = {
    {StatisticsColumn::NonUnique},       {StatisticsColumn::Type},
    {StatisticsColumn::IndexQualifier},  {StatisticsColumn::IndexName},
    {StatisticsColumn::OrdinalPosition},
};

constexpr CatalogColumn tablePrivileges[] = {
    varchar(u"TABLE_CAT", nullable),
    varchar(u"TABLE_SCHEM", nullable),
    varchar(u"TABLE_NAME", required),
    varchar(u"GRANTOR", nullable),
    varchar(u"GRANTEE", required),
    varchar(u"PRIVILEGE", required),
    varchar(u"IS_GRANTABLE", nullable, yesOrNoSize),
};
// Schema and table can be patterns, so the rows may belong to several tables and the whole name
// has to be among the keys.
constexpr CatalogSortKey tablePrivilegesOrder[] = {
    {ObjectColumn::Catalog}, {ObjectColumn::Schema}, {ObjectColumn::Name}, {TablePrivilegesColumn::Privilege}};

// Even the table's name can be NULL, since SQLTables can also list just the catalogs, the schemas
// or the table types.
constexpr CatalogColumn tables[] = {
    varchar(u"TABLE_CAT", nullable),  varchar(u"TABLE_SCHEM", nullable),          varchar(u"TABLE_NAME", nullable),
    varchar(u"TABLE_TYPE", nullable), varchar(u"REMARKS", nullable, remarksSize),
};
constexpr CatalogSortKey tablesOrder[] = {
    {TablesColumn::Type}, {ObjectColumn::Catalog}, {ObjectColumn::Schema}, {ObjectColumn::Name}};
// Also used for the table privileges, whose schema and table name stand in the same cells.
constexpr CatalogFilter tablesFilters[] = {schemaFilter, tableFilter};

/// By the number of the kind.
constexpr CatalogLayout layouts[] = {
    {CatalogKind::TypeInfo, typeInfo, typeInfoOrder, {}},
    {CatalogKind::ColumnPrivileges, columnPrivileges, columnPrivilegesOrder, columnPrivilegesFilters},
    {CatalogKind::Columns, columns, objectOrder, columnsFilters},
    {CatalogKind::ForeignKeys, foreignKeys, foreignKeysOrder, {}},
    {CatalogKind::PrimaryKeys, primaryKeys, primaryKeysOrder, {}},
    {CatalogKind::ProcedureColumns, procedureColumns, procedureColumnsOrder, procedureColumnsFilters},
    {CatalogKind::Procedures, procedures, objectOrder, proceduresFilters},
    {CatalogKind::SpecialColumns, specialColumns, specialColumnsOrder, {}},
    {CatalogKind::Statistics, statistics, statisticsOrder, {}},
    {CatalogKind::TablePrivileges, tablePrivileges, tablePrivilegesOrder, tablesFilters},
    {CatalogKind::Tables, tables, tablesOrder, tablesFilters},
};

} // namespace

// The kind is used directly as an index, so a new kind needs its entry in the array at the same
// place as in the enumeration. The reference stays valid for the whole run, as the array is
// constant and static.
const CatalogLayout& layoutOf(CatalogKind kind) {
    return layouts[static_cast<std::size_t>(kind)];
}

} // namespace vantorel
