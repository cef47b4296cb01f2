#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantorel {

/// What the server tells of a parameter array that failed: the rows it affected before the failure.
struct ArrayFailure {
    /// The application's operation array, or empty: a set marked SQL_PARAM_IGNORE was not sent.
    std::span<const SQLUSMALLINT> operations;
    std::size_t arraySize = 0;
    std::uint64_t rowsAffected = 0;
    /// Each set affects one row (INSERT ... VALUES), so the rows affected count the sets done.
    bool rowsCountSets = false;
};

/// How the failure is reported: a status for each set, the sets processed, the row that the diagnostic names.
struct ArrayFailureReport {
    std::vector<SQLUSMALLINT> statuses;
    SQLULEN rowsProcessed = 0;
    /// The set, from 1, that the diagnostic names; none when it cannot be known.
    std::optional<SQLLEN> failingRow;
    /// Some sets were carried out, whose changes stand.
    bool someSucceeded = false;
};

/// Where the server stops an array at its failing set, the sets before it are done: then the first sets sent are
/// SQL_PARAM_SUCCESS, the next SQL_PARAM_ERROR and the rest SQL_PARAM_UNUSED. Where the rows affected do not count
/// the sets, each set sent is SQL_PARAM_DIAG_UNAVAILABLE and no row is named. Ignored sets are SQL_PARAM_UNUSED.
[[nodiscard]] ArrayFailureReport reportArrayFailure(const ArrayFailure& failure);

} // namespace vantorel
