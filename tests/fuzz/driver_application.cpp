/*
 * Plays an ODBC application against a driver, from allocating the environment to freeing it. The
 * runApplication overload that takes statements turns the work byte's lowest two bits into a job
 * and hands it to the other overload, which owns the handles and runs the job between connecting
 * and disconnecting. The jobs send SQL and leave the walk over results, columns and rows to
 * readResults. On the way, succeeded both tests a return code and reads the diagnostics of a
 * failure. Loops over results, rows and pieces have upper limits, so a reply without end cannot
 * hold up a run. connectOnce stands apart and runs no statement.
 */
#include "tests/fuzz/driver_application.h"

#include "tests/fuzz/fuzz_target.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::fuzz {
namespace {

// readResults indexes this by column number plus work / 4, modulo 8, so neighbouring columns are
// read as different C types and another work byte shifts the whole row.
constexpr SQLSMALLINT getDataTypes[] = {SQL_C_WCHAR,  SQL_C_CHAR,           SQL_C_BINARY,  SQL_C_SLONG,
                                        SQL_C_DOUBLE, SQL_C_TYPE_TIMESTAMP, SQL_C_NUMERIC, SQL_C_SBIGINT};
// Columns past the 24th are neither described nor fetched. The count depends on what the server
// sent, so this also bounds the buffers in fetchBound.
constexpr SQLSMALLINT maxColumns = 24;
constexpr int maxRows = 200;

/// With VANTOREL_FUZZ_VERBOSE set, the diagnostics go to the standard error too: how far a seed gets.
const bool verbose = std::getenv("VANTOREL_FUZZ_VERBOSE") != nullptr;

} // namespace

void readDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::array<SQLWCHAR, 6> state{};
    std::array<SQLWCHAR, 300> text{};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // ODBC numbers records from 1. The first call that fails, SQL_NO_DATA included, ends the
    // reading, and records past the 20th are left.
    for (SQLSMALLINT record = 1; record <= 20; ++record) {
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, record, state.data(), &native, text.data(),
                                          static_cast<SQLSMALLINT>(text.size()), &length))) {
            return;
        }
        if (verbose) {
            std::string line;
            for (const SQLWCHAR unit : std::u16string_view(reinterpret_cast<const char16_t*>(state.data()), 5)) {
                line += static_cast<char>(unit);
            }
            line += ' ';
            // SQLGetDiagRecW reports the full message length even when it cut the text, so the
            // loop stops at what fits before the terminator: a length of 400 prints 299
            // characters.
            for (SQLSMALLINT at = 0; at < std::min<SQLSMALLINT>(length, text.size() - 1); ++at) {
                line += text[at] < 0x80 ? static_cast<char>(text[at]) : '?';
            }
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
}

namespace {

void note(const char* what, long number = 0) {
    if (verbose) {
        std::fprintf(stderr, "%s %ld\n", what, number);
    }
}

// SQL_NO_DATA counts as failure here, which is what ends the fetch loops and the walk over
// results. The diagnostics are read at once because the next call on the same handle discards
// them.
bool succeeded(SQLRETURN result, SQLSMALLINT type, SQLHANDLE handle) {
    if (!SQL_SUCCEEDED(result)) {
        readDiagnostics(type, handle);
    }
    return SQL_SUCCEEDED(result);
}

/// SQLGetData in small pieces, so that long values come in several.
void getColumn(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type) {
    // Aligned for whichever C type SQLGetData stores here, such as a double, a timestamp or a
    // numeric structure.
    alignas(16) std::array<unsigned char, 64> buffer{};
    // Sizes are in bytes: with a two-byte SQLWCHAR, 14 holds six characters and a terminator,
    // while 9 holds eight narrow characters and a terminator, or nine bytes of binary data. Types
    // of fixed size get the whole buffer.
    const SQLLEN size = type == SQL_C_WCHAR ? 14 : type == SQL_C_CHAR || type == SQL_C_BINARY ? 9 : buffer.size();
    for (int piece = 0; piece < 50; ++piece) {
        SQLLEN indicator = 0;
        const SQLRETURN result = SQLGetData(statement, column, type, buffer.data(), size, &indicator);
        // SQL_SUCCESS_WITH_INFO is taken as truncation, with more of the value to come. Twenty
        // characters read as SQL_C_CHAR arrive as 8, 8 and 4, the last with SQL_SUCCESS. Any other
        // result ends the column, and so does the 50th piece.
        if (result != SQL_SUCCESS_WITH_INFO) {
            succeeded(result, SQL_HANDLE_STMT, statement);
            return;
        }
    }
}

// Return codes are ignored, so a column that cannot be described stops neither the others nor the
// fetch that follows.
void describeColumns(SQLHSTMT statement, SQLSMALLINT columns) {
    for (SQLUSMALLINT column = 1; column <= columns; ++column) {
        std::array<SQLWCHAR, 64> name{};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN columnSize = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        SQLDescribeColW(statement, column, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength, &type,
                        &columnSize, &digits, &nullable);
    }
}

void fetchBound(SQLHSTMT statement, SQLSMALLINT columns) {
    constexpr SQLULEN rowset = 3;
    // Sized for columns × 3 cells of 24 bytes. The driver writes into them during each fetch, so
    // neither vector may be resized once its addresses are bound.
    std::vector<std::array<char, 24>> values(static_cast<std::size_t>(columns) * rowset);
    std::vector<SQLLEN> indicators(values.size());
    std::array<SQLUSMALLINT, rowset> statuses{};
    SQLULEN fetched = 0;
    SQLSetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0);
    SQLSetStmtAttrW(statement, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0);
    SQLSetStmtAttrW(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (SQLUSMALLINT column = 1; column <= columns; ++column) {
        // Column-wise: each column's rowset in a run of its own.
        const std::size_t first = (column - 1) * rowset;
        // The buffer length is also the stride from one row to the next, so a column's cells must
        // be adjacent: the second row of column 2 lands in values[4], one past its first of 3. A
        // cell holds 23 narrow or 11 wide characters and a terminator.
        SQLBindCol(statement, column, column % 2 == 0 ? SQL_C_WCHAR : SQL_C_CHAR, values[first].data(),
                   sizeof values[first], &indicators[first]);
    }
    // Counts whole rowsets even when the last one is partly filled, so at most 67 fetches are
    // made: the 67th starts with rows at 198.
    for (int rows = 0;
         rows < maxRows && succeeded(SQLFetchScroll(statement, SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, statement);
         rows += rowset) {
    }
    // The statement outlives the local buffers, and a later result may be fetched on it. The
    // bindings and both pointers must be gone before this function returns, or the driver would
    // write into dead memory.
    SQLFreeStmt(statement, SQL_UNBIND);
    SQLSetStmtAttrW(statement, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttrW(statement, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
}

} // namespace

void readResults(SQLHSTMT statement, std::uint8_t work, bool bound, int mostResults) {
    for (int result = 0; result < mostResults; ++result) {
        // Stays 0 if the call below fails. A result without columns, such as that of an insert, is
        // not fetched, only its row count is asked for.
        SQLSMALLINT columns = 0;
        SQLNumResultCols(statement, &columns);
        columns = std::min(columns, maxColumns);
        describeColumns(statement, columns);
        SQLLEN rowCount = 0;
        SQLRowCount(statement, &rowCount);
        if (columns > 0 && bound) {
            fetchBound(statement, columns);
        } else if (columns > 0) {
            int rows = 0;
            for (; rows < maxRows && succeeded(SQLFetch(statement), SQL_HANDLE_STMT, statement); ++rows) {
                for (SQLUSMALLINT column = 1; column <= columns; ++column) {
                    // With work 8, column 1 gives (1 + 2) % 8 = 3, SQL_C_SLONG, and column 6 wraps
                    // round to 0, SQL_C_WCHAR.
                    getColumn(statement, column, getDataTypes[(column + work / 4) % std::size(getDataTypes)]);
                }
            }
            note("rows", rows);
        }
        // Rows left behind by the row limit are discarded by this call. SQL_NO_DATA, meaning no
        // further result, ends the walk like an error does.
        if (!succeeded(SQLMoreResults(statement), SQL_HANDLE_STMT, statement)) {
            return;
        }
    }
}

namespace {

// An empty variable counts as unset. Its bytes are widened one by one, so only Latin-1 text keeps
// its meaning.
std::u16string queryText(const std::u16string& standard) {
    const char* const asked = std::getenv("VANTOREL_FUZZ_QUERY");
    return asked != nullptr && *asked != '\0' ? widen(asked) : std::u16string(standard);
}

// Takes the text by value because SQLExecDirectW wants a pointer to non-const characters. The
// length is passed explicitly and counts characters, not bytes.
bool executeDirect(SQLHSTMT statement, std::u16string text) {
    const bool done = succeeded(
        SQLExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())),
        SQL_HANDLE_STMT, statement);
    note(done ? "executed" : "not executed");
    return done;
}

/// Rows of every kind of value, read by SQLGetData or by rowsets.
void selectValues(SQLHSTMT statement, const ApplicationWork& statements, std::uint8_t work) {
    if (executeDirect(statement, queryText(statements.values))) {
        readResults(statement, work, work % 4 == 1);
    }
}

/// LOBs read in pieces, and one sent in pieces.
void lobs(SQLHSTMT statement, const ApplicationWork& statements, std::uint8_t work) {
    if (executeDirect(statement, queryText(statements.lobs))) {
        readResults(statement, work, false);
    }
    // The insert reuses this statement, and ODBC refuses to execute while a cursor is open, as it
    // can be when readResults stopped at a limit.
    SQLFreeStmt(statement, SQL_CLOSE);
    std::u16string insert = statements.lobInsert;
    // Announces the whole length that the pieces below put, as a driver that asks for long data lengths needs.
    std::string piece(5000, 'x');
    constexpr int piecesPerValue = 3;
    // The macro encodes the length as a negative indicator: 3 × 5000 = 15000 becomes -15100.
    // Changing the piece size or count keeps the announcement in step.
    SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(piece.size()) * piecesPerValue);
    // The value pointer 1 is a token that SQLParamData hands back, not an address to read. The
    // indicator is read at execution, so atExecution must still be alive then.
    SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100000, 0,
                     reinterpret_cast<SQLPOINTER>(1), 0, &atExecution);
    SQLRETURN result =
        SQLExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(insert.data()), static_cast<SQLINTEGER>(insert.size()));
    note("insert", result);
    SQLPOINTER token = nullptr;
    // The first SQLParamData asks for the parameter's data; the one after the pieces completes the
    // insert and gives its final result. An insert that fails outright, or needs no data, skips
    // the loop with its own result kept for the check below.
    while (result == SQL_NEED_DATA && (result = SQLParamData(statement, &token)) == SQL_NEED_DATA) {
        for (int count = 0; count < piecesPerValue; ++count) {
            note("put", SQLPutData(statement, piece.data(), static_cast<SQLLEN>(piece.size())));
        }
    }
    succeeded(result, SQL_HANDLE_STMT, statement);
}

/// A prepared insert with parameters, run twice, and a procedure call with an output.
void parameters(SQLHSTMT statement, const ApplicationWork& statements, std::uint8_t work) {
    std::u16string insert = statements.insert;
    if (succeeded(
            SQLPrepareW(statement, reinterpret_cast<SQLWCHAR*>(insert.data()), static_cast<SQLINTEGER>(insert.size())),
            SQL_HANDLE_STMT, statement)) {
        SQLINTEGER number = 42;
        SQLLEN numberLength = 0;
        std::array<char, 21> text{"gr\xC3\xBC\xC3\x9F"};
        SQLLEN textLength = SQL_NTS;
        std::array<char, 16> amount{"-12.3456"};
        SQLLEN amountLength = SQL_NTS;
        // Binding stores addresses only; the values are read at each SQLExecute, so these
        // variables must live through both rounds.
        SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &numberLength);
        SQLBindParameter(statement, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text.data(), text.size(),
                         &textLength);
        SQLBindParameter(statement, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 18, 4, amount.data(), amount.size(),
                         &amountLength);
        for (int round = 0; round < 2; ++round) {
            textLength = SQL_NTS;
            note(succeeded(SQLExecute(statement), SQL_HANDLE_STMT, statement) ? "executed" : "not executed");
        }
    }
    // The bindings point at variables whose block has ended, and the call has two parameters of
    // its own, so they are dropped before anything else executes.
    SQLFreeStmt(statement, SQL_RESET_PARAMS);
    SQLFreeStmt(statement, SQL_CLOSE);
    std::u16string call = statements.call;
    SQLINTEGER input = 7;
    SQLLEN inputLength = 0;
    std::array<char, 41> output{};
    SQLLEN outputLength = 0;
    SQLBindParameter(statement, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &input, 0, &inputLength);
    // A driver may fill an output parameter only once all results have been consumed, so output
    // and outputLength stay in scope past readResults.
    SQLBindParameter(statement, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, output.data(), output.size(),
                     &outputLength);
    if (executeDirect(statement, call)) {
        readResults(statement, work, false);
    }
}

} // namespace

void runApplication(const std::string& connectionText, const std::function<void(SQLHSTMT statement)>& work) {
    SQLHENV environment = nullptr;
    SQLHDBC connection = nullptr;
    SQLHSTMT statement = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) {
        return;
    }
    // ODBC requires the version to be set before a connection is allocated from the environment.
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection);
    std::u16string text = widen(connectionText);
    std::array<SQLWCHAR, 1024> completed{};
    SQLSMALLINT completedLength = 0;
    // The buffer size counts characters here. The statement is allocated only after connecting has
    // succeeded, and a failed connection goes straight to freeing the handles.
    if (succeeded(SQLDriverConnectW(connection, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()),
                                    static_cast<SQLSMALLINT>(text.size()), completed.data(),
                                    static_cast<SQLSMALLINT>(completed.size()), &completedLength, SQL_DRIVER_NOPROMPT),
                  SQL_HANDLE_DBC, connection) &&
        SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement))) {
        note("connected");
        work(statement);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        std::array<SQLWCHAR, 64> name{};
        SQLSMALLINT nameLength = 0;
        // Unlike SQLDriverConnectW, this function takes the buffer size in bytes, hence sizeof:
        // 128 for 64 units.
        SQLGetInfoW(connection, SQL_DBMS_VER, name.data(), sizeof name, &nameLength);
        succeeded(SQLEndTran(SQL_HANDLE_DBC, connection, SQL_COMMIT), SQL_HANDLE_DBC, connection);
        note("disconnected", SQLDisconnect(connection));
    }
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
}

void runApplication(const std::string& connectionText, const ApplicationWork& statements, std::uint8_t work) {
    runApplication(connectionText, [&](SQLHSTMT statement) {
        // The two low bits choose the job and the rest shifts the C types: work 6 gives 6 % 4 = 2,
        // the LOBs, with types shifted by 6 / 4 = 1.
        switch (work % 4) {
        case 0:
        case 1:
            selectValues(statement, statements, work);
            break;
        case 2:
            lobs(statement, statements, work);
            break;
        default:
            parameters(statement, statements, work);
            break;
        }
    });
}

void connectOnce(std::u16string text, bool browse, bool shortOutput) {
    SQLHENV environment = nullptr;
    SQLHDBC connection = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment))) {
        return;
    }
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection))) {
        std::u16string completed(shortOutput ? 7 : 2048, u'\0');
        SQLSMALLINT length = 0;
        // Longer text is cut to the largest SQLSMALLINT; a bare cast would turn 40000 into -25536,
        // a negative length.
        const auto inputLength = static_cast<SQLSMALLINT>(std::min<std::size_t>(text.size(), 32767));
        auto* const input = reinterpret_cast<SQLWCHAR*>(text.data());
        auto* const output = reinterpret_cast<SQLWCHAR*>(completed.data());
        const auto capacity = static_cast<SQLSMALLINT>(completed.size());
        SQLDriverConnectW(connection, nullptr, input, inputLength, output, capacity, &length, SQL_DRIVER_NOPROMPT);
        // Called whether or not connecting succeeded, so that browsing starts from an unconnected
        // handle.
        SQLDisconnect(connection);
        if (browse) {
            SQLBrowseConnectW(connection, input, inputLength, output, capacity, &length);
            // Browsing can stop at SQL_NEED_DATA, waiting for more attributes; disconnecting ends
            // that unfinished dialogue too.
            SQLDisconnect(connection);
        }
        // Every diagnostic is formatted, with whatever the text put into it.
        std::array<SQLWCHAR, 6> state{};
        std::array<SQLWCHAR, 512> message{};
        SQLINTEGER native = 0;
        SQLSMALLINT messageLength = 0;
        for (SQLSMALLINT record = 1; record < 50; ++record) {
            if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_DBC, connection, record, state.data(), &native, message.data(),
                                              static_cast<SQLSMALLINT>(message.size()), &messageLength))) {
                break;
            }
        }
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
}

} // namespace vantorel::fuzz
