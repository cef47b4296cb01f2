#pragma once

// The statement of the in-memory driver. Besides the SQL of memory_sql.h it takes these commands, each on its own:
//
//   LOG          a result with one row for each hook call since the last LOG, such as "execute" or "send 1 mode 0"
//   SET name n   changes a switch of the connection (the table in memory_statement.cpp)
//   WAIT         runs until it is cancelled
//   CALL ...     also as an escape: logs each value as "value text", and gives every output parameter the first one
//   QUOTE ?      a result with the parameter as a literal, in angle brackets
//   ECHO text    a result with the text as the driver received it
//
// With SQL_ATTR_ASYNC_ENABLE each prepare, execution and fetched row is suspended once.

#include "framework/statement/statement.h"
#include "tests/framework/memory_driver/memory_sql.h"

#include <condition_variable>
#include <deque>

namespace vantorel::test {

class MemoryConnection;

/// What the statements of one connection share.
struct MemorySession {
    void note(std::u16string line);
    std::vector<std::u16string> takeLog();

    ParamArrayMode arrayMode = ParamArrayMode::SetBySet;
    /// Preparing a query describes its result at once.
    bool describesAtPrepare = true;
    /// The next so many executions and fetched rows succeed, and the one after them finds the link lost.
    std::optional<int> callsUntilLinkLoss;
    /// The server drops its prepared statements at a commit.
    bool commitDeletes = false;
    /// The literal arguments of a call go as parameters: the second argument is binary, all others are text.
    bool sendsCallLiterals = false;
    /// The next execution asks to be prepared and executed once more.
    bool executesAgain = false;
    bool refusesForUpdate = false;
    bool rowCountFails = false;
    /// The next row count is unknown.
    bool rowCountUnknown = false;
    /// The row of every result that a scrollable cursor finds deleted, or 0.
    SQLLEN deletedRow = 0;
    /// A streamed value is marked as one whose end the driver has dropped.
    bool dropsEndOfStreams = false;
    /// SQL_GETDATA_EXTENSIONS offers nothing.
    bool readsColumnsInOrder = false;

private:
    std::mutex mutex_;
    std::vector<std::u16string> log_;
};

class MemoryStatement : public BaseStatement {
public:
    using BaseStatement::BaseStatement;

    Status prepareStatement(BaseSqlStringW& text) override;
    Status describeResultSet() override;
    ParamArrayMode getParamArrayMode() override { return session().arrayMode; }
    Status setParamSetCount(std::size_t count) override;
    Status sendParameters(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) override;
    Status resetParameters(bool unbound) override;
    Status executeStatement() override;
    Status getRowCount(SQLLEN& count) override;
    Status nextResult(bool& noMore) override;
    Status fetchRow(bool& atEnd) override;
    Status fetchRowAt(SQLLEN row, SQLUSMALLINT& status, bool lock) override;
    Status getColumnData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) override;
    Status getLongData(SQLUSMALLINT column, SQLSMALLINT cType, ZoDataSink& sink, bool& isNull) override;
    // After "SET nativeRowChanges 1" keyset cursors change their rows through these, which only write the log.
    Status beginRowInsert() override { return note(u"begin insert"); }
    Status beginRowUpdate() override { return note(u"begin update"); }
    Status setRowColumnValue(SQLUSMALLINT column, const std::optional<ValueSource>& value) override;
    Status finishRowInsert() override { return note(u"finish insert"); }
    Status finishRowUpdate() override { return note(u"finish update"); }
    Status deleteRow() override { return note(u"delete"); }
    void abortRowChange() override { session().note(u"abort"); }
    // These only write the log.
    Status exportResultToFile(std::u16string_view dataFile, const ExportOptions& settings,
                              std::u16string_view logFile) override;
    Status closeCursor() override;
    Status resetStatement(StatementEnd end) override;
    Status requestCancel() override;
    void cancelExecution() override;

protected:
    /// Makes the result the current one, before its first row.
    void serve(MemoryResult served);
    MemoryConnection& memoryConnection() const;
    MemorySession& session() const;

private:
    Status note(std::u16string line) const;
    bool suspendsNow();
    Status checkLink();
    Status runCommand();
    Status waitForCancel();
    Status executeSets();
    Status executeCall();
    Status serveLiteral();
    void describeCallArguments();
    Status takeValue(std::size_t set, SQLUSMALLINT number, const void* data, SQLLEN length);
    Status takeBoundArray(SQLUSMALLINT number);
    void describe(const MemoryTable& table);
    const MemoryValue& valueAt(SQLUSMALLINT column) const;

    std::u16string sql_;
    /// The values sent since the last execution, by parameter set.
    std::map<std::size_t, MemoryRow> sets_;
    std::string pieces_;
    bool piecesAreNull_ = false;
    MemoryResult current_;
    std::deque<MemoryResult> later_;
    std::size_t row_ = 0;

    std::mutex cancelMutex_;
    std::condition_variable cancelled_;
};

/// Takes pairs of a name and a number, separated by blanks.
Status setMemorySwitches(MemoryConnection& connection, std::u16string_view pairs);

} // namespace vantorel::test
