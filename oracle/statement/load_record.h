#pragma once

#include "framework/bulk/bulk_row_source.h"
#include "support/base/status.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

class Or8Statement;

/// The messages of the direct-path loads, of data files and of parameter arrays alike.
enum class OracleLoadMessage : std::int32_t {
    DirectPathNeedsNewerServer = 1239,
    LoadColumnsDoNotMatch = 1240,
    LoadTargetIsView = 1247,
};

/// An INSERT whose parameter arrays run as a direct-path load: the target and its columns in the order in which they
/// are loaded, the LONG column last.
struct OracleLoadRecord {
    std::u16string tableName;
    std::u16string schema;
    std::u16string table;
    /// Column names, in load order.
    std::vector<std::u16string> columnNames;
    /// For each load column, the parameter that feeds it, from 1.
    std::vector<std::uint16_t> columnPositions;
    /// The LONG column among the INSERT's columns (0-based, in the INSERT's order), or -1.
    std::int32_t longColumnIndex = -1;
    /// The load was prepared on the server and has been neither finished nor aborted.
    bool loadStarted = false;
    std::uint64_t rowTotal = 0;
    /// Hands out the parameter sets of the current execution as rows; made by the first execution.
    std::unique_ptr<BulkRowSource> rowSource;
};

/// The parameter arrays of the statement as the rows of a load, each load column fed by its parameter. A load column
/// count other than the record's fails with the load's mismatch error.
[[nodiscard]] Status makeParameterRows(Or8Statement& statement, const OracleLoadRecord& record,
                                       std::size_t loadColumnCount, std::unique_ptr<BulkRowSource>& rows);
/// Starts the next execution's rows; the rows that the load gave up since the last start.
void restartParameterRows(BulkRowSource& rows, std::size_t rowCount);
[[nodiscard]] const std::vector<std::size_t>& rejectedParameterRows(BulkRowSource& rows);

} // namespace vantorel
