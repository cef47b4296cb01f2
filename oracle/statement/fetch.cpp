// Fetching: the next row of a forward-only result from the row buffer, which array fetches refill, and row n of a
// keyset or static cursor. A row's values stay in the buffer, where the column readers find them by the current row.

#include "framework/diag/errors.h"
#include "oracle/statement/fetch_messages.h"
#include "oracle/statement/lob_stream.h"
#include "oracle/statement/messages.h"
#include "oracle/statement/oracle_types.h"
#include "oracle/statement/statement.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

constexpr std::int32_t oracleTruncation = 1406;
constexpr std::int32_t oracleNullInAggregate = 24347;

bool executedWithSecondForm(const TTCStmt& cursor) {
    return cursor.callState == TTCCallState::ExecutedMode2;
}

/// A fetch that the server had not answered when the call returned, for the application to call again.
struct PendingFetch {};

/// The checked status of a fetch. One that would block is repeated, unless the statement runs asynchronously.
std::int32_t fetchOn(Or8Statement& statement, TTCStmt& cursor, std::uint32_t rows) {
    for (;;) {
        const TTCStatus status = executedWithSecondForm(cursor) ? cursor.fetchMode2(rows) : cursor.fetchMode1(rows);
        const std::int32_t checked = statement.checkTtcResult(status);
        if (checked != statusValue(TTCStatus::WouldBlock) || statement.options.asyncEnable) {
            return checked;
        }
    }
}

/// Whether the statement keeps its cursor at the end of the result: a prepared one runs again, a call's cursor
/// belongs to the call.
bool keepsCursorAtEnd(const Or8Statement& statement) {
    return statement.origin == StatementOrigin::Prepared || statement.kind == OracleStatementKind::ProcedureCall;
}

Status endOfResult(Or8Statement& statement) {
    if (keepsCursorAtEnd(statement) || !statement.ttcCursor) {
        return Status::Ok;
    }
    return statement.freeTtcCursor(statement.ttcCursor);
}

/// The checked status of a fetch: 0 and 100, and the truncation of a LONG value, are rows; a NULL in an aggregate
/// is one too, with its warning dropped.
bool isFetchSuccess(std::int32_t checked) {
    if (checked == 0 || checked == statusValue(TTCStatus::NoData) || checked == oracleTruncation) {
        return true;
    }
    if (checked == oracleNullInAggregate) {
        ZoErrorKeeper::clearLastError();
        return true;
    }
    return false;
}

/// Refills the buffer with the next rows of the result; `pending` when the server has not answered yet.
Status fetchArray(Or8Statement& statement, std::uint32_t rows, bool& atEnd, bool& pending) {
    TTCStmt& cursor = *statement.ttcCursor;
    const std::int32_t status = fetchOn(statement, cursor, rows);
    pending = status == statusValue(TTCStatus::WouldBlock);
    if (pending) {
        return Status::Ok;
    }
    if (!isFetchSuccess(status)) {
        ignoreOutcome(endOfResult(statement));
        atEnd = true;
        return Status::Failed;
    }
    OracleRowBuffer& buffer = statement.rows;
    buffer.endOnShortBlock = true;
    const std::uint64_t total = cursor.rowCount;
    buffer.rowsInBuffer = static_cast<std::uint32_t>(total - std::min(total, buffer.rowsFetched));
    buffer.rowsFetched = total;
    if (buffer.rowsInBuffer == 0) {
        atEnd = true;
        return endOfResult(statement);
    }
    atEnd = false;
    return statement.translateFetchedRows();
}

/// Whether row `row` of the buffer holds one of the rows that the last fetch left there.
bool holdsRow(const OracleRowBuffer& buffer, std::int64_t row) {
    return row >= 0 && static_cast<std::uint64_t>(row) < buffer.rowsInBuffer;
}

/// `resumed`: the fetch of the last call had no answer yet, and is made again.
Status nextBufferedRow(Or8Statement& statement, bool resumed, bool& atEnd, bool& pending) {
    OracleRowBuffer& buffer = statement.rows;
    pending = false;
    bool serverHasNoMore = false;
    if (!resumed) {
        ++buffer.bufferRow;
        if (holdsRow(buffer, buffer.bufferRow)) {
            atEnd = false;
            return Status::Ok;
        }
        if (buffer.freeTempLobsOnFetch && buffer.rowsInBuffer != 0) {
            RETURN_IF_FAILED(statement.freeRowTemporaryLobs(buffer.rowsInBuffer));
        }
        // After a fetch, a block shorter than asked for says that nothing follows.
        serverHasNoMore = buffer.endOnShortBlock && buffer.rowsInBuffer != buffer.rowsPerFetch;
    }
    if (!serverHasNoMore && statement.ttcCursor) {
        bool ended = false;
        RETURN_IF_FAILED(fetchArray(statement, buffer.rowsPerFetch, ended, pending));
        if (pending) {
            return Status::Ok;
        }
        buffer.bufferRow = 0;
        if (ended) {
            atEnd = true;
            return Status::Ok;
        }
        atEnd = buffer.rowsInBuffer == 0;
        if (!atEnd) {
            return Status::Ok;
        }
    }
    buffer.rowsInBuffer = 0;
    atEnd = true;
    return endOfResult(statement);
}

} // namespace

bool Or8Statement::takesRowsInOrder() const {
    return !rows.hasUnfetchableColumn && !resume.isSuspended() && !servesCatalogResult() &&
           !(noMoreResults && kind == OracleStatementKind::ProcedureCall);
}

Status Or8Statement::fetchRow(bool& atEnd) {
    // Most rows are already in the buffer: the general path's first step, taken here without calling it.
    atEnd = false;
    if (takesRowsInOrder() && holdsRow(rows, rows.bufferRow + 1)) [[likely]] {
        ++rows.bufferRow;
        return Status::Ok;
    }
    return fetchRowInGeneral(atEnd);
}

Status Or8Statement::fetchRowInGeneral(bool& atEnd) {
    bool resumed = false;
    if (!takesRowsInOrder()) {
        if (rows.hasUnfetchableColumn) {
            return fail(Error::NotImplemented, OracleFetchMessage::UnfetchableColumn);
        }
        resumed = resume.pop<PendingFetch>().has_value();
        if (resumed) {
            // The application polls a fetch that the server had not answered.
            std::this_thread::sleep_for(std::chrono::milliseconds(ora().asyncSleepTime));
        } else if (noMoreResults && (kind == OracleStatementKind::ProcedureCall || servesCatalogResult())) {
            atEnd = true;
            return Status::Ok;
        } else if (servesCatalogResult() && fetchRowWithoutServer(atEnd)) {
            return Status::Ok;
        }
    }
    if (!resumed && !ttcCursor && rows.bufferRow + 1 >= static_cast<std::int64_t>(rows.rowsInBuffer)) {
        atEnd = true;
        return Status::Ok;
    }
    for (;; resumed = false) {
        bool pending = false;
        const Status step = nextBufferedRow(*this, resumed, atEnd, pending);
        if (failed(step)) {
            if (resumed) {
                resume.resume();
            }
            return step;
        }
        if (pending) {
            resume.suspend();
            resume.push(PendingFetch{});
            return Status::Ok;
        }
        if (resumed) {
            resume.resume();
        }
        if (atEnd || !servesCatalogResult() || keepsCatalogRow()) {
            return Status::Ok;
        }
    }
}

Status Or8Statement::fetchRowAt(SQLLEN row, SQLUSMALLINT& status, bool /*lock*/) {
    status = SQL_ROW_NOROW;
    if (cursorModel == OracleCursorModel::Keyset) {
        return keyset.fetchRow(*this, row, status);
    }
    if (cursorModel == OracleCursorModel::Static) {
        return cache.readRow(*this, row, status);
    }
    // A forward-only cursor moves on to the next row only.
    bool atEnd = false;
    RETURN_IF_FAILED(fetchRow(atEnd));
    status = atEnd ? SQL_ROW_NOROW : SQL_ROW_SUCCESS;
    return Status::Ok;
}

Status Or8Statement::translateFetchedRows() {
    if (!connection().translation.isLoaded() || !resultColumnCount) {
        return Status::Ok;
    }
    for (std::size_t number = 1; number <= *resultColumnCount && number <= ird().count(); ++number) {
        const Or8IRDRecord& record = column(number);
        SQLSMALLINT sqlType = 0;
        switch (record.oracleType) {
        case OracleType::Varchar2:
        case OracleType::Rowid:
        case OracleType::RowidDescriptor:
        case OracleType::Urowid:
            sqlType = SQL_VARCHAR;
            break;
        case OracleType::Char:
            sqlType = SQL_CHAR;
            break;
        case OracleType::TimestampTz:
            sqlType = ora().fetchTswtzAsTimestamp != 0 ? SQL_TYPE_TIMESTAMP : SQL_VARCHAR;
            break;
        default:
            // Numbers, dates and binary data are left as the server sent them; long and LOB values are not here.
            break;
        }
        if (sqlType == 0) {
            continue;
        }
        for (std::uint32_t row = 0; row < rows.rowsInBuffer; ++row) {
            const std::int16_t* indicator = record.indicatorAt(row);
            if (indicator == nullptr || *indicator == -1) {
                continue;
            }
            const std::uint16_t* length = record.lengthAt(row);
            const std::size_t size = length != nullptr ? *length : record.valueSize;
            RETURN_IF_FAILED(connection().translateToDriver(sqlType, ByteSpan(record.valueAt(row), size)));
        }
    }
    return Status::Ok;
}

Status Or8Statement::freeRowTemporaryLobs(std::uint32_t count) {
    TTCStmt* lobCursor = ttcCursor.get();
    if (lobCursor == nullptr || count == 0 || !resultColumnCount) {
        return Status::Ok;
    }
    Status outcome = Status::Ok;
    std::vector<ByteView> marked;
    for (std::uint32_t row = 0; row < count; ++row) {
        marked.clear();
        for (std::size_t number = 1; number <= *resultColumnCount && number <= ird().count(); ++number) {
            Or8IRDRecord& record = column(number);
            const std::int16_t* indicator = record.indicatorAt(row);
            if ((record.oracleType != OracleType::Clob && record.oracleType != OracleType::Blob) ||
                record.lob == nullptr || indicator == nullptr || *indicator == -1) {
                continue;
            }
            const ByteView locator(record.valueAt(row), std::min<std::size_t>(record.stride, lobLocatorSize));
            const TemporaryLobKind lobKind = temporaryLobKind(locator, oracle().connData.serverVersion);
            if (lobKind == TemporaryLobKind::NotTemporary ||
                (lobKind == TemporaryLobKind::MaybeShared &&
                 std::any_of(marked.begin(), marked.end(),
                             [&](ByteView other) { return sameLobLocator(locator, other); }))) {
                continue;
            }
            marked.push_back(locator);
            LobLocator copy{};
            std::copy(locator.begin(), locator.end(), copy.begin());
            const TTCStatus status =
                repeatWhileBlocked([&] { return lobCursor->freeTemporaryLob(record.lob.get(), copy); });
            if (failed(status)) {
                ignoreOutcome(checkTtcResult(status));
                outcome = Status::Failed;
            }
        }
    }
    return outcome;
}

} // namespace vantorel
