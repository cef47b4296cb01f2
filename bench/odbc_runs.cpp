/*
 * Runs a benchmark's queries through the ODBC driver manager and reports how many rows came back,
 * a digest of their values and the allocations made while fetching. A connection owns the
 * environment and connection handles; each run here opens its own statement on it, executes, reads
 * and closes, so runs share no statement state. Rows pass through a caller's RowBuffers, either
 * bound as whole rowsets or filled a value at a time, and the running totals are handed to the
 * instruction counter to open and close its window. Failures aren't returned: a failed call ends
 * the process.
 */
#include "bench/odbc_runs.h"

#include "bench/allocation_counter.h"
#include "bench/bench_table.h"
#include "bench/instruction_counts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vantorel::bench {

namespace {

constexpr std::size_t piece = 1024 * 1024;

// ODBC declares its input text as non-const, hence the cast. The pointer is into the string
// itself, so the string must outlive the call, and the callers pass SQL_NTS because c_str() ends
// in a null.
SQLCHAR* sqlText(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

// Binds by column, ODBC's default: each target is an array with one slot a row, and the width is
// also the distance in bytes from one row's slot to the next. It must therefore match the element
// size of the RowBuffers array, which for wide text means bytes, not characters.
void bindRowset(SQLHSTMT statement, RowBuffers& buffers) {
    struct Binding {
        SQLSMALLINT type;
        SQLPOINTER target;
        SQLLEN width;
    };
    const Binding bindings[RowBuffers::columns] = {
        {SQL_C_SLONG, buffers.integer, sizeof(SQLINTEGER)},
        {SQL_C_SBIGINT, buffers.bigInteger, sizeof(SQLBIGINT)},
        {SQL_C_DOUBLE, buffers.real, sizeof(double)},
        {SQL_C_CHAR, buffers.decimal, RowBuffers::decimalText},
        {SQL_C_TYPE_TIMESTAMP, buffers.timestamp, sizeof(SQL_TIMESTAMP_STRUCT)},
        {SQL_C_CHAR, buffers.narrow, RowBuffers::characters},
        {SQL_C_WCHAR, buffers.wide, RowBuffers::characters * sizeof(SQLWCHAR)},
    };
    // The table counts from 0 and ODBC from 1, so bindings[0] becomes column 1. The query has to
    // select its columns in the table's order.
    for (SQLUSMALLINT column = 0; column < RowBuffers::columns; ++column) {
        const Binding& binding = bindings[column];
        check(SQLBindCol(statement, column + 1, binding.type, binding.target, binding.width, buffers.indicator[column]),
              SQL_HANDLE_STMT, statement, "SQLBindCol");
    }
}

} // namespace

// SQL_SUCCESS_WITH_INFO passes as success. SQL_NO_DATA does not, so a loop that expects the end of
// its rows must test for it before calling this.
void check(SQLRETURN result, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(result)) {
        return;
    }
    std::fprintf(stderr, "bench: %s failed (%d)\n", what, result);
    SQLCHAR state[6];
    SQLCHAR text[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Diagnostic records are numbered from 1, and the first number without a record ends the loop.
    // A message longer than the buffer is cut but still printed, as that call succeeds with info.
    for (SQLSMALLINT record = 1;
         SQL_SUCCEEDED(SQLGetDiagRec(type, handle, record, state, &native, text, sizeof text, &length)); ++record) {
        std::fprintf(stderr, "  %s %d %s\n", state, static_cast<int>(native), text);
    }
    // std::exit doesn't unwind the stack, so the OdbcStatement and OdbcConnection objects of the
    // callers are not destroyed.
    std::exit(2);
}

OdbcConnection::OdbcConnection(const std::string& connectionString) {
    check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_), SQL_HANDLE_ENV, environment_,
          "SQLAllocHandle");
    // The version has to be set before a connection handle is allocated from the environment; the
    // driver manager refuses the allocation otherwise.
    check(SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, environment_, "SQLSetEnvAttr");
    check(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_), SQL_HANDLE_ENV, environment_, "SQLAllocHandle");
    check(SQLDriverConnect(connection_, nullptr, sqlText(connectionString), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, connection_, "SQLDriverConnect");
}

// The order is ODBC's: a connection must be disconnected before it is freed, and the environment
// can only go after its connections. Disconnecting also frees the connection's statements, so no
// OdbcStatement may outlive this object.
OdbcConnection::~OdbcConnection() {
    SQLDisconnect(connection_);
    SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    SQLFreeHandle(SQL_HANDLE_ENV, environment_);
}

OdbcStatement::OdbcStatement(const OdbcConnection& connection) {
    check(SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &statement_), SQL_HANDLE_DBC, connection.handle(),
          "SQLAllocHandle");
}

OdbcStatement::~OdbcStatement() {
    SQLFreeHandle(SQL_HANDLE_STMT, statement_);
}

FetchResult fetchRowsets(const OdbcConnection& connection, const std::string& query, RowBuffers& buffers) {
    const OdbcStatement statement(connection);
    const SQLHSTMT handle = statement.handle();
    SQLULEN fetched = 0;
    check(SQLSetStmtAttr(handle, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(RowBuffers::rows), 0),
          SQL_HANDLE_STMT, handle, "SQLSetStmtAttr");
    // The last rowset may be partly filled; `fetched` then says how many slots are new, and the
    // rest still hold older rows.
    check(SQLSetStmtAttr(handle, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_HANDLE_STMT, handle, "SQLSetStmtAttr");
    bindRowset(handle, buffers);
    check(SQLExecDirect(handle, sqlText(query), SQL_NTS), SQL_HANDLE_STMT, handle, "SQLExecDirect");
    FetchResult result;
    const std::uint64_t before = allocationsSoFar();
    for (;;) {
        const SQLRETURN status = SQLFetch(handle);
        if (status == SQL_NO_DATA) {
            break;
        }
        check(status, SQL_HANDLE_STMT, handle, "SQLFetch");
        for (std::size_t row = 0; row < fetched; ++row) {
            // Digests are added up, wrapping on overflow, so the total doesn't depend on how the
            // rows were split into rowsets.
            result.digest += rowDigest(buffers, row);
        }
        result.rows += fetched;
        // The window is matched by equality: the running total must land on exactly 100000 to open
        // it and on 200000 to close it.
        atRowCount(result.rows);
    }
    result.allocations = allocationsSoFar() - before;
    check(SQLCloseCursor(handle), SQL_HANDLE_STMT, handle, "SQLCloseCursor");
    return result;
}

// Connections and buffers are complete before the threads start, and each thread uses only the
// entries at its own index. The parameter `check` hides the function of that name here; it is
// called from the threads, so it must bear being called concurrently.
ThreadsRun rowsetsOnThreads(const std::string& connectionString, const std::string& query, std::size_t count,
                            const std::function<void(const FetchResult&)>& check,
                            const std::function<ThreadUse()>& server) {
    std::vector<std::unique_ptr<OdbcConnection>> connections;
    std::vector<std::unique_ptr<RowBuffers>> bufferSets;
    for (std::size_t thread = 0; thread < count; ++thread) {
        connections.push_back(std::make_unique<OdbcConnection>(connectionString));
        bufferSets.push_back(std::make_unique<RowBuffers>());
    }
    return runOnThreads(
        count, [&](std::size_t thread) { check(fetchRowsets(*connections[thread], query, *bufferSets[thread])); },
        server);
}

namespace {

// The digest is chosen at compile time, so that the measured loop is the one that takes rowDigest and nothing else.
template <ValuesDigest digest, bool cutFraction>
FetchResult fetchEachValue(const OdbcConnection& connection, const std::string& query, RowBuffers& buffers,
                           std::uint32_t fractionStep) {
    const OdbcStatement statement(connection);
    const SQLHSTMT handle = statement.handle();
    check(SQLExecDirect(handle, sqlText(query), SQL_NTS), SQL_HANDLE_STMT, handle, "SQLExecDirect");
    FetchResult result;
    const std::uint64_t before = allocationsSoFar();
    for (;;) {
        const SQLRETURN status = SQLFetch(handle);
        if (status == SQL_NO_DATA) {
            break;
        }
        check(status, SQL_HANDLE_STMT, handle, "SQLFetch");
        SQLLEN* indicator = nullptr;
        // Without a rowset size set, SQLFetch moves one row at a time, so slot 0 is reused for
        // each. The calls below go up in column order, which ODBC drivers may insist on for
        // SQLGetData.
        const auto get = [&](SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN width) {
            indicator = &buffers.indicator[column - 1][0];
            check(SQLGetData(handle, column, type, target, width, indicator), SQL_HANDLE_STMT, handle, "SQLGetData");
        };
        get(1, SQL_C_SLONG, &buffers.integer[0], sizeof(SQLINTEGER));
        get(2, SQL_C_SBIGINT, &buffers.bigInteger[0], sizeof(SQLBIGINT));
        get(3, SQL_C_DOUBLE, &buffers.real[0], sizeof(double));
        get(4, SQL_C_CHAR, buffers.decimal[0], RowBuffers::decimalText);
        get(5, SQL_C_TYPE_TIMESTAMP, &buffers.timestamp[0], sizeof(SQL_TIMESTAMP_STRUCT));
        get(6, SQL_C_CHAR, buffers.narrow[0], RowBuffers::characters);
        get(7, SQL_C_WCHAR, buffers.wide[0], RowBuffers::characters * sizeof(SQLWCHAR));
        // everyValue takes the row's number counted from 1, so the count goes up first: the first
        // row is passed as 1. rowDigest takes no such number.
        if constexpr (digest == ValuesDigest::everyValue) {
            ++result.rows;
            result.digest +=
                cutFraction ? everyValue(buffers, 0, result.rows, fractionStep) : everyValue(buffers, 0, result.rows);
        } else {
            result.digest += cutFraction ? rowDigest(buffers, 0, fractionStep) : rowDigest(buffers, 0);
            ++result.rows;
        }
        atRowCount(result.rows);
    }
    result.allocations = allocationsSoFar() - before;
    check(SQLCloseCursor(handle), SQL_HANDLE_STMT, handle, "SQLCloseCursor");
    return result;
}

} // namespace

// Turns the two runtime choices into one of four instantiations. A step of 1 nanosecond cuts
// nothing, so it takes the versions that call the digest without a step; everyValue with a step of
// 1000000 runs <everyValue, true>.
FetchResult fetchByValue(const OdbcConnection& connection, const std::string& query, RowBuffers& buffers,
                         ValuesDigest digest, std::uint32_t fractionStep) {
    if (fractionStep != 1) {
        return digest == ValuesDigest::everyValue
                   ? fetchEachValue<ValuesDigest::everyValue, true>(connection, query, buffers, fractionStep)
                   : fetchEachValue<ValuesDigest::sampled, true>(connection, query, buffers, fractionStep);
    }
    return digest == ValuesDigest::everyValue
               ? fetchEachValue<ValuesDigest::everyValue, false>(connection, query, buffers, 1)
               : fetchEachValue<ValuesDigest::sampled, false>(connection, query, buffers, 1);
}

void runPrepared(const OdbcConnection& connection, const std::string& query, std::size_t times,
                 const std::function<void(std::size_t)>& beforeTime) {
    const OdbcStatement statement(connection);
    const SQLHSTMT handle = statement.handle();
    SQLINTEGER key = 42;
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    check(SQLPrepare(handle, sqlText(query), SQL_NTS), SQL_HANDLE_STMT, handle, "SQLPrepare");
    // The driver keeps the addresses of `key` and `value`, reading one at each execution and
    // writing the other at each fetch, so binding once serves all rounds.
    check(SQLBindParameter(handle, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
          SQL_HANDLE_STMT, handle, "SQLBindParameter");
    check(SQLBindCol(handle, 1, SQL_C_SLONG, &value, 0, &indicator), SQL_HANDLE_STMT, handle, "SQLBindCol");
    for (std::size_t round = 0; round < times; ++round) {
        // Called ahead of the hook, so the hook's work counts for rounds 200 to 1199. The window
        // closes at round 1200, which a counted pass reaches only if `times` is at least 1201.
        atRoundCount(round);
        if (beforeTime) {
            beforeTime(round);
        }
        check(SQLExecute(handle), SQL_HANDLE_STMT, handle, "SQLExecute");
        check(SQLFetch(handle), SQL_HANDLE_STMT, handle, "SQLFetch");
        // The prepared statement can't be executed again while its cursor is open.
        check(SQLCloseCursor(handle), SQL_HANDLE_STMT, handle, "SQLCloseCursor");
    }
    // With `times` 3 the hook sees 0, 1, 2 and finally 3.
    if (beforeTime) {
        beforeTime(times);
    }
    // Compares the last round's value only. `value` starts at 0, so `times` 0 ends the program
    // here too.
    if (value != key) {
        std::fprintf(stderr, "bench: the prepared query gave %d for %d\n", static_cast<int>(value),
                     static_cast<int>(key));
        std::exit(2);
    }
}

void sendLongValue(const OdbcConnection& connection, const std::string& statementText, std::size_t bytes) {
    const OdbcStatement statement(connection);
    const SQLHSTMT handle = statement.handle();
    // Encodes the length as a negative indicator, -bytes - 100: 1048576 becomes -1048676. This
    // makes SQLExecDirect stop and ask for the data.
    SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(bytes));
    check(SQLBindParameter(handle, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, bytes, 0,
                           reinterpret_cast<SQLPOINTER>(1), 0, &atExecution),
          SQL_HANDLE_STMT, handle, "SQLBindParameter");
    SQLRETURN status = SQLExecDirect(handle, sqlText(statementText), SQL_NTS);
    if (status != SQL_NEED_DATA) {
        // Plain success would mean the statement ran without asking for its value, so it is turned
        // into an error for check to end on.
        check(status == SQL_SUCCESS ? SQL_ERROR : status, SQL_HANDLE_STMT, handle, "SQLExecDirect (wanting data)");
    }
    SQLPOINTER token = nullptr;
    // The first call names the parameter that wants data. With a single parameter the token needs
    // no look; the call after the pieces is what completes the execution.
    status = SQLParamData(handle, &token);
    if (status != SQL_NEED_DATA) {
        check(SQL_ERROR, SQL_HANDLE_STMT, handle, "SQLParamData");
    }
    std::vector<unsigned char> data(piece);
    for (std::size_t at = 0; at < data.size(); ++at) {
        data[at] = static_cast<unsigned char>(at % 251);
    }
    // The same buffer is sent each time, the last piece shortened: 2500000 bytes go as 1048576,
    // 1048576 and 402848.
    for (std::size_t sent = 0; sent < bytes; sent += piece) {
        check(SQLPutData(handle, data.data(), static_cast<SQLLEN>(std::min(piece, bytes - sent))), SQL_HANDLE_STMT,
              handle, "SQLPutData");
    }
    check(SQLParamData(handle, &token), SQL_HANDLE_STMT, handle, "SQLParamData");
    while (SQL_SUCCEEDED(SQLMoreResults(handle))) {
    }
}

std::size_t receiveLongValue(const OdbcConnection& connection, const std::string& query) {
    const OdbcStatement statement(connection);
    const SQLHSTMT handle = statement.handle();
    check(SQLExecDirect(handle, sqlText(query), SQL_NTS), SQL_HANDLE_STMT, handle, "SQLExecDirect");
    check(SQLFetch(handle), SQL_HANDLE_STMT, handle, "SQLFetch");
    std::vector<unsigned char> data(piece);
    std::size_t total = 0;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN status =
            SQLGetData(handle, 1, SQL_C_BINARY, data.data(), static_cast<SQLLEN>(data.size()), &indicator);
        if (status == SQL_NO_DATA) {
            break;
        }
        check(status, SQL_HANDLE_STMT, handle, "SQLGetData");
        // The indicator gives what was left before this call, not what was delivered. For 2500000
        // bytes it reads 2500000, 1451424 and 402848, so the first two calls add a full buffer and
        // the third adds 402848.
        total += indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > data.size()
                     ? data.size()
                     : static_cast<std::size_t>(indicator);
        // A cut piece returns SQL_SUCCESS_WITH_INFO, so plain success marks the last one.
        if (status == SQL_SUCCESS) {
            break;
        }
    }
    check(SQLCloseCursor(handle), SQL_HANDLE_STMT, handle, "SQLCloseCursor");
    return total;
}

} // namespace vantorel::bench
