// The catalog hooks: each probes the DBA views, builds its dictionary query and runs it on the statement itself, as an
// ordinary query whose rows the framework then reads through `getCatalogData`.

#include "oracle/catalog/catalog_queries.h"
#include "oracle/statement/messages.h"
#include "oracle/statement/statement.h"

#include <algorithm>

namespace vantorel {
namespace {

// Answers catalog calls by running dictionary queries on the statement itself. A hook takes the
// call's arguments, lets viewsFor settle the views and the link, has a query builder make text and
// column list, and passes both to runCatalogQuery, which describes the result, sets the text and
// executes. viewsFor must run before the builder, since the text depends on what it finds. The
// answer of the local DBA probe is kept on the connection and serves its later calls.
// querySpecialColumns differs: it sends a probe at most and describes one column.
constexpr std::uint32_t catalogRowsPerFetch = 128;
constexpr std::uint8_t databaseForm = 1;
constexpr std::uint32_t rowidColumnWidth = 30;

// userName stays unset here; the two privilege hooks fill it through loginUser.
CatalogQuerySettings settingsOf(const Or8Statement& statement) {
    const OracleOptions& options = statement.ora();
    CatalogQuerySettings settings;
    settings.serverVersion = statement.oracle().connData.serverVersion;
    settings.catalogOptions = statement.connection().options.catalog.catalogOptions != 0;
    settings.columnsAsChar = options.columnsAsChar;
    // When set, columnsQuery declares the default-value column 4004 bytes wide instead of 4000.
    settings.longsWithLength = options.usesExecuteMode2();
    settings.foreignKeysHint = options.foreignKeysHint;
    settings.includesSynonyms = options.catalogIncludesSynonyms;
    settings.ignoreDbaPrivileges = options.ignoreDbaPrivileges;
    settings.useCurrentSchema = options.useCurrentSchema;
    settings.displayOverloaded = options.displayOverloadedProcedures != 0;
    return settings;
}

/// The views of a call through the catalog's link, after the probe of its DBA views.
Status viewsFor(Or8Statement& statement, const CatalogArgument& catalog, DictionaryViews& views) {
    // The link has to be known first, because the DBA probe below is sent through it.
    RETURN_IF_FAILED(linkSuffixOf(catalog, views.link));
    views.escapeClause = !statement.ora().ignoreCatalogEscapes;
    // The recycle bin came with Oracle 10g, so the flag stays false for older servers: 100999 is
    // still too low, 101000 passes.
    views.hideRecycleBin = statement.oracle().connData.serverVersion > 100999 && !statement.ora().reportRecycleBin;
    views.dba = statement.probeDbaViews(views.link);
    return Status::Ok;
}

/// Describes a text on a cursor of its own, which is freed again.
Status describeOnNewCursor(Or8Statement& statement, std::u16string_view text) {
    // A separate cursor leaves the statement's own ttcCursor as it was.
    std::unique_ptr<TTCStmt> cursor;
    RETURN_IF_FAILED(statement.newTtcCursor(cursor));
    Status outcome = Status::Ok;
    for (;;) {
        const std::int32_t set = statement.checkTtcResult(cursor->setSqlText(text, false));
        // WouldBlock means that the call is not through yet, so it is repeated with the same text;
        // other nonzero results fail.
        if (set == statusValue(TTCStatus::WouldBlock)) {
            continue;
        }
        outcome = set == 0 ? Status::Ok : Status::Failed;
        break;
    }
    // The text is described but not executed: callers only want to know whether the server accepts
    // it.
    while (succeeded(outcome)) {
        const std::int32_t count = cursor->getColumnCount(DescribeMode::ServerOnly);
        // This test must precede the one for negative counts, or a call that is to be repeated
        // would be reported as an error.
        if (count == -3) {
            continue;
        }
        if (count < 0) {
            ignoreOutcome(statement.oracle().reportTtcErrors());
            outcome = Status::Failed;
        }
        break;
    }
    // A failure to free the cursor does not change the answer of the probe.
    ignoreOutcome(statement.freeTtcCursor(cursor));
    return outcome;
}

/// The login user, whom the privilege queries name.
Status loginUser(const Or8Statement& statement, std::u16string& user) {
    ZoMemoryBuffer name;
    RETURN_IF_FAILED(statement.connection().getUserName(name));
    user = name.text();
    return Status::Ok;
}

/// Wipes a text that names the user once it has gone to the server.
template <typename Text>
void wipe(Text& text) {
    // clear() alone only resets the length and can leave the characters in the storage, so they
    // are overwritten first.
    std::fill(text.begin(), text.end(), typename Text::value_type{});
    text.clear();
}

/// The cursor's copies of the text too; the rows that follow need none.
void wipeTexts(Or8Statement& statement, DictionaryQuery& query) {
    wipe(query.text);
    wipe(statement.serverSqlText);
    // The statement may be without a cursor here, as after a run that failed early.
    if (TTCStmt* cursor = statement.ttcCursor.get()) {
        wipe(cursor->serverSqlText);
        wipe(cursor->sqlText);
        // The flags go with the texts; left set, they would announce texts that are now empty.
        cursor->hasServerSqlText = false;
        cursor->hasSqlText = false;
    }
}

} // namespace

// Tells whether the DBA views can be read by describing a query on one of them. The local answer
// is found once and kept on the connection; an answer for a link is not kept, so each call through
// a link probes again.
bool Or8Statement::probeDbaViews(std::u16string_view linkSuffix) {
    Or8Connection& session = oracle();
    const bool local = linkSuffix.empty();
    if (local && !session.dbaAccessUnchecked) {
        return session.dbaAccessAvailable;
    }
    // The mark must be set before the probe, since removeSince drops what was reported after it.
    const ErrorMark beforeProbe;
    const bool usable = succeeded(describeOnNewCursor(*this, dbaProbeText(linkSuffix)));
    if (!usable) {
        // A user without the DBA views reads the ALL views instead, and hears nothing of it.
        beforeProbe.removeSince();
    }
    if (local) {
        session.dbaAccessUnchecked = false;
        session.dbaAccessAvailable = usable;
    }
    return usable;
}

// Takes the result description from query.columns, so that list must match the select list in
// number and order. Once the cursor exists, a failed parse or execution frees it.
Status Or8Statement::runCatalogQuery(const DictionaryQuery& query) {
    const auto count = static_cast<std::uint16_t>(query.columns.size());
    forgetResultDescription();
    ird().setDescCount(count);
    const std::int32_t codePage = sessionCodePage();
    for (std::uint16_t number = 1; number <= count; ++number) {
        const DictionaryColumn& described = query.columns[number - 1];
        Or8IRDRecord& record = column(number);
        // The record may have served an earlier result, whose buffer, define entry, LOB and LONG
        // source must not carry over.
        record.detachFromBuffer();
        record.defineEntry = nullptr;
        record.lob.reset();
        record.longSource.reset();
        record.typeNameLength = 0;
        record.oracleType = described.type;
        record.valueSize = described.length;
        record.setType(described.sqlType);
        // The Oracle type decides, not the SQL type: a name column gets lengths of 30 and a
        // character set, while the precision column of SQLColumns, an Integer declared as
        // SQL_VARCHAR, gets zeros.
        const bool text = described.type != OracleType::Integer;
        record.length = text ? described.length : 0;
        record.octetLength = text ? described.length : 0;
        record.charsetId = text ? static_cast<std::uint16_t>(oracle().connData.serverCharsetId) : 0;
        record.charsetForm = text ? databaseForm : 0;
        record.codePage = text ? codePage : 0;
    }
    result.columnCount = count;
    result.described = true;
    resultColumnCount = count;
    rows.rowsPerFetch = catalogRowsPerFetch;
    // These are set outright, so that nothing from an earlier query changes how the catalog rows
    // are fetched.
    rows.hasLongColumn = false;
    rows.hasUnfetchableColumn = false;
    rows.freeTempLobsOnFetch = false;
    cursorModel = OracleCursorModel::ForwardOnly;
    noMoreResults = false;

    // The translation works in place, so it gets the statement's copy and the const query stays
    // unchanged.
    serverSqlText = query.text;
    RETURN_IF_FAILED(connection().translateToDataSource(
        SQL_C_WCHAR, writableBytesOf(serverSqlText.data(), serverSqlText.size() * sizeof(char16_t))));
    if (!ttcCursor) {
        RETURN_IF_FAILED(newTtcCursor(ttcCursor));
    }
    for (;;) {
        const std::int32_t set = checkTtcResult(ttcCursor->setSqlText(serverSqlText, false));
        if (set == statusValue(TTCStatus::WouldBlock)) {
            continue;
        }
        if (set != 0) {
            ignoreOutcome(freeTtcCursor(ttcCursor));
            return Status::Failed;
        }
        break;
    }
    // Bind entries of an earlier text must not go along with this one.
    binder.forgetEntries();
    kind = OracleStatementKind::Select;
    prepared.type = StatementType::Select;
    if (failed(executeStatement())) {
        ignoreOutcome(freeTtcCursor(ttcCursor));
        return Status::Failed;
    }
    return Status::Ok;
}

Status Or8Statement::queryTables(BaseInStringW /*types*/) {
    // Not const, because tablesQuery adds to the type flags in it.
    BaseCatalogInfoW& info = catalogInfoOf(*this);
    DictionaryViews views;
    RETURN_IF_FAILED(viewsFor(*this, info.catalogName, views));
    const DictionaryQuery query = tablesQuery(info, views, settingsOf(*this));
    // An empty column list is how tablesQuery says that there is nothing to send.
    if (query.columns.empty()) {
        // The framework lists the table types itself.
        return Status::Ok;
    }
    return runCatalogQuery(query);
}

Status Or8Statement::queryColumns() {
    const BaseCatalogInfoW& info = catalogInfoOf(*this);
    DictionaryViews views;
    RETURN_IF_FAILED(viewsFor(*this, info.catalogName, views));
    return runCatalogQuery(columnsQuery(info, views, settingsOf(*this)));
}

// notHandled turns false only when the ROWID probe succeeds; the one-column description is laid
// out in either case.
Status Or8Statement::querySpecialColumns(bool& notHandled) {
    const BaseCatalogInfoW& info = catalogInfoOf(*this);
    notHandled = true;
    // SQL_SCOPE_CURROW and SQL_SCOPE_TRANSACTION lie below SQL_SCOPE_SESSION and pass; a
    // session-wide identifier is not offered.
    if (info.identifierType == SQL_BEST_ROWID && info.scope < SQL_SCOPE_SESSION) {
        // A table without ROWIDs (a view of a join, say) is left to the framework's generic method.
        const ErrorMark beforeProbe;
        if (succeeded(describeOnNewCursor(*this, rowidProbeText(info)))) {
            notHandled = false;
        } else {
            beforeProbe.removeSince();
        }
    }
    forgetResultDescription();
    ird().setDescCount(1);
    Or8IRDRecord& record = column(1);
    record.oracleType = OracleType::Varchar2;
    record.valueSize = rowidColumnWidth;
    record.setType(SQL_VARCHAR);
    record.length = record.octetLength = rowidColumnWidth;
    record.codePage = sessionCodePage();
    resultColumnCount = 1;
    result.columnCount = 1;
    result.described = true;
    // fetchRowWithoutServer reads this flag as its end mark: false gives one row on the first
    // fetch and the end on the second.
    noMoreResults = false;
    return Status::Ok;
}

Status Or8Statement::queryPrimaryKeys() {
    const BaseCatalogInfoW& info = catalogInfoOf(*this);
    DictionaryViews views;
    RETURN_IF_FAILED(viewsFor(*this, info.catalogName, views));
    return runCatalogQuery(primaryKeysQuery(info, views));
}

Status Or8Statement::queryForeignKeys() {
    const BaseCatalogInfoW& info = catalogInfoOf(*this);
    CatalogArgument catalog;
    // The call can name two catalogs; this reduces them to the one whose views are probed and
    // read.
    RETURN_IF_FAILED(foreignKeysCatalog(info, catalog));
    DictionaryViews views;
    RETURN_IF_FAILED(viewsFor(*this, catalog, views));
    return runCatalogQuery(foreignKeysQuery(info, views, settingsOf(*this)));
}

Status Or8Statement::queryStatistics(bool internalCall) {
    const BaseCatalogInfoW& info = catalogInfoOf(*this);
    DictionaryViews views;
    RETURN_IF_FAILED(viewsFor(*this, info.catalogName, views));
    return runCatalogQuery(statisticsQuery(info, views, settingsOf(*this), internalCall));
}

Status Or8Statement::queryColumnPrivileges() {
    const BaseCatalogInfoW& info = catalogInfoOf(*this);
    DictionaryViews views;
    RETURN_IF_FAILED(viewsFor(*this, info.catalogName, views));
    CatalogQuerySettings settings = settingsOf(*this);
    RETURN_IF_FAILED(loginUser(*this, settings.userName));
    DictionaryQuery query = columnPrivilegesQuery(info, views, settings);
    // The builder has put the name into the text by now, so this copy is no longer needed.
    wipe(settings.userName);
    // The outcome is held back instead of returned at once, so that the texts are wiped after a
    // failure too. They cannot go earlier, since the run needs them.
    const Status outcome = runCatalogQuery(query);
    wipeTexts(*this, query);
    return outcome;
}

Status Or8Statement::queryTablePrivileges() {
    const BaseCatalogInfoW& info = catalogInfoOf(*this);
    DictionaryViews views;
    RETURN_IF_FAILED(viewsFor(*this, info.catalogName, views));
    CatalogQuerySettings settings = settingsOf(*this);
    RETURN_IF_FAILED(loginUser(*this, settings.userName));
    DictionaryQuery query = tablePrivilegesQuery(info, views, settings);
    wipe(settings.userName);
    const Status outcome = runCatalogQuery(query);
    wipeTexts(*this, query);
    return outcome;
}

Status Or8Statement::queryProcedures() {
    const BaseCatalogInfoW& info = catalogInfoOf(*this);
    DictionaryViews views;
    RETURN_IF_FAILED(viewsFor(*this, info.catalogName, views));
    return runCatalogQuery(proceduresQuery(info, views, settingsOf(*this)));
}

Status Or8Statement::queryProcedureColumns() {
    const BaseCatalogInfoW& info = catalogInfoOf(*this);
    DictionaryViews views;
    RETURN_IF_FAILED(viewsFor(*this, info.catalogName, views));
    // keepsCatalogRow counts on from this value, so a new result must not start where an earlier
    // one ended.
    procColumnOrdinal = 0;
    return runCatalogQuery(procedureColumnsQuery(info, views, settingsOf(*this)));
}

} // namespace vantorel
