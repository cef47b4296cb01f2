#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantorel {

/// The sets of a parameter array that went to the server, and where their statuses go.
struct SentSets {
    /// The application's row (from 0) of each set sent, in the order sent.
    std::vector<std::size_t> rows;
    /// The statuses go to the application's rows; otherwise one behind the other, by each set's place among those
    /// sent, which the framework's execution of collected sets spreads over the rows that it left out.
    bool statusesByRow = false;
    /// The entries of the status array that a report fills.
    std::size_t statusCount = 0;
    /// The application's rows that the execution reached, ignored ones included.
    std::size_t rowsReached = 0;
};

/// The sets sent of an execution: `operations` is the application's operation array over `rowsReached` rows (empty
/// without one), `sent` the count of sets that went. The statement reads whole arrays itself and skips the ignored
/// rows; sets that the framework collected come one behind the other, the k-th being the k-th row not ignored.
[[nodiscard]] SentSets sentSetsOf(std::span<const SQLUSMALLINT> operations, std::size_t rowsReached, std::size_t sent,
                                  bool wholeArrays);

/// What the server tells of a parameter array that failed: the rows it affected before the failure.
struct ArrayFailure {
    SentSets sets;
    std::uint64_t rowsAffected = 0;
    /// Each set affects one row (INSERT ... VALUES), so the rows affected count the sets done.
    bool rowsCountSets = false;
};

/// How an execution of a parameter array is reported: a status for each set, the sets processed, the row that the
/// diagnostic names.
struct ArrayReport {
    std::vector<SQLUSMALLINT> statuses;
    SQLULEN rowsProcessed = 0;
    /// The application's row, from 1, that the diagnostic names; none when it cannot be known.
    std::optional<SQLLEN> failingRow;
    /// Some sets were carried out, whose changes stand.
    bool someSucceeded = false;
};

/// Where the server stops an array at its failing set, the sets before it are done: then the first sets sent are
/// SQL_PARAM_SUCCESS, the next SQL_PARAM_ERROR and the rest SQL_PARAM_UNUSED. Where the rows affected do not count
/// the sets, each set sent is SQL_PARAM_DIAG_UNAVAILABLE and no row is named. Ignored rows are SQL_PARAM_UNUSED.
[[nodiscard]] ArrayReport reportArrayFailure(const ArrayFailure& failure);

/// Every set sent ran: each has `status`, ignored rows SQL_PARAM_UNUSED.
[[nodiscard]] ArrayReport reportArraySuccess(const SentSets& sets, SQLUSMALLINT status);

} // namespace vantorel
