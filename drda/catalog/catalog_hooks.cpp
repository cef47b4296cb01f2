// The catalog hooks of the NRQ statement: each builds its text for the server's family and runs it, as a call of a
// catalog procedure or as a query in the catalog package. The framework then reads, filters and orders the rows.

#include "drda/catalog/catalog_context.h"
#include "drda/connection/connection.h"
#include "drda/query/statement.h"
#include "support/errors/errors.h"
#include "support/text/characters.h"

#include <algorithm>
#include <span>

namespace vantorel {
namespace {

/// The result columns of each catalog function.
constexpr std::uint16_t columnsColumnCount = 18;
constexpr std::uint16_t statisticsColumnCount = 13;
constexpr std::uint16_t tablesColumnCount = 5;
constexpr std::uint16_t proceduresColumnCount = 8;
constexpr std::uint16_t procedureColumnsColumnCount = 19;
constexpr std::uint16_t primaryKeysColumnCount = 6;
constexpr std::uint16_t foreignKeysColumnCount = 14;

/// The leading SQLStatistics columns that come straight from the query row.
constexpr std::uint16_t midraStatisticsDirectColumns = 12;
constexpr std::uint16_t statisticsDirectColumnsWithCardinality = 11;
constexpr std::uint16_t statisticsDirectColumns = 10;

/// The catalog package's name behind the prefix: uncommitted read.
constexpr std::u16string_view catalogPackageSuffix = u"OU510";
constexpr std::size_t packageNameLimit = 128;

/// The form of a table or column argument: in a LIKE predicate the search pattern when the server takes "\" as the
/// escape character, else the name, whose escapes are removed. A catalog procedure takes the name: it knows no
/// escape, and the framework's filter drops what a "_" of the name matched beside itself.
const CatalogArgument& argumentForm(const NrqCatalogServer& server, bool procedureMode, const CatalogArgument& name,
                                    const CatalogArgument& pattern) {
    return server.escapes && !procedureMode ? pattern : name;
}

/// The form of a schema or procedure argument: the search pattern, unless the server is not told of the escape
/// character, which would then stand for itself; the name has none, and the framework's filter applies the pattern.
const CatalogArgument& patternForm(const NrqCatalogServer& server, const CatalogArgument& name,
                                   const CatalogArgument& pattern) {
    return server.escapes ? pattern : name;
}

/// Whether every error posted since the mark is the server's answer to the SQL, an SQLCA with its SQLCODE. A reply
/// message that refuses the request or breaks the conversation carries no SQLCODE, nor does a failure of our own.
bool onlySqlErrorsSince(const ErrorMark& mark) {
    const std::span<const ErrorPtr> records = mark.since();
    return std::all_of(records.begin(), records.end(),
                       [](const ErrorPtr& record) { return record->isWarning() || record->nativeError() != 0; });
}

} // namespace

NrqCatalogServer nrqCatalogServerOf(const NRQStatement& statement) {
    const NrqConnection& connection = statement.nrq();
    const ServerProfile& profile = connection.communication.profile;
    NrqCatalogServer server;
    server.family = nrqServerFamilyOf(profile.serverType);
    server.version = profile.version;
    server.release = profile.release;
    server.catalogSchema = connection.nrq.catalogSchema;
    server.escapes = connection.nrq.catalogEscapes;
    server.includeFunctions = connection.nrq.catalogIncludeFunctions != 0;
    server.indexCardinality = profile.indexCardinality;
    server.tableCardinality = profile.tableCardinality;
    return server;
}

Status nrqUpperUserName(const NRQStatement& statement, std::u16string& name) {
    ZoMemoryBuffer stored;
    RETURN_IF_FAILED(statement.nrq().getUserName(stored));
    name.assign(stored.text());
    strUpper(std::span<char16_t>(name.data(), name.size()));
    return Status::Ok;
}

Status nrqApplyCurrentSchema(const NRQStatement& statement, CatalogArgument& schema) {
    const NrqConnection& connection = statement.nrq();
    if (schema || !connection.nrq.useCurrentSchema) {
        return Status::Ok;
    }
    if (!connection.communication.collection.empty()) {
        schema = connection.communication.collection;
        return Status::Ok;
    }
    std::u16string user;
    RETURN_IF_FAILED(nrqUpperUserName(statement, user));
    schema = std::move(user);
    return Status::Ok;
}

void NRQStatement::beginCatalogResult(CatalogKind kind, std::uint16_t columnCount) {
    catalog = {};
    catalog.kind = kind;
    result.columnCount = columnCount;
    // The names that a query's FROM clause gave its columns describe none of the catalog result's.
    clearFromNames();
}

Status NRQStatement::finishCatalogRun(Status status, const ErrorMark& mark) {
    if (succeeded(status) || connection_.nrq.nativeCatalogErrors) {
        return reportInterruption(status);
    }
    // Only the server's answer to the query is silenced: a reply message such as SYNTAXRM, a lost connection, a
    // time-out, a cancel and exhausted memory fail the catalog function as they would any other.
    const ZoErrorList* const list = ZoErrorKeeper::currentList();
    const bool outOfMemory = list != nullptr && list->outOfMemory();
    if (outOfMemory || !session().socket.connected() || cancel_.timedOut() || isCancelled() ||
        !onlySqlErrorsSince(mark)) {
        return reportInterruption(status);
    }
    mark.removeSince();
    catalog.emptyResult = true;
    currentResultSet_ = nullptr;
    return Status::Ok;
}

Status NRQStatement::runCatalogCall(std::u16string_view text) {
    const ErrorMark mark;
    if (run_.replyPending) {
        bool arrived = false;
        RETURN_IF_FAILED(receivePending(arrived));
        return arrived ? finishCatalogRun(finishOther(), mark) : Status::Ok;
    }
    RETURN_IF_FAILED(catchOutOfMemory(Status::Failed, [&] {
        text_.assign(text);
        return Status::Ok;
    }));
    preparedForm_.isQuery = false;
    preparedForm_.isBatch = false;
    preparedForm_.described = false;
    execute_.isCall = true;
    setPackageLetter(execute_, NrqPackageLetter::Plain);
    return finishCatalogRun(executeOther(PrepareForm::InChain), mark);
}

Status NRQStatement::runCatalogQuery(std::u16string_view text) {
    const ErrorMark mark;
    if (run_.replyPending) {
        bool arrived = false;
        RETURN_IF_FAILED(receivePending(arrived));
        return arrived ? finishCatalogRun(finishQuery(), mark) : Status::Ok;
    }
    RETURN_IF_FAILED(catchOutOfMemory(Status::Failed, [&] {
        text_.assign(text);
        return Status::Ok;
    }));
    preparedForm_.isQuery = true;
    preparedForm_.isBatch = false;
    preparedForm_.described = false;
    execute_.isCall = false;
    const DrdaCommunication& communication = session();
    std::u16string package = connection_.nrq.packageNamePrefix + std::u16string(catalogPackageSuffix);
    package.resize(std::min(package.size(), packageNameLimit));
    query_.package.setNames(communication.databaseName, communication.packageCollection, package);
    query_.package.invalidate();
    setPackageLetter(query_, NrqPackageLetter::Plain);

    Status status = query_.writePrepareRequest(text_, true, query_.prepareChain(false, false), true);
    if (succeeded(status)) {
        status = query_.sendAndReceive();
    }
    if (succeeded(status)) {
        status = query_.processReply();
    }
    if (succeeded(status)) {
        currentResultSet_ = query_.firstResultSet.get();
        // A result that cannot be described fails the call whatever the options say.
        RETURN_IF_FAILED(describeColumns());
        status = executeQuery(PrepareForm::None);
    }
    return finishCatalogRun(status, mark);
}

Status NRQStatement::queryColumns() {
    CatalogArguments& request = catalogInfoOf(*this);
    beginCatalogResult(CatalogKind::Columns, columnsColumnCount);
    const NrqCatalogServer server = nrqCatalogServerOf(*this);
    // Only the Linux, UNIX and Windows servers have the catalog procedures.
    catalog.procedureMode = connection_.useCatalogProcedures && server.isLuw();
    CatalogArgument schema = patternForm(server, request.schemaName, request.schemaPattern);
    RETURN_IF_FAILED(nrqApplyCurrentSchema(*this, schema));
    const CatalogArgument& table = argumentForm(server, catalog.procedureMode, request.tableName, request.tablePattern);
    const CatalogArgument& column =
        argumentForm(server, catalog.procedureMode, request.columnName, request.columnPattern);
    return catchOutOfMemory(Status::Failed, [&] {
        if (catalog.procedureMode) {
            return runCatalogCall(nrqColumnsCall(schema, table, column));
        }
        return runCatalogQuery(nrqColumnsQuery(server, schema, table, column));
    });
}

Status NRQStatement::queryTables(BaseInStringW /*types*/) {
    CatalogArguments& request = catalogInfoOf(*this);
    beginCatalogResult(CatalogKind::Tables, tablesColumnCount);
    const NrqCatalogServer server = nrqCatalogServerOf(*this);
    catalog.procedureMode =
        connection_.useCatalogProcedures && server.isLuw() && !nrqTablesLeavesProcedureMode(server, request.typeFlags);
    CatalogArgument schema = patternForm(server, request.schemaName, request.schemaPattern);
    if (request.enumMode == TableEnumeration::Tables && !schema) {
        RETURN_IF_FAILED(nrqApplyCurrentSchema(*this, schema));
        if (schema) {
            request.schemaPattern = schema;
        }
    }
    const CatalogArgument& table = argumentForm(server, catalog.procedureMode, request.tableName, request.tablePattern);
    return catchOutOfMemory(Status::Failed, [&] {
        const std::optional<NrqCatalogText> text = nrqTablesText(server, catalog.procedureMode, request, schema, table);
        if (!text) {
            // The table types come from the request's bits; any other request that needs no query has no rows.
            catalog.emptyResult = true;
            return Status::Ok;
        }
        return text->isCall ? runCatalogCall(text->text) : runCatalogQuery(text->text);
    });
}

Status NRQStatement::queryStatistics(bool forSpecialColumns) {
    const CatalogArguments& request = catalogInfoOf(*this);
    beginCatalogResult(CatalogKind::Statistics, statisticsColumnCount);
    CatalogArgument schema = request.schemaName;
    RETURN_IF_FAILED(nrqApplyCurrentSchema(*this, schema));
    if (!schema) {
        std::u16string user;
        RETURN_IF_FAILED(nrqUpperUserName(*this, user));
        schema = std::move(user);
    }
    const NrqCatalogServer server = nrqCatalogServerOf(*this);
    catalog.queryColumnCount = server.isMidra() ? midraStatisticsDirectColumns
                               : server.indexCardinality || server.tableCardinality
                                   ? statisticsDirectColumnsWithCardinality
                                   : statisticsDirectColumns;
    return catchOutOfMemory(Status::Failed, [&] {
        return runCatalogQuery(nrqStatisticsQuery(server, *schema, request.tableName.value_or(u""),
                                                  request.unique == SQL_INDEX_ALL, forSpecialColumns));
    });
}

Status NRQStatement::queryProcedures() {
    const CatalogArguments& request = catalogInfoOf(*this);
    beginCatalogResult(CatalogKind::Procedures, proceduresColumnCount);
    const NrqCatalogServer server = nrqCatalogServerOf(*this);
    CatalogArgument schema = patternForm(server, request.schemaName, request.schemaPattern);
    RETURN_IF_FAILED(nrqApplyCurrentSchema(*this, schema));
    const CatalogArgument& name = patternForm(server, request.procedureName, request.procedurePattern);
    return catchOutOfMemory(Status::Failed, [&] { return runCatalogQuery(nrqProceduresQuery(server, schema, name)); });
}

Status NRQStatement::queryProcedureColumns() {
    const CatalogArguments& request = catalogInfoOf(*this);
    beginCatalogResult(CatalogKind::ProcedureColumns, procedureColumnsColumnCount);
    const NrqCatalogServer server = nrqCatalogServerOf(*this);
    CatalogArgument schema = patternForm(server, request.schemaName, request.schemaPattern);
    RETURN_IF_FAILED(nrqApplyCurrentSchema(*this, schema));
    const CatalogArgument& name = patternForm(server, request.procedureName, request.procedurePattern);
    return catchOutOfMemory(Status::Failed,
                            [&] { return runCatalogQuery(nrqProcedureColumnsQuery(server, schema, name)); });
}

Status NRQStatement::queryPrimaryKeys() {
    const CatalogArguments& request = catalogInfoOf(*this);
    beginCatalogResult(CatalogKind::PrimaryKeys, primaryKeysColumnCount);
    CatalogArgument schema = request.schemaName;
    RETURN_IF_FAILED(nrqApplyCurrentSchema(*this, schema));
    const NrqCatalogServer server = nrqCatalogServerOf(*this);
    return catchOutOfMemory(Status::Failed,
                            [&] { return runCatalogQuery(nrqPrimaryKeysQuery(server, schema, request.tableName)); });
}

Status NRQStatement::queryForeignKeys() {
    const CatalogArguments& request = catalogInfoOf(*this);
    beginCatalogResult(CatalogKind::ForeignKeys, foreignKeysColumnCount);
    CatalogArgument primarySchema = request.pkSchemaName;
    CatalogArgument foreignSchema = request.fkSchemaName;
    RETURN_IF_FAILED(nrqApplyCurrentSchema(*this, primarySchema));
    RETURN_IF_FAILED(nrqApplyCurrentSchema(*this, foreignSchema));
    const NrqCatalogServer server = nrqCatalogServerOf(*this);
    return catchOutOfMemory(Status::Failed, [&] {
        return runCatalogQuery(
            nrqForeignKeysQuery(server, primarySchema, request.pkTableName, foreignSchema, request.fkTableName));
    });
}

} // namespace vantorel
