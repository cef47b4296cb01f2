// The report of a parameter array that the server stopped at a failing set.

#include "oracle/statement/array_status.h"

#include <algorithm>

namespace vantorel {

ArrayFailureReport reportArrayFailure(const ArrayFailure& failure) {
    ArrayFailureReport report;
    report.statuses.assign(failure.arraySize, SQL_PARAM_UNUSED);
    const auto ignored = [&failure](std::size_t set) {
        return set < failure.operations.size() && failure.operations[set] == SQL_PARAM_IGNORE;
    };
    report.someSucceeded = failure.rowsAffected > 0;
    if (!failure.rowsCountSets) {
        for (std::size_t set = 0; set < failure.arraySize; ++set) {
            if (!ignored(set)) {
                report.statuses[set] = SQL_PARAM_DIAG_UNAVAILABLE;
            }
        }
        report.rowsProcessed = failure.arraySize;
        return report;
    }
    std::uint64_t done = 0;
    bool failed = false;
    for (std::size_t set = 0; set < failure.arraySize; ++set) {
        if (ignored(set)) {
            continue;
        }
        if (done < failure.rowsAffected) {
            report.statuses[set] = SQL_PARAM_SUCCESS;
            ++done;
        } else if (!failed) {
            report.statuses[set] = SQL_PARAM_ERROR;
            failed = true;
            report.failingRow = static_cast<SQLLEN>(set + 1);
        }
    }
    report.rowsProcessed = report.failingRow ? static_cast<SQLULEN>(*report.failingRow) : failure.arraySize;
    return report;
}

} // namespace vantorel
