/*
 * Puts the cursor on a row given by its number, taken from the catalog result, the client cursor
 * or the driver. A row reached with a lock is noted in `cursor.positionedRow` until
 * `finishPositionedRow` clears the note and releases the row. Where only the presence of a row can
 * be asked, the rows are counted by probing through the same move, after which the cursor is put
 * back.
 */
#include "framework/fetch/row_positioning.h"

#include "framework/execute/execute_core.h"
#include "framework/fetch/client_cursor.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace vantorel {
namespace {

/// Finds the last row of a result that only tells whether it has a given row.
class RowCountProbe {
public:
    explicit RowCountProbe(BaseStatement& statement) : statement_(statement) {}

    // Narrows the exponent of a power of two first, then the row. With 100 rows, rows 2, 4 and 16
    // exist and 256 does not; bisecting the exponents 4 to 7 gives 6, and bisecting rows 64 to 127
    // gives 100.
    Status count(SQLLEN& rows) {
        SQLLEN present = 0;
        SQLLEN absent = 0;
        RETURN_IF_FAILED(bracketExponent(present, absent));
        // The count stops at the largest 32-bit number, beyond which no row is probed.
        if (present == highestExponent) {
            rows = rowOf(present);
            return Status::Ok;
        }
        RETURN_IF_FAILED(bisect(present, absent - 1, rowOf));
        // An exponent of 0 only says that row 2 is absent. Starting from 0 makes the last search
        // probe row 1, so an empty result gives 0.
        rows = present != 0 ? rowOf(present) : 0;
        return bisect(rows, rowOf(present + 1) - 1, [](SQLLEN row) { return row; });
    }

private:
    static constexpr SQLLEN highestExponent = std::numeric_limits<std::int32_t>::digits;

    static SQLLEN rowOf(SQLLEN exponent) {
        return exponent < highestExponent ? SQLLEN{1} << exponent : std::numeric_limits<std::int32_t>::max();
    }

    Status probe(SQLLEN row, bool& exists) {
        SQLUSMALLINT status = SQL_ROW_SUCCESS;
        RETURN_IF_FAILED(runToEnd(statement_, [&] { return statement_.positionToRow(row, status, false); }));
        // A deleted row still exists here, as it keeps its number.
        exists = status != SQL_ROW_NOROW;
        return Status::Ok;
    }

    Status bracketExponent(SQLLEN& present, SQLLEN& absent) {
        for (const SQLLEN exponent : std::to_array<SQLLEN>({1, 2, 4, 8, 16, highestExponent})) {
            bool exists = false;
            RETURN_IF_FAILED(probe(rowOf(exponent), exists));
            (exists ? present : absent) = exponent;
            if (!exists) {
                break;
            }
        }
        return Status::Ok;
    }

    /// Raises `low` to the largest number up to `high` whose row exists.
    Status bisect(SQLLEN& low, SQLLEN high, SQLLEN (*rowFor)(SQLLEN)) {
        while (low < high) {
            // Rounded up, so that `low = middle` makes progress: between 4 and 5 the middle is 5,
            // whereas 4 would repeat forever.
            const SQLLEN middle = low + (high - low + 1) / 2;
            bool exists = false;
            RETURN_IF_FAILED(probe(rowFor(middle), exists));
            if (exists) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return Status::Ok;
    }

    BaseStatement& statement_;
};

} // namespace

Status BaseStatement::positionToRow(SQLLEN row, SQLUSMALLINT& status, bool lock) {
    // Tested before any source is asked, so a count by probing also ends at the row limit.
    if (isBeyondMaxRows(*this, row)) {
        status = SQL_ROW_NOROW;
        return Status::Ok;
    }
    if (servesCatalogResult()) {
        status = catalogInfo->moveToRow(static_cast<std::size_t>(row));
    } else if (usesClientCursor()) {
        status = getCachedRowStatus(*this, row);
    } else {
        RETURN_IF_FAILED(fetchRowAt(row, status, lock));
    }
    if (lock && !resume.isSuspended() && (status == SQL_ROW_SUCCESS || status == SQL_ROW_UPDATED)) {
        cursor.positionedRow = row;
    }
    return Status::Ok;
}

Status BaseStatement::finishPositionedRow() {
    // Cleared before the release, so a release that fails is not tried a second time.
    const SQLLEN row = std::exchange(cursor.positionedRow, 0);
    const SQLUSMALLINT status = getRowStatus(cursor.rowsetIndex);
    const bool isHeld = status == SQL_ROW_SUCCESS || status == SQL_ROW_SUCCESS_WITH_INFO || status == SQL_ROW_UPDATED;
    if (row != 0 && isHeld && failed(releasePositionedRow(row))) {
        setRowStatus(cursor.rowsetIndex, SQL_ROW_ERROR);
        return Status::Failed;
    }
    return Status::Ok;
}

Status BaseStatement::countRowsByProbing(SQLLEN& count) {
    RETURN_IF_FAILED(RowCountProbe(*this).count(count));
    // The application may ask for the count between two fetches, and then go on reading or changing its row.
    const bool readsOnFromHere = servesCatalogResult() && cursor.rowsetStart == CursorPosition::beforeStart;
    // A catalog result is read on from its own place, which the probes have moved, so it is put
    // back even before the first fetch.
    if (!cursor.isOnRowset() && !readsOnFromHere) {
        return Status::Ok;
    }
    SQLUSMALLINT status = SQL_ROW_SUCCESS;
    return runToEnd(*this, [&] { return positionToRow(cursor.currentRow(), status, false); });
}

} // namespace vantorel
