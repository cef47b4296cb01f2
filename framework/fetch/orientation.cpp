/*
 * Turns a fetch orientation and its offset into `cursor.rowsetStart`, without fetching the rows
 * there. `resolveOrientation` limits the offset and picks a move, and each row number that a move
 * works out goes through `moveTo`, where `rowsetStartAt` makes a start, before-start or after-end
 * position of it. Moves measured from the end of the result count its rows first and store the new
 * start only once the count has succeeded.
 */
#include "framework/fetch/orientation.h"

#include "framework/execute/execute_core.h"
#include "framework/fetch/bookmarks.h"
#include "framework/fetch/row_positioning.h"

namespace vantorel {
namespace {

class RowsetMove {
public:
    RowsetMove(BaseStatement& statement, const FetchRequest& request)
        : statement_(statement), start_(statement.cursor.rowsetStart),
          size_(static_cast<std::int64_t>(request.rowsetSize)) {}

    // Steps by the size of the last rowset, not the new one, so a changed array size skips no
    // rows: from row 11 after a rowset of 10 the next starts at 21.
    Status next() {
        return start_ == CursorPosition::beforeStart
                   ? moveTo(1)
                   : relative(static_cast<std::int64_t>(statement_.cursor.lastRowsetSize));
    }

    // With 25 rows and a size of 10 this is row 16; with 4 rows it is row 1, without the warning
    // that `prior` gives.
    Status last() {
        SQLLEN rows = 0;
        RETURN_IF_FAILED(countRows(rows));
        return moveTo(std::max<std::int64_t>(rows - size_ + 1, 1));
    }

    Status prior() {
        if (start_ != CursorPosition::afterEnd) {
            // From row 6 with a size of 10, row -4 becomes row 1 with a warning; from row 1 the
            // cursor goes before the start.
            return start_ > 1 ? moveToOrFirst(start_ - size_) : moveTo(CursorPosition::beforeStart);
        }
        SQLLEN rows = 0;
        RETURN_IF_FAILED(countRows(rows));
        return moveToOrFirst(rows - size_ + 1);
    }

    Status absolute(std::int64_t offset) {
        SQLLEN rows = 0;
        if (offset < 0) {
            RETURN_IF_FAILED(countRows(rows));
            // Counts back from the end: of 25 rows, -1 names row 25 and -25 row 1, while -30 leads
            // before the start.
            offset += std::int64_t{rows} + 1;
        }
        return moveTo(offset);
    }

    Status relative(std::int64_t offset) {
        if (start_ == CursorPosition::beforeStart) {
            return moveTo(offset);
        }
        std::int64_t from = start_;
        if (start_ == CursorPosition::afterEnd) {
            if (offset >= 0) {
                return Status::Ok;
            }
            SQLLEN rows = 0;
            RETURN_IF_FAILED(countRows(rows));
            // After the end, the cursor counts as standing just behind the last row: with 25 rows,
            // an offset of -10 leads from 26 to 16.
            from = std::int64_t{rows} + 1;
        }
        // A step back of at most one rowset is cut off at row 1 with a warning, a longer one leads
        // before the start. From row 6 with a size of 10, -8 gives row 1 and -12 gives
        // before-start.
        return -offset > size_ ? moveTo(from + offset) : moveToOrFirst(from + offset);
    }

    /// SQLExtendedFetch passes the bookmark itself as the offset.
    Status bookmark(std::int64_t offset, FetchKind kind) {
        if (statement_.options.useBookmarks == SQL_UB_OFF) {
            return fail(Error::FetchTypeOutOfRange);
        }
        if (!usesRowNumberBookmarks(statement_)) {
            return Status::Ok;
        }
        std::int64_t row = 0;
        if (kind == FetchKind::FetchScroll) {
            RETURN_IF_FAILED(readFetchBookmark(statement_, row));
        }
        return moveTo(row + offset);
    }

    Status moveTo(std::int64_t row) {
        start_ = rowsetStartAt(row, size_);
        return Status::Ok;
    }

private:
    Status moveToOrFirst(std::int64_t row) {
        if (row < 1) {
            warn(Error::FetchBeforeFirstRowset);
        }
        return moveTo(std::max<std::int64_t>(row, 1));
    }

    Status countRows(SQLLEN& rows) {
        return runToEnd(statement_, [&] { return statement_.getResultRowCount(rows); });
    }

    BaseStatement& statement_;
    SQLLEN& start_;
    std::int64_t size_;
};

} // namespace

Status resolveOrientation(BaseStatement& statement, const FetchRequest& request) {
    RowsetMove move(statement, request);
    // Keeps the negation and the sums in the moves within 64 bits, whatever offset the application
    // passes.
    const auto offset = std::clamp<std::int64_t>(request.offset, -farthestRow, farthestRow);
    switch (request.orientation) {
    case SQL_FETCH_NEXT:
        return move.next();
    case SQL_FETCH_FIRST:
        return move.moveTo(1);
    case SQL_FETCH_LAST:
        return move.last();
    case SQL_FETCH_PRIOR:
        return move.prior();
    case SQL_FETCH_ABSOLUTE:
        return move.absolute(offset);
    case SQL_FETCH_RELATIVE:
        return move.relative(offset);
    case SQL_FETCH_BOOKMARK:
        return move.bookmark(offset, request.kind);
    default:
        return Status::Ok;
    }
}

} // namespace vantorel
