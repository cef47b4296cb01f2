#pragma once

#include "framework/bulk/bulk_row_source.h"
#include "oracle/connection/connection.h"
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
    /// A warning: the array ran as ordinary inserts, since the transaction had already changed data.
    ArrayInsertedWithoutLoad = 1243,
    /// A load and other statements in one transaction.
    LoadCannotShareTransaction = 1244,
    LoadTargetIsView = 1247,
    /// The failed execution aborted an open load that held the rows of earlier executions of the transaction.
    EarlierLoadedRowsDiscarded = 1254,
};

/// An INSERT whose parameter arrays run as a direct-path load: the target and its columns in the order in which they
/// are loaded, the LONG column last.
///
/// While autocommit is off the load stays open on its cursor from the first execution of the transaction to its end:
/// the record is then listed on the connection, which finishes the load at a commit and aborts it at a rollback. A
/// record that goes while its load is open (the statement is prepared again, reset or freed) hands the load's cursor
/// to the connection, so that the transaction still ends the load.
struct OracleLoadRecord final : PendingLoadStatement {
    explicit OracleLoadRecord(Or8Connection& owner) : connection(&owner) {}
    OracleLoadRecord(const OracleLoadRecord&) = delete;
    OracleLoadRecord& operator=(const OracleLoadRecord&) = delete;
    ~OracleLoadRecord() override;

    TTCStatus finishLoad() override;
    TTCStatus abortLoad() override;
    void clearLoadStarted() override { loadStarted = false; }
    /// Forgets the cursor of a session that is gone, without a word to its server.
    void forgetLostSession();

    Or8Connection* connection;
    /// The cursor that carries the load; kept while the load is open.
    std::unique_ptr<TTCStmt> cursor;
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
/// Starts the next execution's rows: the sets of the array's rows 0 to `rowLimit` - 1 that are not ignored, at most
/// `setLimit` of them.
void restartParameterRows(BulkRowSource& rows, std::size_t setLimit, std::size_t rowLimit);
/// A set that the load gave up: its row of the array, and its place among the sets sent (from 0).
struct RejectedSet {
    std::size_t row = 0;
    std::size_t ordinal = 0;
};
/// The sets that the load gave up since the last start.
[[nodiscard]] const std::vector<RejectedSet>& rejectedParameterRows(BulkRowSource& rows);
/// The parameter sets of the execution that went to the load, those given up included.
[[nodiscard]] std::size_t parameterRowsSent(BulkRowSource& rows);

} // namespace vantorel
