// The report of a parameter array: the status of each set, by the application's row or by the set's place.

#include "oracle/statement/array_status.h"

namespace vantorel {
namespace {

// With row 1 of three ignored, `rows` is {0, 2}: set 1 reports at entry 2 by row, at entry 1 by
// place.
std::size_t statusEntry(const SentSets& sets, std::size_t set) {
    return sets.statusesByRow ? sets.rows[set] : set;
}

} // namespace

SentSets sentSetsOf(std::span<const SQLUSMALLINT> operations, std::size_t rowsReached, std::size_t sent,
                    bool wholeArrays) {
    SentSets sets;
    sets.statusesByRow = wholeArrays;
    sets.rowsReached = rowsReached;
    for (std::size_t row = 0; row < rowsReached && sets.rows.size() < sent; ++row) {
        // A row beyond the end of `operations` counts as sent, so an empty span ignores no row.
        if (row >= operations.size() || operations[row] != SQL_PARAM_IGNORE) {
            sets.rows.push_back(row);
        }
    }
    // By row, the count includes ignored rows, which keeps each `rows[set]` a valid index into the
    // statuses.
    sets.statusCount = wholeArrays ? rowsReached : sets.rows.size();
    return sets;
}

ArrayReport reportArrayFailure(const ArrayFailure& failure) {
    const SentSets& sets = failure.sets;
    ArrayReport report;
    report.statuses.assign(sets.statusCount, SQL_PARAM_UNUSED);
    report.someSucceeded = failure.rowsAffected > 0;
    report.rowsProcessed = sets.rowsReached;
    // Here the count can't tell which set failed, so each sent set gets the same status and
    // `failingRow` is not set.
    if (!failure.rowsCountSets) {
        for (std::size_t set = 0; set < sets.rows.size(); ++set) {
            report.statuses[statusEntry(sets, set)] = SQL_PARAM_DIAG_UNAVAILABLE;
        }
        return report;
    }
    // The affected count serves as the index of the failing set: with 2, sets 0 and 1 succeed, set
    // 2 fails and later ones stay unused.
    for (std::size_t set = 0; set < sets.rows.size(); ++set) {
        if (set < failure.rowsAffected) {
            report.statuses[statusEntry(sets, set)] = SQL_PARAM_SUCCESS;
        } else {
            report.statuses[statusEntry(sets, set)] = SQL_PARAM_ERROR;
            // Rows are reported from 1, ignored ones counted.
            report.failingRow = static_cast<SQLLEN>(sets.rows[set] + 1);
            report.rowsProcessed = sets.rows[set] + 1;
            break;
        }
    }
    return report;
}

ArrayReport reportArraySuccess(const SentSets& sets, SQLUSMALLINT status) {
    ArrayReport report;
    report.statuses.assign(sets.statusCount, SQL_PARAM_UNUSED);
    for (std::size_t set = 0; set < sets.rows.size(); ++set) {
        report.statuses[statusEntry(sets, set)] = status;
    }
    report.rowsProcessed = sets.rowsReached;
    report.someSucceeded = !sets.rows.empty();
    return report;
}

} // namespace vantorel
