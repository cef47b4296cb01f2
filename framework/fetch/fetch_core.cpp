/*
 * Moves a statement's cursor to a requested rowset and reads its rows into the application's
 * buffers. The three API entry points differ in where they take the rowset size, the row count's
 * target and the error treatment from, and meet in `fetchRowset`. That function checks the result
 * and bindings, moves the cursor and lets `RowsetReader` go through the rows, with the place kept
 * in `cursor.rowsetIndex`. Values go out through the plan's direct deliveries first and through
 * the general path from the first binding that was not taken. A suspended fetch leaves its
 * `RowsetProgress` with the statement, and the next call continues from it.
 */
#include "framework/fetch/fetch_core.h"

#include "framework/execute/execute_core.h"
#include "framework/fetch/bookmarks.h"
#include "framework/fetch/column_delivery.h"
#include "framework/fetch/fetch_plan.h"
#include "framework/fetch/messages.h"
#include "framework/fetch/orientation.h"
#include "framework/fetch/row_diagnostics.h"
#include "framework/fetch/row_positioning.h"

#include <algorithm>
#include <cstring>

namespace vantorel {
namespace {

/// The body of `prepareFetch`, inline in the fetch of the application's rows.
[[gnu::always_inline]] inline Status checkResultForFetch(BaseStatement& statement) {
    // A result without columns has no rows to fetch, as after a statement that returns no result
    // set.
    if (statement.result.columnCount == 0) {
        return fail(Error::InvalidCursorState);
    }
    // A driver may describe each execution's columns anew in the records that the IRD has.
    if (statement.cursor.rowsetStart == CursorPosition::beforeStart && statement.fetchPlan) [[unlikely]] {
        // This must come before `checkBindings`, since describing the plan drops its bindings. A
        // plan made only now by `FetchPlan::of` is described as it is made.
        FetchPlan::of(statement).describe(statement);
    }
    RETURN_IF_FAILED(FetchPlan::of(statement).checkBindings(statement));
    beginColumn(statement);
    return Status::Ok;
}

Status transferRemainingColumns(BaseStatement& statement, FetchPlan& plan, std::span<const PlannedBinding> bindings);

/// The body of `transferBoundColumns`, inline in the rowset loop.
[[gnu::always_inline]] inline Status transferBound(BaseStatement& statement) {
    FetchPlan& plan = FetchPlan::of(statement);
    if (!plan.hasBindings()) [[unlikely]] {
        // The driver has described the result anew while it moved to the row.
        RETURN_IF_FAILED(plan.checkBindings(statement));
    }
    // The direct deliveries post nothing and leave the reading of the columns as the fetch began it.
    const std::span<const PlannedBinding> rest = plan.deliverDirectlyAt(statement.cursor.rowsetIndex);
    // The span starts at the first binding whose value was not delivered, so the values before it
    // are not delivered twice.
    return rest.empty() ? Status::Ok : transferRemainingColumns(statement, plan, rest);
}

/// What a suspended fetch keeps. Its place in the rowset stays in the statement.
struct RowsetProgress {
    FetchKind kind = FetchKind::Fetch;
    SQLULEN* rowsFetched = nullptr;
    bool anyRowSucceeded = false;
    /// Where the diagnostics of the first row that failed begin.
    std::optional<std::size_t> firstFailure;
};

/// A value that did not convert, as opposed to a row that could not be read.
bool isDataException(const ErrorPtr& record) {
    // This relies on the order of the state numbers: whatever lies between the two bounds, both
    // included, counts as a data exception.
    const std::int32_t id = record->sqlStateId().number();
    return id >= sqlStateIdOf(Error::IndicatorRequired).number() &&
           id <= sqlStateIdOf(Error::InvalidCharacterValue).number();
}

// The target is the application's pointer. It may be null when the count is not wanted, and need
// not be aligned.
void reportRowsFetched(SQLULEN* target, std::size_t rows) {
    if (target != nullptr) {
        storeUnaligned<SQLULEN>(target, rows);
    }
}

/// Reads the rowset that starts at `cursor.rowsetStart`, from the row `cursor.rowsetIndex` on.
class RowsetReader {
public:
    // The size comes from the cursor and not from a request, so a fetch that is taken up again
    // keeps the rowset size it began with.
    RowsetReader(BaseStatement& statement, RowsetProgress& progress)
        : statement_(statement), cursor_(statement.cursor), errors_(statement.errors()), progress_(progress),
          size_(cursor_.lastRowsetSize), scrolls_(statement.options.cursorType != SQL_CURSOR_FORWARD_ONLY),
          recordsRows_(statement.connection().options.failover.mode == FailoverMode::Select) {}

    Status read(bool& noData) {
        const Status outcome = readRows();
        // `rowsetIndex` is left as it is here, so that the next call goes on with the row that was
        // suspended. The caller sees success without `noData`.
        if (succeeded(outcome) && statement_.resume.isSuspended()) [[unlikely]] {
            statement_.resume.push(progress_);
            return Status::Ok;
        }
        // Where the loop stopped is also the number of rows read. The index returns to the first
        // row even when the fetch failed.
        const std::size_t rows = std::exchange(cursor_.rowsetIndex, 0);
        RETURN_IF_FAILED(outcome);
        noData = rows == 0;
        return complete(rows);
    }

private:
    Status readRows() {
        const DiagnosticRow place(errors_, cursor_.rowsetIndex);
        for (; cursor_.rowsetIndex < size_; ++cursor_.rowsetIndex) {
            // Records from this position on belong to the row about to be read.
            const std::size_t mark = errors_.size();
            SQLUSMALLINT status = SQL_ROW_SUCCESS;
            if (failed(readRow(status))) [[unlikely]] {
                // `read` asks after the loop whether the fetch is suspended, so nothing of a
                // failed row may stay behind to be resumed.
                statement_.resume.abandon();
                status = SQL_ROW_ERROR;
                // Success here means that the loop goes on: the row is stored as SQL_ROW_ERROR and
                // the next one is read.
                RETURN_IF_FAILED(noteFailedRow(mark));
            } else if (status == SQL_ROW_NOROW || statement_.resume.isSuspended()) {
                // The index is not advanced. At the end of the data it then equals the count of
                // rows, and in a suspended fetch it names the row to take up again.
                break;
            } else {
                progress_.anyRowSucceeded = true;
                // SQL_ROW_SUCCESS_WITH_INFO is a status of ODBC 3, so an ODBC 2 application gets
                // SQL_ROW_SUCCESS even when the row posted warnings.
                if (errors_.size() > mark && status != SQL_ROW_DELETED && !statement_.connection().isOdbc2()) {
                    status = SQL_ROW_SUCCESS_WITH_INFO;
                }
            }
            storeRowStatus(status);
            if (recordsRows_) [[unlikely]] {
                RETURN_IF_FAILED(recordForFailover(status));
            }
        }
        return Status::Ok;
    }

    Status readRow(SQLUSMALLINT& status) {
        if (scrolls_) {
            // Only a rowset of a single row is locked while it is read.
            const bool lock = size_ == 1 && locksCurrentRow(statement_);
            RETURN_IF_FAILED(statement_.positionToRow(cursor_.currentRow(), status, lock));
        } else {
            // A forward-only cursor reports its end by a flag, which becomes SQL_ROW_NOROW so that
            // the loop treats both kinds of cursor alike.
            bool atEnd = false;
            RETURN_IF_FAILED(fetchNextRow(statement_, atEnd));
            status = atEnd ? SQL_ROW_NOROW : SQL_ROW_SUCCESS;
        }
        // A row that is absent, deleted or still pending has no values to transfer. With
        // `retrieveData` off the cursor moves, but the buffers stay untouched.
        const bool hasValues = status != SQL_ROW_NOROW && status != SQL_ROW_DELETED && !statement_.resume.isSuspended();
        return hasValues && statement_.options.retrieveData ? transferBound(statement_) : Status::Ok;
    }

    /// As `setRowStatus`, in the loop.
    void storeRowStatus(SQLUSMALLINT status) {
        std::vector<SQLUSMALLINT>& statuses = statement_.ird().rowStatuses;
        if (cursor_.rowsetIndex < statuses.size()) [[likely]] {
            statuses[cursor_.rowsetIndex] = status;
        }
    }

    /// Fails when the fetch cannot go on with the next row.
    [[gnu::cold]] Status noteFailedRow(std::size_t mark) {
        // Without memory or without a rowset to stand on, the further rows cannot be read, so the
        // whole fetch fails.
        if (errors_.outOfMemory() || !cursor_.isOnRowset()) {
            return Status::Failed;
        }
        if (progress_.kind != FetchKind::ReportingRowErrors) {
            // The first mark is kept: if rows fail at marks 2 and 5, the value stays 2. `complete`
            // settles the severity of the records, once it is known whether another row succeeded.
            progress_.firstFailure = progress_.firstFailure.value_or(mark);
            return Status::Ok;
        }
        // The error list may have become shorter than the mark, hence the `min`, without which
        // `subspan` would start beyond the end.
        const auto records = errors_.records().subspan(std::min(mark, errors_.size()));
        // A row that was read but had values that did not convert still counts as a success for
        // the fetch as a whole. An earlier success is never taken back.
        progress_.anyRowSucceeded |= std::all_of(records.begin(), records.end(), isDataException);
        announceRowError(errors_, mark);
        makeWarningsFrom(errors_, mark);
        return Status::Ok;
    }

    [[gnu::noinline]] Status recordForFailover(SQLUSMALLINT status) {
        // Once the select cannot be replayed, noting further rows would serve nothing.
        if (!statement_.failover.replayable) {
            return Status::Ok;
        }
        const Status outcome = statement_.recordFetchedRow(status);
        beginColumn(statement_);
        return outcome;
    }

    Status complete(std::size_t rows) {
        // With the first failure at record 3, a fetch in which some row succeeded turns the
        // records from 3 on into warnings. If none did, it starts at 4, and record 3 stays the
        // error.
        if (progress_.firstFailure) [[unlikely]] {
            // A fetch that fails as a whole keeps one error.
            makeWarningsFrom(errors_, *progress_.firstFailure + (progress_.anyRowSucceeded ? 0 : 1));
        }
        // If 3 rows of a rowset of 5 were read, the statuses 3 and 4 become SQL_ROW_NOROW.
        for (std::size_t index = rows; index < size_; ++index) {
            statement_.setRowStatus(index, SQL_ROW_NOROW);
        }
        reportRowsFetched(progress_.rowsFetched, rows);
        if (rows == 0) {
            // A later `SQLFetch` sees this position in `moveCursor` and does not try to move
            // again.
            cursor_.rowsetStart = CursorPosition::afterEnd;
            return Status::Ok;
        }
        if (SQLUSMALLINT* const statuses = statement_.appRowStatuses()) {
            // All `size_` elements are copied, so the application also sees which rows were not
            // there.
            for (std::size_t index = 0; index < size_; ++index) {
                storeUnaligned<SQLUSMALLINT>(statuses + index, statement_.getRowStatus(index));
            }
        }
        // Reading several rows leaves a scrolling cursor on a later row than the first. A rowset
        // of one row needs no way back.
        if (scrolls_ && size_ > 1) {
            RETURN_IF_FAILED(returnToFirstRow());
        }
        return progress_.anyRowSucceeded ? Status::Ok : Status::Failed;
    }

    Status returnToFirstRow() {
        SQLUSMALLINT status = SQL_ROW_SUCCESS;
        // The status is dropped, since the row's own was stored when it was read.
        return runToEnd(statement_, [&] { return statement_.positionToRow(cursor_.rowsetStart, status, false); });
    }

    BaseStatement& statement_;
    CursorPosition& cursor_;
    BaseErrorList& errors_;
    /// The caller's, which outlives the reader.
    RowsetProgress& progress_;
    std::size_t size_;
    bool scrolls_;
    /// The connection replays a select after a failover, and so notes each row.
    bool recordsRows_;
};

Status checkRequest(const BaseStmtOptions& options, const FetchRequest& request) {
    // A keyset size of 0 sets no bound. Otherwise the rowset must fit into the keyset: a keyset of
    // 10 refuses a rowset of 20.
    if (options.cursorType == SQL_CURSOR_KEYSET_DRIVEN && options.keysetSize != 0 &&
        options.keysetSize < request.rowsetSize) {
        return fail(Error::RowValueOutOfRange);
    }
    if (options.cursorType == SQL_CURSOR_FORWARD_ONLY && request.orientation != SQL_FETCH_NEXT) {
        return fail(Error::FetchTypeOutOfRange, FetchMessage::CursorIsForwardOnly);
    }
    return Status::Ok;
}

/// Leaves the present rowset for the place that the request names.
Status moveCursor(BaseStatement& statement, const FetchRequest& request) {
    RETURN_IF_FAILED(checkResultForFetch(statement));
    // Only `FetchKind::Fetch` stops here. The other kinds may name an orientation that leads back
    // into the result.
    if (request.kind == FetchKind::Fetch && statement.cursor.rowsetStart == CursorPosition::afterEnd) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(checkRequest(statement.options, request));
    if (statement.cursor.positionedRow != 0) {
        RETURN_IF_FAILED(statement.finishPositionedRow());
    }
    // The array must have its room before the rows are read, since `storeRowStatus` skips an index
    // beyond its end. It is only enlarged here.
    if (statement.ird().rowStatuses.size() < request.rowsetSize) {
        statement.ird().ensureRowStatusArray(request.rowsetSize, true);
    }
    // The driver's hook runs before the cursor leaves its place, and its failure keeps the cursor
    // from moving.
    RETURN_IF_FAILED(statement.onFetch(request.orientation, request.offset));
    return moveToRequestedRowset(statement, request);
}

Status transferColumn(BaseStatement& statement, FetchPlan& plan, const PlannedBinding& binding, BaseOutString& output) {
    // This bookmark is the row's number, which the framework supplies itself without reading a
    // column.
    if (binding.column == 0 && usesRowNumberBookmarks(statement)) [[unlikely]] {
        return deliverRowNumber(statement, binding.cType, output);
    }
    beginColumn(statement);
    return plan.needsFullDelivery()
               ? deliverColumn(statement, binding.column, binding.cType, output, ColumnUse::Bound)
               : deliverColumnLean(statement, plan, binding.column, binding.cType, output, ColumnUse::Bound);
}

/// From the first binding, whose value is not delivered directly, on.
[[gnu::noinline]] Status transferRemainingColumns(BaseStatement& statement, FetchPlan& plan,
                                                  std::span<const PlannedBinding> bindings) {
    DiagnosticColumn place(statement.errors());
    Status outcome = Status::Ok;
    for (std::size_t index = 0; index < bindings.size(); ++index) {
        const PlannedBinding& binding = bindings[index];
        // The first binding is the one whose direct delivery has just declined, so it is not asked
        // again. Those behind it have not had their turn yet.
        if (index != 0 && binding.direct && binding.direct.deliver(binding.direct.source, binding.output)) {
            continue;
        }
        place.number = binding.column;
        // The delivery works on a copy, because the plan moves `binding.output` by one step for
        // the next row and needs it unchanged.
        BaseOutString output = binding.output;
        if (failed(transferColumn(statement, plan, binding, output))) [[unlikely]] {
            outcome = Status::Failed;
            // Only the address is compared, as the plan may be gone. The bindings belong to it, so
            // they must not be read after that either.
            if (statement.fetchPlan.get() != &plan) {
                break; // the failure has ended the result
            }
        }
    }
    beginColumn(statement);
    return outcome;
}

SQLRETURN fetchForApplication(BaseStatement& statement, const FetchRequest& request) {
    bool noData = false;
    if (failed(fetchRowset(statement, request, noData))) {
        return SQL_ERROR;
    }
    return noData ? SQL_NO_DATA : SQL_SUCCESS;
}

// An array size of 0 counts as 1, which keeps the lower bound that `FetchRequest` demands.
std::size_t atLeastOne(SQLULEN rows) {
    return rows != 0 ? rows : 1;
}

} // namespace

Status prepareFetch(BaseStatement& statement) {
    return checkResultForFetch(statement);
}

Status transferBoundColumns(BaseStatement& statement) {
    return transferBound(statement);
}

Status fetchRowset(BaseStatement& statement, const FetchRequest& request, bool& noData) {
    noData = false;
    RowsetProgress progress{.kind = request.kind, .rowsFetched = request.rowsFetched};
    // The cursor has already been moved for a resumed fetch, and a second move would leave the
    // rowset half read. The kind and the count's target come from the call that began it.
    if (std::optional<RowsetProgress> resumed = statement.resume.pop<RowsetProgress>()) [[unlikely]] {
        progress = *resumed;
    } else {
        RETURN_IF_FAILED(moveCursor(statement, request));
        statement.cursor.rowsetIndex = 0;
        if (!statement.cursor.isOnRowset()) {
            reportRowsFetched(request.rowsFetched, 0);
            noData = true;
            return Status::Ok;
        }
        // Set only after the move, so that `lastRowsetSize` still tells the size of the previous
        // rowset while `moveCursor` runs.
        statement.cursor.lastRowsetSize = request.rowsetSize;
    }
    return RowsetReader(statement, progress).read(noData);
}

SQLRETURN BaseStatement::sqlFetch() {
    return reissueOnRequest([this] {
        return runApi(SQL_API_SQLFETCH, [this] {
            return fetchForApplication(
                *this, {SQL_FETCH_NEXT, 0, atLeastOne(ard().arraySize), FetchKind::Fetch, ird().rowsProcessedPtr});
        });
    });
}

SQLRETURN BaseStatement::sqlFetchScroll(SQLSMALLINT orientation, SQLLEN offset) {
    return runApi(SQL_API_SQLFETCHSCROLL, [&] {
        return fetchForApplication(
            *this, {orientation, offset, atLeastOne(ard().arraySize), FetchKind::FetchScroll, ird().rowsProcessedPtr});
    });
}

SQLRETURN BaseStatement::sqlExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowsFetched,
                                          SQLUSMALLINT* statuses) {
    return runApi(SQL_API_SQLEXTENDEDFETCH, [&] {
        cursor.usesExtendedFetch = true;
        cursor.extendedFetchStatuses = statuses;
        // Here the rowset size is the statement's own option and the count goes to the argument,
        // where the other two fetches use the ARD's array size and the IRD's pointer.
        return fetchForApplication(*this, {static_cast<SQLSMALLINT>(orientation), offset,
                                           atLeastOne(options.rowsetSize), FetchKind::ReportingRowErrors, rowsFetched});
    });
}

} // namespace vantorel
