/*
 * Answers catalog functions with plain queries on tables that a test has filled, and changes
 * driver properties by name. The query hooks go through select, which logs the arguments and then
 * runs a SELECT through prepareAndExecute. Two hooks first ask the shared MemoryDatabase whether
 * their table exists and otherwise leave the answer to the framework. setCatalogSwitch stands
 * apart from the statements and alters the driver block of one connection.
 */
#include "tests/framework/memory_driver/memory_catalog.h"

#include "framework/catalog/catalog_info.h"
#include "framework/execute/execute_core.h"

namespace vantorel::test {
namespace {

// The same number is the id of the HostName option in memory_connection.cpp, so the two have to
// change together.
constexpr MessageId hostLabel{20200};

// The driver keeps a span over these rows, so they need static storage. Fields that a row leaves
// out take the defaults of TypeTableRow.
constexpr TypeTableRow typeTable[] = {
    {.typeName = u"stamp",
     .sqlType = SQL_TYPE_TIMESTAMP,
     .columnSize = 23,
     .literalPrefix = u"{ts '",
     .literalSuffix = u"'}",
     .maximumScale = 3},
    {.typeName = u"varchar",
     .localTypeName = hostLabel,
     .sqlType = SQL_VARCHAR,
     .columnSize = 100,
     .literalPrefix = u"'",
     .literalSuffix = u"'",
     .caseSensitive = true},
    {.typeName = u"serial", .sqlType = SQL_INTEGER, .columnSize = 10, .isUnsigned = true, .autoUnique = true},
    {.typeName = u"name", .sqlType = SQL_VARCHAR, .maximumScale = INT16_MIN},
    {.typeName = u"double", .sqlType = SQL_DOUBLE, .columnSize = 15},
};

/// Lower-case names, no catalogs, and NULL sorted last.
constexpr InfoEntry otherDialect[] = {
    smallIntInfo(SQL_IDENTIFIER_CASE, SQL_IC_LOWER),
    smallIntInfo(SQL_MAX_CATALOG_NAME_LEN, 0),
    smallIntInfo(SQL_NULL_COLLATION, SQL_NC_HIGH),
};

// Puts the catalog behind the name, as in table@db.
constexpr InfoEntry catalogAtEnd[] = {
    textInfo(SQL_CATALOG_NAME_SEPARATOR, u"@"),
    smallIntInfo(SQL_CATALOG_LOCATION, SQL_CL_END),
};

// The lock is released on return, so the answer holds only for that moment.
bool hasTable(const std::u16string& name) {
    const std::lock_guard guard(MemoryDatabase::instance().mutex);
    return MemoryDatabase::instance().tables.contains(name);
}

// Writes " name" for catalog, schema and object, with "-" for a missing name and "~pattern" if a
// pattern differs from it. Table T with pattern T% and nothing else gives " - - T~T%". Key names
// have no placeholder: absent ones leave no trace.
std::u16string describeArguments(const CatalogArguments& given) {
    std::u16string text;
    const auto add = [&](const CatalogArgument& name, const CatalogArgument& pattern) {
        text += u" " + name.value_or(u"-") + (pattern && pattern != name ? u"~" + *pattern : u"");
    };
    add(given.catalogName, given.catalogPattern);
    add(given.schemaName, given.schemaPattern);
    add(given.procedureName ? given.procedureName : given.tableName,
        given.procedureName ? given.procedurePattern : given.tablePattern);
    for (const CatalogArgument& name : {given.pkCatalogName, given.pkSchemaName, given.pkTableName, given.fkCatalogName,
                                        given.fkSchemaName, given.fkTableName}) {
        text += name ? u" " + *name : u"";
    }
    return text;
}

} // namespace

Status MemoryCatalogStatement::prepareStatement(BaseSqlStringW& text) {
    constexpr std::u16string_view failing = u"\"FAILS_";
    if (const std::size_t place = text.view().find(failing); place != notFound) {
        const std::u16string_view number = text.view().substr(place + failing.size());
        // For "FAILS_12" the number is 12, as std::stoi stops at the closing quote. At least one
        // digit must follow the underscore, or it throws.
        const auto error = static_cast<Error>(std::stoi(std::string(number.begin(), number.end())));
        return error == Error::OutOfMemory ? failOutOfMemory() : fail(error);
    }
    prepared.describesFromCatalog = true;
    return MemoryStatement::prepareStatement(text);
}

Status MemoryCatalogStatement::select(std::u16string_view table) {
    // A suspended call comes through here again when it is resumed; the check keeps it to one line
    // in the log.
    if (!resume.isSuspended()) {
        session().note(std::u16string(table) + describeArguments(catalogInfoOf(*this)));
    }
    ExecutionOutcome outcome;
    return prepareAndExecute(*this, u"SELECT * FROM " + std::u16string(table), outcome);
}

Status MemoryCatalogStatement::querySpecialColumns(bool& notHandled) {
    notHandled = !hasTable(u"sys_special_columns");
    return notHandled ? Status::Ok : select(u"sys_special_columns");
}

Status MemoryCatalogStatement::queryTables(BaseInStringW /*types*/) {
    BaseCatalogInfoW& call = catalogInfoOf(*this);
    if (call.enumMode != TableEnumeration::TableTypes) {
        return select(u"sys_tables");
    }
    if (hasTable(u"sys_table_types")) {
        return select(u"sys_table_types");
    }
    // No query runs on this path; the flags alone carry the four table types to the framework.
    for (const TableType type : {TableType::Table, TableType::View, TableType::SystemTable, TableType::Synonym}) {
        call.typeFlags.add(type);
    }
    return Status::Ok;
}

std::span<const SQLUSMALLINT> MemoryCatalogStatement::getCatalogExtraColumns(CatalogKind kind) {
    // SQLColumns defines 18 standard columns, so 19 is the first position behind them. The array
    // is static because the returned span outlives the call.
    static constexpr SQLUSMALLINT columns[] = {19, 20, 21, 22, 23};
    return kind == CatalogKind::Columns ? columns : std::span<const SQLUSMALLINT>();
}

bool setCatalogSwitch(BaseConnection& connection, std::u16string_view name, bool on) {
    // Copied once per process, on the first call, and shared by all connections. That call must
    // therefore come before anything has replaced the infoTable set by the constructor. It is
    // static also because the overlays below keep a pointer to it.
    static const InfoTable ordinary = connection.driver.infoTable;
    DriverProperties& driver = connection.driver;
    if (name == u"typeTable") {
        driver.typeTable = on ? typeTable : std::span<const TypeTableRow>();
    } else if (name == u"otherDialect") {
        // Each overlay is laid on the ordinary table, not on the current one. So otherDialect and
        // catalogAtEnd replace each other, and switching either off removes both.
        driver.infoTable = on ? InfoTable{otherDialect, &ordinary} : ordinary;
    } else if (name == u"catalogAtEnd") {
        driver.infoTable = on ? InfoTable{catalogAtEnd, &ordinary} : ordinary;
    } else if (name == u"inDatabase") {
        driver.keepsCurrentCatalog = on;
        connection.session.databaseName = on ? u"db" : u"";
    } else if (name == u"describesCatalogAsWide") {
        driver.describesCatalogAsWide = on;
    } else if (name == u"skipsCatalogDescribe") {
        driver.skipsCatalogDescribe = on;
    } else if (name == u"keepsReturnMarker") {
        driver.keepsReturnMarker = on;
    } else if (name == u"reportsRawScale") {
        driver.reportsRawScale = on;
    } else if (name == u"exemptsObjectNameCase") {
        driver.exemptsObjectNameCase = on;
    } else {
        return false;
    }
    return true;
}

} // namespace vantorel::test
