// SQLSetPos and SQLBulkOperations.

#include "framework/fetch/fetch_core.h"
#include "framework/fetch/fetch_plan.h"
#include "framework/fetch/generated_sql.h"
#include "framework/fetch/native_row_change.h"
#include "framework/fetch/row_diagnostics.h"
#include "framework/fetch/row_positioning.h"

#include <array>

namespace vantorel {
namespace {

// The two ways in which an operation can be available: through the driver itself, or through SQL
// that the framework generates.
struct OperationFeatures {
    CursorFeature native;
    CursorFeature emulated;
};

/// By the numbers of the operations, from SQL_POSITION to SQL_ADD, and of the lock types.
constexpr auto operationFeatures = std::to_array<OperationFeatures>({
    {CursorFeature::Position, CursorFeature::EmulatedPosition},
    {CursorFeature::Refresh, CursorFeature::EmulatedRefresh},
    {CursorFeature::Update, CursorFeature::EmulatedUpdate},
    {CursorFeature::Delete, CursorFeature::EmulatedDelete},
    {CursorFeature::Add, CursorFeature::EmulatedAdd},
});
// Only the first lock type has an emulated flag of its own. The other two name the same flag
// twice, to fit the pair that `isOffered` looks up.
constexpr auto lockFeatures = std::to_array<OperationFeatures>({
    {CursorFeature::LockNoChange, CursorFeature::EmulatedLockNoChange},
    {CursorFeature::LockExclusive, CursorFeature::LockExclusive},
    {CursorFeature::LockUnlock, CursorFeature::LockUnlock},
});

// The number comes from the application, so the size is tested before it is used as an index:
// operation 5 is behind the five entries and counts as not offered.
bool isOffered(const BaseStatement& statement, std::span<const OperationFeatures> table, SQLUSMALLINT number) {
    return number < table.size() && statement.cursorFeatures().has(table[number].native, table[number].emulated);
}

// Decides whether a transaction is begun, whether the result must be changeable, and whether a
// missing row is an error.
bool changesRows(SQLUSMALLINT operation) {
    return operation == SQL_UPDATE || operation == SQL_DELETE || operation == SQL_ADD;
}

/// The place behind the last that the statement's operation concerns.
std::size_t endOfRows(const BaseStatement& statement) {
    // Row numbers begin at 1 and positions at 0, so row 3 gives the range from 2 up to 3, which is
    // one pass of the loop.
    if (statement.rowOperation.row != 0) {
        return statement.rowOperation.row;
    }
    // Rows to add come from the application's arrays and need not have been fetched. With arrays
    // of 20 and a last fetch of 7 rows, an addition covers 20 places and the other operations
    // cover 7.
    const bool addsArray = statement.rowOperation.operation == SQL_ADD && !statement.cursor.usesExtendedFetch;
    return addsArray ? currentRowsetSize(statement) : statement.cursor.lastRowsetSize;
}

/// Where a suspended operation stands.
struct RowProgress {
    // Counted from 0 within the rowset.
    std::size_t position = 0;
    /// The cursor is on the row, and the change is under way.
    bool positioned = false;
};

/// Carries out the statement's `rowOperation` row by row.
class RowOperationRun {
public:
    // Each call builds the run anew from `rowOperation`, which must therefore be filled before.
    // What has to outlast a suspension is kept there or in `RowProgress`, not in the other
    // members.
    explicit RowOperationRun(BaseStatement& statement)
        : statement_(statement), cursor_(statement.cursor), errors_(statement.errors()),
          operation_(statement.rowOperation.operation), wholeRowset_(statement.rowOperation.row == 0),
          first_(wholeRowset_ ? 0 : statement.rowOperation.row - 1), end_(endOfRows(statement)) {}

    // Prepares a new operation; a resumed one enters at `goOn` instead and repeats none of this.
    Status start(bool& needsData) {
        if (cursor_.positionedRow != 0) {
            // A row still held from an earlier call is finished while `cursor_.rowsetIndex` still
            // names it.
            RETURN_IF_FAILED(statement_.finishPositionedRow());
        }
        if (const std::size_t rows = currentRowsetSize(statement_); statement_.ird().rowStatuses.size() < rows) {
            // Statuses are read and set by position from here on, and the application's arrays may
            // have grown since the last fetch.
            statement_.ird().ensureRowStatusArray(rows, true);
        }
        RETURN_IF_FAILED(prepareFetch(statement_));
        // The loop moves `rowsetIndex` from row to row; `returnToCurrentRow` needs the old value
        // to go back.
        statement_.rowOperation.rowsetIndexBefore = cursor_.rowsetIndex;
        if (changesRows(operation_)) {
            RETURN_IF_FAILED(statement_.connection().beginTransactionIfNeeded());
        }
        return goOn({.position = first_}, needsData);
    }

    // Handles the rows from the given progress on, until the range ends, a single row fails, or
    // the call has to stop for a suspension or for data.
    Status goOn(RowProgress progress, bool& needsData) {
        progress_ = progress;
        // The diagnostics keep a pointer to `progress_.position`, so their row number follows the
        // loop. That holds because the loop assigns to `progress_` in place.
        const DiagnosticRow place(errors_, progress_.position);
        // Each step also resets `positioned`, so only the row with which a resumed call begins can
        // skip the move.
        for (; progress_.position < end_; progress_ = {.position = progress_.position + 1}) {
            const std::size_t mark = errors_.size();
            if (failed(processRow(needsData))) {
                // A row that failed neither asks for data nor leaves steps to resume, so the loop
                // can take up the next row.
                needsData = false;
                statement_.resume.abandon();
                // A single row passes its failure on to the call. On a whole rowset only a lack of
                // memory does so at once; other failures become warnings.
                if (!wholeRowset_ || errors_.outOfMemory()) {
                    return Status::Failed;
                }
                excuseRow(mark);
            } else if (statement_.resume.isSuspended()) {
                needsData = false;
                // Pushed after the steps further down have left theirs, since
                // `performRowOperation` pops this entry before it enters them again.
                statement_.resume.push(progress_);
                return Status::Ok;
            } else if (needsData) {
                // The rows behind this one wait too. When the data has arrived,
                // `performRowOperation` goes on at `pendingRow`, with the row taken as positioned.
                statement_.rowOperation.pendingRow = progress_.position;
                statement_.rowOperation.waitsForData = true;
                statement_.setState(StatementState::NeedData);
                return Status::Ok;
            }
        }
        return wholeRowset_ ? finishRowset() : Status::Ok;
    }

private:
    Status processRow(bool& needsData) {
        if (!progress_.positioned) {
            // An addition needs no existing row, so it skips the move and looks only at the
            // application's ignore mark.
            bool passedOver = operation_ == SQL_ADD && isMarkedIgnored();
            if (operation_ != SQL_ADD) {
                RETURN_IF_FAILED(moveToRow(passedOver));
            }
            if (passedOver || statement_.resume.isSuspended()) {
                return Status::Ok;
            }
            // From here on, a suspension or a wait for data leads back to `operate` without a
            // second move, which could fetch or lock the row again.
            progress_.positioned = true;
        }
        // Only a failed operation is marked here. `moveToRow` sets the statuses for its own
        // failures, and some of those leave the status as it was.
        if (failed(operate(needsData))) {
            reportRowStatus(SQL_ROW_ERROR);
            return Status::Failed;
        }
        return Status::Ok;
    }

    bool isMarkedIgnored() const {
        // SQLExtendedFetch has a status array of its own; otherwise the descriptor's array serves.
        // The marks count only for a whole rowset, and a null array ignores no row.
        const SQLUSMALLINT* const operations =
            cursor_.usesExtendedFetch ? cursor_.extendedFetchStatuses : statement_.ard().arrayStatusPtr;
        return wholeRowset_ && operations != nullptr &&
               loadUnaligned<SQLUSMALLINT>(operations + progress_.position) == SQL_ROW_IGNORE;
    }

    /// A row in error is still there: its fetch or its last change failed, and a refresh or a change tries it again.
    bool isKnownToBeAbsent(std::size_t position) const {
        const SQLUSMALLINT status = statement_.getRowStatus(position);
        return status == SQL_ROW_DELETED || status == SQL_ROW_NOROW;
    }

    Status moveToRow(bool& passedOver) {
        const bool refreshesRowset = wholeRowset_ && operation_ == SQL_REFRESH;
        // Finishing the previous row comes before `rowsetIndex` changes, since
        // `finishPositionedRow` reads and marks the status at that index. A refresh of the whole
        // rowset locks no rows and so skips this.
        if (!refreshesRowset && cursor_.positionedRow != 0 && failed(statement_.finishPositionedRow())) {
            passedOver = true;
            return Status::Ok;
        }
        cursor_.rowsetIndex = progress_.position;
        if (isKnownToBeAbsent(progress_.position)) {
            passedOver = true;
            // On a whole rowset, an absent row is passed over in silence. Named singly, it fails a
            // change, while a refresh or a position succeeds without doing anything.
            return !wholeRowset_ && changesRows(operation_) ? fail(Error::InvalidCursorPosition) : Status::Ok;
        }

        SQLUSMALLINT status = SQL_ROW_SUCCESS;
        if (failed(statement_.positionToRow(cursor_.currentRow(), status,
                                            !refreshesRowset && locksCurrentRow(statement_)))) {
            reportRowStatus(SQL_ROW_ERROR);
            return Status::Failed;
        }
        // The status is not final yet. `positioned` stays false, so the next call enters this move
        // again.
        if (statement_.resume.isSuspended()) {
            return Status::Ok;
        }
        if (status == SQL_ROW_DELETED || status == SQL_ROW_NOROW) {
            // The driver still stands on some other row, which must be neither read nor changed in its place.
            reportRowStatus(status);
            passedOver = true;
            // A row that turns out to be deleted fails for every operation. One that does not
            // exist fails only a change, so a refresh just records SQL_ROW_NOROW and goes on.
            return status == SQL_ROW_DELETED || changesRows(operation_) ? fail(Error::InvalidCursorPosition)
                                                                        : Status::Ok;
        }
        // The row has been reached again, so the failure that marked it no longer stands in the way of its change.
        if (statement_.getRowStatus(progress_.position) == SQL_ROW_ERROR) {
            statement_.setRowStatus(progress_.position, SQL_ROW_SUCCESS);
        }
        return Status::Ok;
    }

    Status operate(bool& needsData) {
        // The move to the row was all the work.
        if (operation_ == SQL_POSITION) {
            return Status::Ok;
        }
        if (operation_ == SQL_REFRESH) {
            // The status turns to success only after the columns have reached the application's
            // buffers; a failed transfer is marked as an error in `processRow`.
            RETURN_IF_FAILED(transferBoundColumns(statement_));
            reportRowStatus(SQL_ROW_SUCCESS);
            return Status::Ok;
        }
        ExecutionOutcome outcome;
        RETURN_IF_FAILED(changeRow(outcome));
        needsData = outcome.needsData;
        // A change that is suspended or waits for data has no result yet and reports its status
        // when it is entered again. An update or delete that met no row leaves the status as it
        // was.
        if (!needsData && !statement_.resume.isSuspended() && (outcome.affectedRows || operation_ == SQL_ADD)) {
            reportRowStatus(operation_ == SQL_ADD      ? SQL_ROW_ADDED
                            : operation_ == SQL_UPDATE ? SQL_ROW_UPDATED
                                                       : SQL_ROW_DELETED);
        }
        return Status::Ok;
    }

    Status changeRow(ExecutionOutcome& outcome) {
        // The index is in range because `isOffered` has refused larger numbers before any run
        // starts.
        if (statement_.cursorFeatures().has(operationFeatures[operation_].emulated)) {
            return operation_ == SQL_ADD ? emulateInsert(statement_, progress_.position, outcome)
                                         : emulateUpdateDelete(statement_, progress_.position, outcome);
        }
        // The driver's hooks give no count of rows, so a change that does not fail is taken to
        // have met its row.
        outcome.affectedRows = true;
        return operation_ == SQL_DELETE ? statement_.deleteRow()
                                        : changeRowNatively(statement_, progress_.position, outcome.needsData);
    }

    /// A row may be added from beyond the rowset, where it has no status.
    void reportRowStatus(SQLUSMALLINT status) {
        // With arrays of 10, adding from row 12 means position 11, for which neither status array
        // has an entry.
        if (operation_ != SQL_ADD || progress_.position < currentRowsetSize(statement_)) {
            statement_.setRowStatus(progress_.position, status);
            statement_.setAppRowStatus(progress_.position, status);
        }
    }

    /// One row that fails does not fail an operation on the whole rowset.
    void excuseRow(std::size_t mark) {
        // `mark` is the number of records before this row, so the records of earlier rows keep
        // their place and kind. Only SQLExtendedFetch gets the additional 01S01.
        if (cursor_.usesExtendedFetch) {
            announceRowError(errors_, mark);
        }
        makeWarningsFrom(errors_, mark);
    }

    // The operation succeeds if at least one row is not in error: error, error, updated is a
    // success, three errors are a failure. Going back comes first, because a failure there marks
    // the current row and so counts too.
    Status finishRowset() {
        // An addition has not moved the cursor.
        if (operation_ != SQL_ADD) {
            returnToCurrentRow();
        }
        for (std::size_t position = first_; position < end_; ++position) {
            if (statement_.getRowStatus(position) != SQL_ROW_ERROR) {
                return Status::Ok;
            }
        }
        return Status::Failed;
    }

    void returnToCurrentRow() {
        // `progress_.position` is set as well, so that the status and the diagnostics of this move
        // belong to the current row and not to the end of the range.
        progress_.position = cursor_.rowsetIndex = statement_.rowOperation.rowsetIndexBefore;
        // The cursor has not left the only row of a rowset, and a row that was updated may have lost its key.
        const bool wasUpdated = end_ == 1 && statement_.getRowStatus(0) == SQL_ROW_UPDATED;
        if (wasUpdated || isKnownToBeAbsent(cursor_.rowsetIndex)) {
            return;
        }
        const std::size_t mark = errors_.size();
        const bool lock = operation_ != SQL_REFRESH && locksCurrentRow(statement_);
        SQLUSMALLINT status = SQL_ROW_SUCCESS;
        // Run to its end, since `RowProgress` has no mark for a return that is under way. A
        // failure marks the row and leaves warnings; it does not end the operation by itself.
        if (failed(
                runToEnd(statement_, [&] { return statement_.positionToRow(cursor_.currentRow(), status, lock); }))) {
            reportRowStatus(SQL_ROW_ERROR);
            excuseRow(mark);
        }
    }

    BaseStatement& statement_;
    CursorPosition& cursor_;
    BaseErrorList& errors_;
    SQLUSMALLINT operation_;
    bool wholeRowset_;
    std::size_t first_;
    std::size_t end_;
    RowProgress progress_;
};

Status checkChangeIsPossible(const BaseStatement& statement, SQLUSMALLINT operation) {
    if (statement.options.concurrency == SQL_CONCUR_READ_ONLY) {
        return fail(Error::InvalidAttribute);
    }
    if (statement.servesCatalogResult()) {
        return fail(Error::NotImplemented);
    }
    // A delete needs no values, but an update or an addition without a bound column would have
    // nothing to write.
    if (operation != SQL_DELETE && findHighestBoundColumn(statement.ard()) == 0) {
        return fail(Error::DerivedTableMismatch);
    }
    return Status::Ok;
}

// Additions are exempt from the tests of cursor and row number, as they touch no row of the
// result.
Status checkSetPos(const BaseStatement& statement, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
    if (operation != SQL_ADD && !statement.cursor.isOnRowset()) {
        return fail(Error::InvalidCursorState);
    }
    if (operation != SQL_ADD && statement.options.cursorType == SQL_CURSOR_FORWARD_ONLY) {
        return fail(Error::InvalidCursorPosition);
    }
    // Must precede the run, which uses the operation as an index without a further test.
    if (!isOffered(statement, operationFeatures, operation) || !isOffered(statement, lockFeatures, lock)) {
        return fail(Error::NotImplemented);
    }
    if (changesRows(operation)) {
        RETURN_IF_FAILED(checkChangeIsPossible(statement, operation));
    }
    // Row 0 means the whole rowset, and the cursor can stand on one row only.
    if (row == 0 && operation == SQL_POSITION) {
        return fail(Error::InvalidCursorPosition);
    }
    // Measured by the rows last fetched, not by the arrays: after a fetch of 7 rows into arrays of
    // 10, row 8 is refused.
    if (row > statement.cursor.lastRowsetSize && operation != SQL_ADD) {
        return fail(Error::RowValueOutOfRange);
    }
    return Status::Ok;
}

SQLRETURN runRowOperation(BaseStatement& statement) {
    bool needsData = false;
    if (failed(statement.performRowOperation(false, needsData))) {
        return SQL_ERROR;
    }
    return needsData ? SQL_NEED_DATA : SQL_SUCCESS;
}

SQLRETURN startRowOperation(BaseStatement& statement, SQLSETPOSIROW row, SQLUSMALLINT operation) {
    // Replaces the whole structure, so that no pending row, column or child statement of an
    // earlier operation remains.
    statement.rowOperation = {.row = row, .operation = operation};
    return runRowOperation(statement);
}

SQLRETURN setPos(BaseStatement& statement, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
    if (failed(checkSetPos(statement, row, operation, lock))) {
        return SQL_ERROR;
    }
    // The driver is asked first, with arguments that have passed the checks. Its answer is final
    // unless it leaves the work to the framework.
    if (const PositionedOpSupport support = statement.getPositionedOpSupport(row, operation, lock);
        support != PositionedOpSupport::LeftToFramework) {
        return support == PositionedOpSupport::Done ? SQL_SUCCESS : SQL_ERROR;
    }
    // The framework does not change several rows at once. With a rowset of one row, row 0 means
    // the same as row 1 and is let through.
    if (row == 0 && (operation == SQL_UPDATE || operation == SQL_DELETE) && currentRowsetSize(statement) > 1) {
        return toSqlReturn(fail(Error::NotImplemented));
    }
    return startRowOperation(statement, row, operation);
}

SQLRETURN bulkOperations(BaseStatement& statement, SQLSMALLINT operation) {
    if (operation != SQL_ADD || !isOffered(statement, operationFeatures, SQL_ADD)) {
        return toSqlReturn(fail(Error::NotImplemented));
    }
    if (failed(checkChangeIsPossible(statement, SQL_ADD))) {
        return SQL_ERROR;
    }
    // Row 0 stands for the application's whole array; no rowset has to be fetched before.
    return startRowOperation(statement, 0, SQL_ADD);
}

} // namespace

Status BaseStatement::performRowOperation(bool afterData, bool& needsData) {
    needsData = false;
    rowOperation.waitsForData = false;
    RowOperationRun run(*this);
    // Suspended progress goes before `afterData`, as it names the exact row and whether the cursor
    // has reached it.
    if (const std::optional<RowProgress> progress = resume.pop<RowProgress>()) {
        return run.goOn(*progress, needsData);
    }
    // The row that waited is already positioned, so `operate` runs again at once, and a native
    // change goes on behind `pendingColumn`.
    if (afterData) {
        setState(StatementState::CursorOpen);
        return run.goOn({.position = rowOperation.pendingRow, .positioned = true}, needsData);
    }
    return run.start(needsData);
}

SQLRETURN BaseStatement::sqlSetPos(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) {
    // While an operation is suspended, the arguments of the repeated call are not looked at;
    // `rowOperation` still holds those of the first.
    return runApi(SQL_API_SQLSETPOS,
                  [&] { return resume.isSuspended() ? runRowOperation(*this) : setPos(*this, row, operation, lock); });
}

SQLRETURN BaseStatement::sqlBulkOperations(SQLSMALLINT operation) {
    return runApi(SQL_API_SQLBULKOPERATIONS,
                  [&] { return resume.isSuspended() ? runRowOperation(*this) : bulkOperations(*this, operation); });
}

} // namespace vantorel
