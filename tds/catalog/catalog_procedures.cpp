// The catalog hooks that call the server's catalog procedures. The procedures filter by the arguments themselves;
// the framework's filter checks the rows once more against the patterns that are left in the arguments.

#include "framework/catalog/catalog_info.h"
#include "support/errors/errors.h"
#include "tds/catalog/catalog_request.h"
#include "tds/catalog/pattern_text.h"
#include "tds/catalog/synonym_queries.h"
#include "tds/connection/connection.h"

#include <array>

namespace vantorel {
namespace {

/// The ODBC version whose result columns the procedures give.
constexpr std::uint8_t odbcVersion3 = 3;
constexpr std::uint8_t ownNameScope = 0;
constexpr std::uint8_t usesPatterns = 1;

/// A table that no database has, for a result that has only the columns.
constexpr std::u16string_view noSuchTable = u"asdhpfsdf3489klfw489seuirpjsfg";

constexpr std::u16string_view everything = u"%";

/// A procedure's names by the generation of the server's catalog procedures.
struct ProcedureNames {
    std::u16string_view early;
    std::u16string_view tds72;
    std::u16string_view tds73;

    std::u16string_view of(CatalogGeneration generation) const {
        return generation == CatalogGeneration::Early ? early : generation == CatalogGeneration::Tds72 ? tds72 : tds73;
    }
};

constexpr ProcedureNames columnsProcedure{u"sp_columns", u"[sys].sp_columns_90", u"[sys].sp_columns_100"};
constexpr ProcedureNames procedureColumnsProcedure{u"sp_sproc_columns", u"[sys].sp_sproc_columns_90",
                                                   u"[sys].sp_sproc_columns_100"};

/// The columns behind the standard 18 of SQLColumns, by generation.
constexpr std::array<SQLUSMALLINT, 11> extraColumnsOfColumns{19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
constexpr std::size_t extraColumnsEarly = 1;
constexpr std::size_t extraColumnsTds72 = 7;

std::u16string tableTypeList(const TableTypes& types) {
    const bool all = types.has(TableType::Any);
    std::u16string list;
    const std::pair<TableType, std::u16string_view> named[] = {
        {TableType::Table, u"'TABLE',"}, {TableType::SystemTable, u"'SYSTEM TABLE',"}, {TableType::View, u"'VIEW',"}};
    for (const auto& [type, text] : named) {
        if (all || types.has(type)) {
            list += text;
        }
    }
    if (!list.empty()) {
        list.pop_back();
    }
    return list;
}

/// The catalog argument of sp_tables, which is a name unless the pattern has escapes.
std::optional<std::u16string> tablesCatalog(const CatalogArguments& given) {
    if (!given.catalogPattern) {
        return given.catalogName;
    }
    if (given.catalogName && given.catalogName->size() == given.catalogPattern->size()) {
        return given.catalogPattern;
    }
    return convertPatternEscapes(*given.catalogPattern);
}

void appendToPattern(CatalogArgument& pattern, std::u16string_view tail) {
    if (pattern) {
        *pattern += tail;
    }
}

} // namespace

Status SswpStatement::queryColumns() {
    CatalogArguments& given = catalogInfoOf(*this);
    const CatalogGeneration generation = catalogGenerationOf(engineConnection());
    const std::u16string_view procedure = columnsProcedure.of(generation);
    CatalogRequest request(*this);
    if (catalogShapeOnly) {
        const auto& database = static_cast<SswpConnection&>(connection()).sswp.database;
        RETURN_IF_FAILED(request.begin(procedure));
        RETURN_IF_FAILED(request.text(noSuchTable));
        RETURN_IF_FAILED(request.text(noSuchTable));
        RETURN_IF_FAILED(request.argument(database));
        // The column stays NULL, so that the numbers behind it reach the arguments that they are meant for.
        RETURN_IF_FAILED(request.argument(std::nullopt));
    } else {
        const CatalogArgument& catalog = generation == CatalogGeneration::Early ? std::nullopt : given.catalogName;
        RETURN_IF_FAILED(request.begin(qualifiedProcedureName(catalog, procedure)));
        RETURN_IF_FAILED(request.argument(procedurePattern(given.tableName, given.tablePattern)));
        RETURN_IF_FAILED(request.argument(procedurePattern(given.schemaName, given.schemaPattern)));
        RETURN_IF_FAILED(request.argument(given.catalogName));
        RETURN_IF_FAILED(request.argument(procedurePattern(given.columnName, given.columnPattern)));
    }
    if (generation == CatalogGeneration::Tds73) {
        RETURN_IF_FAILED(request.smallInteger(ownNameScope));
    }
    RETURN_IF_FAILED(request.smallInteger(odbcVersion3));
    if (generation != CatalogGeneration::Early) {
        RETURN_IF_FAILED(request.smallInteger(usesPatterns));
    }
    // The procedure has matched the schema, which the framework need not test again.
    given.schemaPattern.reset();
    catalogColumns = CatalogColumns::Columns;
    if (catalogShapeOnly) {
        return request.sendOrFail();
    }
    // A procedure that fails is answered by the request for no table alone, whose empty result still has the
    // columns that SQLColumns always describes.
    const ErrorMark mark;
    bool procedureFailed = false;
    RETURN_IF_FAILED(sendCatalogRequest(false, true, procedureFailed));
    if (!procedureFailed) {
        installOctetLengthReaders();
        return Status::Ok;
    }
    mark.removeSince();
    reply.errorSeen = reply.infoSeen = false;
    catalogShapeOnly = true;
    const Status status = queryColumns();
    catalogShapeOnly = false;
    return status;
}

Status SswpStatement::queryColumnPrivileges() {
    const CatalogArguments& given = catalogInfoOf(*this);
    CatalogRequest request(*this);
    RETURN_IF_FAILED(request.begin(qualifiedProcedureName(given.catalogName, u"sp_column_privileges")));
    RETURN_IF_FAILED(request.argument(given.tableName));
    RETURN_IF_FAILED(request.argument(given.schemaName));
    RETURN_IF_FAILED(request.argument(given.catalogName));
    RETURN_IF_FAILED(request.argument(procedurePattern(given.columnName, given.columnPattern)));
    bool procedureFailed = false;
    return request.send(procedureFailed);
}

Status SswpStatement::queryForeignKeys() {
    const CatalogArguments& given = catalogInfoOf(*this);
    CatalogRequest request(*this);
    const CatalogArgument& catalog = given.pkCatalogName ? given.pkCatalogName : given.fkCatalogName;
    RETURN_IF_FAILED(request.begin(qualifiedProcedureName(catalog, u"sp_fkeys")));
    for (const CatalogArgument* argument : {&given.pkTableName, &given.pkSchemaName, &given.pkCatalogName,
                                            &given.fkTableName, &given.fkSchemaName, &given.fkCatalogName}) {
        RETURN_IF_FAILED(request.argument(*argument));
    }
    bool procedureFailed = false;
    return request.send(procedureFailed);
}

Status SswpStatement::queryPrimaryKeys() {
    const CatalogArguments& given = catalogInfoOf(*this);
    CatalogRequest request(*this);
    RETURN_IF_FAILED(request.begin(qualifiedProcedureName(given.catalogName, u"sp_pkeys")));
    RETURN_IF_FAILED(request.argument(given.tableName));
    RETURN_IF_FAILED(request.argument(given.schemaName));
    RETURN_IF_FAILED(request.argument(given.catalogName));
    bool procedureFailed = false;
    return request.send(procedureFailed);
}

Status SswpStatement::querySpecialColumns(bool& notHandled) {
    notHandled = false;
    const CatalogArguments& given = catalogInfoOf(*this);
    CatalogRequest request(*this);
    RETURN_IF_FAILED(request.begin(qualifiedProcedureName(given.catalogName, u"sp_special_columns")));
    RETURN_IF_FAILED(request.argument(given.tableName));
    RETURN_IF_FAILED(request.argument(given.schemaName));
    RETURN_IF_FAILED(request.argument(given.catalogName));
    RETURN_IF_FAILED(request.text(std::u16string_view(given.identifierType == SQL_BEST_ROWID ? u"R" : u"V")));
    RETURN_IF_FAILED(request.text(std::u16string_view(given.scope != 0 ? u"T" : u"C")));
    RETURN_IF_FAILED(request.text(std::u16string_view(given.nullable != 0 ? u"U" : u"O")));
    RETURN_IF_FAILED(request.smallInteger(odbcVersion3));
    bool procedureFailed = false;
    return request.send(procedureFailed);
}

Status SswpStatement::queryStatistics(bool /*internalCall*/) {
    const CatalogArguments& given = catalogInfoOf(*this);
    CatalogRequest request(*this);
    RETURN_IF_FAILED(request.begin(qualifiedProcedureName(given.catalogName, u"sp_statistics")));
    RETURN_IF_FAILED(request.argument(given.tableName));
    RETURN_IF_FAILED(request.argument(given.schemaName));
    RETURN_IF_FAILED(request.argument(given.catalogName));
    RETURN_IF_FAILED(request.text(everything));
    RETURN_IF_FAILED(request.text(std::u16string_view(given.unique != SQL_INDEX_UNIQUE ? u"N" : u"Y")));
    bool procedureFailed = false;
    return request.send(procedureFailed);
}

Status SswpStatement::queryTablePrivileges() {
    const CatalogArguments& given = catalogInfoOf(*this);
    CatalogRequest request(*this);
    RETURN_IF_FAILED(request.begin(qualifiedProcedureName(given.catalogName, u"sp_table_privileges")));
    RETURN_IF_FAILED(request.argument(procedurePattern(given.tableName, given.tablePattern)));
    RETURN_IF_FAILED(request.argument(procedurePattern(given.schemaName, given.schemaPattern)));
    RETURN_IF_FAILED(request.argument(given.catalogName));
    bool procedureFailed = false;
    return request.send(procedureFailed);
}

Status SswpStatement::queryTables(BaseInStringW /*types*/) {
    const CatalogArguments& given = catalogInfoOf(*this);
    CatalogRequest request(*this);
    constexpr std::u16string_view none = u"";
    std::u16string procedure = u"sp_tables";
    if (given.enumMode == TableEnumeration::Tables && given.catalogPattern) {
        // The procedure of the database's default schema.
        procedure = u"[";
        appendBracketQuoted(given.catalogName.value_or(u""), procedure, BracketQuoting::Name);
        procedure += u"]..sp_tables";
    }
    RETURN_IF_FAILED(request.begin(procedure));
    switch (given.enumMode) {
    case TableEnumeration::Tables:
        RETURN_IF_FAILED(request.argument(procedurePattern(given.tableName, given.tablePattern)));
        RETURN_IF_FAILED(request.argument(procedurePattern(given.schemaName, given.schemaPattern)));
        RETURN_IF_FAILED(request.argument(tablesCatalog(given)));
        RETURN_IF_FAILED(request.text(tableTypeList(given.typeFlags)));
        break;
    case TableEnumeration::Schemas:
        for (const std::u16string_view argument : {none, everything, none, none}) {
            RETURN_IF_FAILED(request.text(argument));
        }
        break;
    case TableEnumeration::Catalogs:
        for (const std::u16string_view argument : {none, none, everything, none}) {
            RETURN_IF_FAILED(request.text(argument));
        }
        break;
    case TableEnumeration::TableTypes:
        for (const std::u16string_view argument : {none, none, none, everything}) {
            RETURN_IF_FAILED(request.text(argument));
        }
        break;
    }
    bool procedureFailed = false;
    return request.send(procedureFailed);
}

Status SswpStatement::queryProcedures() {
    CatalogArguments& given = catalogInfoOf(*this);
    if (usesSynonymQueries(*this)) {
        RETURN_IF_FAILED(queryProceduresWithSynonyms(*this));
    } else {
        CatalogRequest request(*this);
        RETURN_IF_FAILED(request.begin(qualifiedProcedureName(given.catalogName, u"sp_stored_procedures")));
        RETURN_IF_FAILED(request.argument(procedurePattern(given.procedureName, given.procedurePattern)));
        RETURN_IF_FAILED(request.argument(procedurePattern(given.schemaName, given.schemaPattern)));
        RETURN_IF_FAILED(request.argument(given.catalogName));
        bool procedureFailed = false;
        RETURN_IF_FAILED(request.send(procedureFailed));
    }
    // The server names a procedure with its group number: "name;1".
    appendToPattern(given.procedurePattern, everything);
    return Status::Ok;
}

Status SswpStatement::queryProcedureColumns() {
    CatalogArguments& given = catalogInfoOf(*this);
    catalogColumns = CatalogColumns::ProcedureColumns;
    if (usesSynonymQueries(*this)) {
        RETURN_IF_FAILED(queryProcedureColumnsWithSynonyms(*this));
        if (given.columnPattern) {
            given.columnPattern = u"@" + *given.columnPattern;
        }
    } else {
        // Parameters are named with "@" in front; the name grows with the pattern, so that only escapes tell them
        // apart.
        CatalogArgument columnName = given.columnName;
        if (columnName && given.columnPattern) {
            given.columnPattern = u"@" + *given.columnPattern;
            columnName = u"@" + *columnName;
        }
        const CatalogGeneration generation = catalogGenerationOf(engineConnection());
        const CatalogArgument& catalog = generation == CatalogGeneration::Early ? std::nullopt : given.catalogName;
        CatalogRequest request(*this);
        RETURN_IF_FAILED(request.begin(qualifiedProcedureName(catalog, procedureColumnsProcedure.of(generation))));
        RETURN_IF_FAILED(request.argument(procedurePattern(given.procedureName, given.procedurePattern)));
        RETURN_IF_FAILED(request.argument(procedurePattern(given.schemaName, given.schemaPattern)));
        RETURN_IF_FAILED(request.argument(given.catalogName));
        RETURN_IF_FAILED(request.argument(procedurePattern(columnName, given.columnPattern)));
        RETURN_IF_FAILED(request.smallInteger(odbcVersion3));
        bool procedureFailed = false;
        RETURN_IF_FAILED(request.send(procedureFailed));
    }
    appendToPattern(given.procedurePattern, everything);
    return Status::Ok;
}

std::span<const SQLUSMALLINT> SswpStatement::getCatalogExtraColumns(CatalogKind kind) {
    if (kind != CatalogKind::Columns) {
        return {};
    }
    const TdsPacketSettings& settings = engineConnection().settings;
    const std::size_t count = settings.isTds73OrLater()   ? extraColumnsOfColumns.size()
                              : settings.isTds72OrLater() ? extraColumnsTds72
                                                          : extraColumnsEarly;
    return std::span(extraColumnsOfColumns).first(count);
}

} // namespace vantorel
