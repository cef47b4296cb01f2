/*
 * Turns what the driver reports after an execution into statement state, and answers the ODBC
 * calls for row counts and further results. Both recordResult and takeNextResult go through
 * setResultState, which opens a cursor if there are columns. They share execution.rowCount:
 * recordResult adds to it, takeNextResult replaces it, and reportRowCount reads it for a result
 * without columns. Caching comes after the state is set, because it needs the open cursor.
 */
#include "framework/execute/results.h"

#include "framework/execute/messages.h"

namespace vantorel {
namespace {

constexpr SQLLEN unknownRowCount = -1;

// One unknown count makes the sum unknown: 3 and 4 give 7, while 3 and -1 give -1, not 2. A sum
// too large for SQLLEN is unknown too.
SQLLEN sumOfRowCounts(SQLLEN first, SQLLEN second) {
    SQLLEN sum = 0;
    return first < 0 || second < 0 || __builtin_add_overflow(first, second, &sum) ? unknownRowCount : sum;
}

void warnUnlessOneRowChanged(const BaseConnection& connection, SQLLEN count) {
    const bool isOdbc2 = connection.isOdbc2();
    // An unknown count of -1 matches neither branch, so it raises no warning.
    if (count > 1) {
        warn(isOdbc2 ? Error::MultipleRowsAffected : Error::CursorOperationConflict,
             ExecuteMessage::SeveralRowsChanged);
    } else if (count == 0) {
        warn(isOdbc2 ? Error::NoRowsAffected : Error::CursorOperationConflict, ExecuteMessage::NoRowChanged);
    }
}

Status reportRowCount(BaseStatement& statement, SQLLEN& target) {
    const BaseConnection& connection = statement.connection();
    SQLLEN count = unknownRowCount;
    if (statement.result.columnCount == 0) {
        count = statement.execution.rowCount;
        if (count == unknownRowCount && connection.has(Workaround::UnknownRowCountIsOne)) {
            count = 1;
        }
    } else if (connection.driver.countsResultRows && !statement.servesCatalogResult()) {
        RETURN_IF_FAILED(statement.getRowCount(count));
    }
    target = count;
    return Status::Ok;
}

Status takeNextResult(BaseStatement& statement) {
    RETURN_IF_FAILED(statement.getRowCount(statement.execution.rowCount));
    if (statement.result.described) {
        statement.setFixedColumnSizes();
    }
    statement.setResultState();
    return cacheResultIfStatic(statement);
}

SQLRETURN moveToNextResult(BaseStatement& statement) {
    const bool hasResults =
        statement.state() == StatementState::Executed || statement.state() == StatementState::CursorOpen;
    // A suspended call has to continue whatever the state is, so this ends only a statement that
    // has neither results nor saved steps.
    if (!hasResults && !statement.resume.isSuspended()) {
        return SQL_NO_DATA;
    }
    // Stays true for a catalog result, for which the driver is not asked, so that one goes
    // straight to closing.
    bool noMore = true;
    if (!statement.servesCatalogResult()) {
        statement.execution.setIndex = statement.execution.setsDone = 0;
        statement.pendingConverter.reset(); // it reads from the result that is about to end
        // A column that was read in part streams from the result that is about to go.
        statement.pendingConverter.reset();
        const Status status = statement.nextResult(noMore);
        if (failed(status) || statement.resume.isSuspended()) {
            return toSqlReturn(status);
        }
    }
    if (!noMore) {
        return toSqlReturn(takeNextResult(statement));
    }
    statement.execution.rowCount = 0;
    return failed(statement.closeOrReset()) ? SQL_ERROR : SQL_NO_DATA;
}

} // namespace

void BaseStatement::setResultState() {
    prepared.isFresh = false;
    cursor.usesExtendedFetch = false;
    setState(StatementState::Executed);
    if (result.columnCount == 0) {
        return;
    }
    setState(StatementState::CursorOpen);
    cursor = {};
    reading.reset();
    fetchPlan.reset();
}

Status recordResult(BaseStatement& statement, bool& affectedRows) {
    statement.setFixedColumnSizes();
    statement.setResultState();
    if (statement.result.columnCount != 0) {
        if (statement.cursorName.empty()) {
            statement.makeDefaultCursorName();
        }
        return Status::Ok;
    }
    SQLLEN count = unknownRowCount;
    RETURN_IF_FAILED(statement.getRowCount(count));
    statement.execution.rowCount = sumOfRowCounts(statement.execution.rowCount, count);
    // An unknown count of -1 counts as affected; a count of 0 leaves the flag as it was.
    affectedRows = affectedRows || count != 0;
    if (statement.added.emulatesPositioned) {
        // Takes the count of this execution, not the sum: with 1 before and 1 now the sum is 2,
        // yet no warning is due.
        warnUnlessOneRowChanged(statement.connection(), count);
    }
    return Status::Ok;
}

Status cacheResultIfStatic(BaseStatement& statement) {
    const bool hasRows = statement.state() == StatementState::CursorOpen && statement.result.described;
    return hasRows && statement.usesClientCursor() ? statement.cacheResultSet() : Status::Ok;
}

SQLRETURN BaseStatement::sqlRowCount(SQLLEN* count) {
    return runApi(SQL_API_SQLROWCOUNT, [&] { return count != nullptr ? reportRowCount(*this, *count) : Status::Ok; });
}

SQLRETURN BaseStatement::sqlMoreResults() {
    return runApi(SQL_API_SQLMORERESULTS, [this] { return moveToNextResult(*this); });
}

} // namespace vantorel
