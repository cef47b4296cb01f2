#include "framework/api/export.h"
#include "framework/api/reissue.h"
#include "framework/failover/statement_replay.h"
#include "framework/statement/statement.h"

using namespace vantorel;

namespace {

template <auto function, typename... Arguments>
SQLRETURN forward(SQLHSTMT handle, const Arguments&... arguments) {
    return reissueOnRequest([&] { return (static_cast<BaseStatement*>(handle)->*function)(arguments...); });
}

/// For the functions that issue a call once more themselves: then the exported function only passes it on.
template <auto function, typename... Arguments>
SQLRETURN pass(SQLHSTMT handle, const Arguments&... arguments) {
    return (static_cast<BaseStatement*>(handle)->*function)(arguments...);
}

template <auto function, typename... Arguments>
SQLRETURN forwardWithFailover(SQLHSTMT handle, const Arguments&... arguments) {
    auto& statement = *static_cast<BaseStatement*>(handle);
    return reissueAfterFailover(
        statement.connection(), statement.errors(), [&] { return (statement.*function)(arguments...); },
        [&statement] {
            StatementReplay* replay = StatementReplay::existing(statement);
            return replay != nullptr && std::exchange(replay->lostCallIsRepeatable, false);
        });
}

} // namespace

VANTOREL_EXPORT SQLRETURN SQLBindCol(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                                     SQLLEN bufferLength, SQLLEN* indicator) {
    return forward<&BaseStatement::sqlBindCol>(handle, column, cType, value, bufferLength, indicator);
}

VANTOREL_EXPORT SQLRETURN SQLBindParameter(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT direction,
                                           SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits,
                                           SQLPOINTER value, SQLLEN bufferLength, SQLLEN* indicator) {
    return forward<&BaseStatement::sqlBindParameter>(handle, number, direction, cType, sqlType, size, digits, value,
                                                     bufferLength, indicator);
}

VANTOREL_EXPORT SQLRETURN SQLBulkOperations(SQLHSTMT handle, SQLSMALLINT operation) {
    return forward<&BaseStatement::sqlBulkOperations>(handle, operation);
}

VANTOREL_EXPORT SQLRETURN SQLCancel(SQLHSTMT handle) {
    return forward<&BaseStatement::sqlCancel>(handle);
}

VANTOREL_EXPORT SQLRETURN SQLCloseCursor(SQLHSTMT handle) {
    return forward<&BaseStatement::sqlCloseCursor>(handle);
}

VANTOREL_EXPORT SQLRETURN SQLColAttributeW(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                                           SQLSMALLINT bufferLength, SQLSMALLINT* textLength, SQLLEN* number) {
    return forward<&BaseStatement::sqlColAttribute>(handle, column, field, text, bufferLength, textLength, number);
}

VANTOREL_EXPORT SQLRETURN SQLDescribeColW(SQLHSTMT handle, SQLUSMALLINT column, SQLWCHAR* name,
                                          SQLSMALLINT bufferLength, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                          SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    return forwardWithFailover<&BaseStatement::sqlDescribeCol>(handle, column, name, bufferLength, nameLength, type,
                                                               size, digits, nullable);
}

VANTOREL_EXPORT SQLRETURN SQLDescribeParam(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size,
                                           SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    return forwardWithFailover<&BaseStatement::sqlDescribeParam>(handle, number, type, size, digits, nullable);
}

VANTOREL_EXPORT SQLRETURN SQLExecDirectW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
    return forwardWithFailover<&BaseStatement::sqlExecDirect>(handle, text, length);
}

VANTOREL_EXPORT SQLRETURN SQLExecute(SQLHSTMT handle) {
    return forwardWithFailover<&BaseStatement::sqlExecute>(handle);
}

VANTOREL_EXPORT SQLRETURN SQLExtendedFetch(SQLHSTMT handle, SQLUSMALLINT orientation, SQLLEN offset,
                                           SQLULEN* rowsFetched, SQLUSMALLINT* statuses) {
    return forward<&BaseStatement::sqlExtendedFetch>(handle, orientation, offset, rowsFetched, statuses);
}

VANTOREL_EXPORT SQLRETURN SQLFetch(SQLHSTMT handle) {
    return pass<&BaseStatement::sqlFetch>(handle);
}

VANTOREL_EXPORT SQLRETURN SQLFetchScroll(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN offset) {
    return forward<&BaseStatement::sqlFetchScroll>(handle, orientation, offset);
}

VANTOREL_EXPORT SQLRETURN SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
    return forward<&BaseStatement::sqlFreeStmt>(handle, option);
}

VANTOREL_EXPORT SQLRETURN SQLGetCursorNameW(SQLHSTMT handle, SQLWCHAR* name, SQLSMALLINT bufferLength,
                                            SQLSMALLINT* length) {
    return forward<&BaseStatement::sqlGetCursorName>(handle, name, bufferLength, length);
}

VANTOREL_EXPORT SQLRETURN SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                                     SQLLEN bufferLength, SQLLEN* indicator) {
    return pass<&BaseStatement::sqlGetData>(handle, column, cType, value, bufferLength, indicator);
}

VANTOREL_EXPORT SQLRETURN SQLGetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value,
                                          SQLINTEGER bufferLength, SQLINTEGER* length) {
    return forwardWithFailover<&BaseStatement::sqlGetStmtAttr>(handle, attribute, value, bufferLength, length);
}

VANTOREL_EXPORT SQLRETURN SQLGetTypeInfoW(SQLHSTMT handle, SQLSMALLINT type) {
    return forwardWithFailover<&BaseStatement::sqlGetTypeInfo>(handle, type);
}

VANTOREL_EXPORT SQLRETURN SQLMoreResults(SQLHSTMT handle) {
    return forward<&BaseStatement::sqlMoreResults>(handle);
}

VANTOREL_EXPORT SQLRETURN SQLNumParams(SQLHSTMT handle, SQLSMALLINT* count) {
    return forwardWithFailover<&BaseStatement::sqlNumParams>(handle, count);
}

VANTOREL_EXPORT SQLRETURN SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count) {
    return forwardWithFailover<&BaseStatement::sqlNumResultCols>(handle, count);
}

VANTOREL_EXPORT SQLRETURN SQLParamData(SQLHSTMT handle, SQLPOINTER* token) {
    return forward<&BaseStatement::sqlParamData>(handle, token);
}

VANTOREL_EXPORT SQLRETURN SQLPrepareW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
    return forwardWithFailover<&BaseStatement::sqlPrepare>(handle, text, length);
}

VANTOREL_EXPORT SQLRETURN SQLPutData(SQLHSTMT handle, SQLPOINTER data, SQLLEN length) {
    return forward<&BaseStatement::sqlPutData>(handle, data, length);
}

VANTOREL_EXPORT SQLRETURN SQLRowCount(SQLHSTMT handle, SQLLEN* count) {
    return forward<&BaseStatement::sqlRowCount>(handle, count);
}

VANTOREL_EXPORT SQLRETURN SQLSetCursorNameW(SQLHSTMT handle, SQLWCHAR* name, SQLSMALLINT length) {
    return forward<&BaseStatement::sqlSetCursorName>(handle, name, length);
}

VANTOREL_EXPORT SQLRETURN SQLSetPos(SQLHSTMT handle, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
    return forward<&BaseStatement::sqlSetPos>(handle, row, operation, lock);
}

VANTOREL_EXPORT SQLRETURN SQLSetScrollOptions(SQLHSTMT handle, SQLUSMALLINT concurrency, SQLLEN keyset,
                                              SQLUSMALLINT rowsetSize) {
    return forward<&BaseStatement::sqlSetScrollOptions>(handle, concurrency, keyset, rowsetSize);
}

VANTOREL_EXPORT SQLRETURN SQLSetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return forward<&BaseStatement::sqlSetStmtAttr>(handle, attribute, value, length);
}

VANTOREL_EXPORT SQLRETURN SQLColumnPrivilegesW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                               SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                               SQLSMALLINT tableLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
    return forwardWithFailover<&BaseStatement::sqlColumnPrivileges>(
        handle, BaseInStringW(catalog, catalogLength), BaseInStringW(schema, schemaLength),
        BaseInStringW(table, tableLength), BaseInStringW(column, columnLength));
}

VANTOREL_EXPORT SQLRETURN SQLColumnsW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                      SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                                      SQLWCHAR* column, SQLSMALLINT columnLength) {
    return forwardWithFailover<&BaseStatement::sqlColumns>(
        handle, BaseInStringW(catalog, catalogLength), BaseInStringW(schema, schemaLength),
        BaseInStringW(table, tableLength), BaseInStringW(column, columnLength));
}

VANTOREL_EXPORT SQLRETURN SQLForeignKeysW(SQLHSTMT handle, SQLWCHAR* primaryCatalog, SQLSMALLINT primaryCatalogLength,
                                          SQLWCHAR* primarySchema, SQLSMALLINT primarySchemaLength,
                                          SQLWCHAR* primaryTable, SQLSMALLINT primaryTableLength,
                                          SQLWCHAR* foreignCatalog, SQLSMALLINT foreignCatalogLength,
                                          SQLWCHAR* foreignSchema, SQLSMALLINT foreignSchemaLength,
                                          SQLWCHAR* foreignTable, SQLSMALLINT foreignTableLength) {
    return forwardWithFailover<&BaseStatement::sqlForeignKeys>(
        handle, BaseInStringW(primaryCatalog, primaryCatalogLength), BaseInStringW(primarySchema, primarySchemaLength),
        BaseInStringW(primaryTable, primaryTableLength), BaseInStringW(foreignCatalog, foreignCatalogLength),
        BaseInStringW(foreignSchema, foreignSchemaLength), BaseInStringW(foreignTable, foreignTableLength));
}

VANTOREL_EXPORT SQLRETURN SQLPrimaryKeysW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                          SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                          SQLSMALLINT tableLength) {
    return forwardWithFailover<&BaseStatement::sqlPrimaryKeys>(handle, BaseInStringW(catalog, catalogLength),
                                                               BaseInStringW(schema, schemaLength),
                                                               BaseInStringW(table, tableLength));
}

VANTOREL_EXPORT SQLRETURN SQLProcedureColumnsW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                               SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* procedure,
                                               SQLSMALLINT procedureLength, SQLWCHAR* column,
                                               SQLSMALLINT columnLength) {
    return forwardWithFailover<&BaseStatement::sqlProcedureColumns>(
        handle, BaseInStringW(catalog, catalogLength), BaseInStringW(schema, schemaLength),
        BaseInStringW(procedure, procedureLength), BaseInStringW(column, columnLength));
}

VANTOREL_EXPORT SQLRETURN SQLProceduresW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                         SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* procedure,
                                         SQLSMALLINT procedureLength) {
    return forwardWithFailover<&BaseStatement::sqlProcedures>(handle, BaseInStringW(catalog, catalogLength),
                                                              BaseInStringW(schema, schemaLength),
                                                              BaseInStringW(procedure, procedureLength));
}

VANTOREL_EXPORT SQLRETURN SQLSpecialColumnsW(SQLHSTMT handle, SQLUSMALLINT identifierType, SQLWCHAR* catalog,
                                             SQLSMALLINT catalogLength, SQLWCHAR* schema, SQLSMALLINT schemaLength,
                                             SQLWCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT scope,
                                             SQLUSMALLINT nullable) {
    return forwardWithFailover<&BaseStatement::sqlSpecialColumns>(
        handle, identifierType, BaseInStringW(catalog, catalogLength), BaseInStringW(schema, schemaLength),
        BaseInStringW(table, tableLength), scope, nullable);
}

VANTOREL_EXPORT SQLRETURN SQLStatisticsW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                         SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                         SQLSMALLINT tableLength, SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
    return forwardWithFailover<&BaseStatement::sqlStatistics>(handle, BaseInStringW(catalog, catalogLength),
                                                              BaseInStringW(schema, schemaLength),
                                                              BaseInStringW(table, tableLength), unique, accuracy);
}

VANTOREL_EXPORT SQLRETURN SQLTablePrivilegesW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                              SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                              SQLSMALLINT tableLength) {
    return forwardWithFailover<&BaseStatement::sqlTablePrivileges>(handle, BaseInStringW(catalog, catalogLength),
                                                                   BaseInStringW(schema, schemaLength),
                                                                   BaseInStringW(table, tableLength));
}

VANTOREL_EXPORT SQLRETURN SQLTablesW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                     SQLSMALLINT schemaLength, SQLWCHAR* table, SQLSMALLINT tableLength,
                                     SQLWCHAR* types, SQLSMALLINT typesLength) {
    return forwardWithFailover<&BaseStatement::sqlTables>(
        handle, BaseInStringW(catalog, catalogLength), BaseInStringW(schema, schemaLength),
        BaseInStringW(table, tableLength), BaseInStringW(types, typesLength));
}
