#pragma once

#include "drda/connection/connection.h"
#include "drda/params/parameter_host.h"
#include "drda/query/batch.h"
#include "drda/query/cancel.h"
#include "drda/sql/statement_text.h"
#include "drda/statement/execute_request.h"
#include "drda/statement/query_request.h"
#include "drda/statement/statement_owner.h"
#include "drda/types/direct_values.h"
#include "drda/wire/read_buffer.h"
#include "drda/wire/write_buffer.h"
#include "framework/catalog/catalog_info.h"
#include "framework/statement/statement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

class NrqConnection;
class ErrorMark;

/// The driver's own statement attributes.
enum class NrqStatementAttribute : SQLINTEGER {
    /// 0 or 1: a parameter array runs as one atomic chain.
    AtomicParameterArrays = 1057,
};

/// The package letter of a request: the package of the section that a statement runs in.
enum class NrqPackageLetter : char16_t { Plain = u'A', Held = u'B', Call = u'C' };

/// The mark in `DrdaDescriptor::driverFlags` of a parameter descriptor that the procedure's catalog described.
inline constexpr std::uint32_t nrqDescribedFromCatalog = 0x2;

/// Where the statement stands with the expansion of a catalog row into several (one per column of an index or key).
struct NrqCatalogExpansion {
    std::uint16_t rowCount = 0;
    std::uint16_t rowIndex = 0;
    /// The table-statistics row was returned; a second one is passed over.
    bool statisticsRowReturned = false;
    /// The catalog query produced nothing.
    bool emptyResult = false;
    /// The rows come from a catalog procedure of the server (SQLColumns and SQLTables), as they are.
    bool procedureMode = false;
    /// Leading result columns that come straight from the server's row.
    std::uint16_t queryColumnCount = 0;
    /// The catalog function whose rows the statement serves; set by the catalog queries.
    std::optional<CatalogKind> kind;
};

/// What the prepare made of the statement's text. A reset forgets it.
struct NrqPreparedForm {
    /// It opens a cursor, and runs through the query request.
    bool isQuery = false;
    /// A text of several statements, which runs as a batch.
    bool isBatch = false;
    /// Without parameters it runs at once, unprepared.
    bool executeImmediate = false;
    /// Parameter markers stand in CASTs, which give their types.
    bool hasCast = false;
    /// The server has lost the prepared statement, so the next execution prepares it again.
    bool reprepare = false;
    /// The result columns, or the batch's first node, are described.
    bool described = false;
};

/// Where the current execution stands.
struct NrqRunState {
    /// It ran since it was prepared, or since its cursor was closed; the engine clears it when it closes the cursor
    /// on the server.
    bool executed = false;
    /// Set by the engine while it has an atomic chain open for a parameter array.
    bool atomicChainOpen = false;
    /// A reply that an asynchronous execution did not wait for is still to come.
    bool replyPending = false;
    /// The select list of the current execution was rewritten for its LOB columns.
    bool lobRewriteDone = false;
    /// The open's reply begins with the description of a prepare sent in the same chain: its first reading stops
    /// there, and the query data is read after the columns are described.
    bool openReplyDescribes = false;
    /// The chain of a parameter array carries the statement's prepare ahead of its first row. Until the chain has
    /// gone out, the statement is still to be prepared again.
    bool arrayPrepareInChain = false;
};

/// The NRQ driver's statement. All of its server traffic goes through two requests on its own reply reader and
/// request writer over the connection's session: the query request for a statement that opens a cursor, the execute
/// request for every other. A text of several statements runs as a batch whose nodes have requests of their own.
///
/// It is used under the framework's lock for its connection. `cancelExecution` alone runs on another thread while
/// the call waits on the server; it touches only the cancel and the atomic flags.
class NRQStatement : public BaseStatement,
                     public NrqParameterHost,
                     public DrdaParameterBinder,
                     public NrqUnitOfWorkListener {
public:
    NRQStatement(NrqConnection& connection);
    ~NRQStatement() override;

    // The framework's hooks: the statement's life (statement.cpp).

    Status postCreate() override;
    Status closeCursor() override;
    Status resetStatement(StatementEnd end) override;
    Status requestCancel() override;
    void cancelExecution() override;
    Status checkStmtAttrValue(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) override;
    Status getStmtAttrValue(SQLINTEGER attribute, SQLPOINTER value) override;
    SQLSMALLINT getDefaultReadCType(const BaseIRDRecord& column) override;
    Status setReadBufferTarget(BaseConnection& replacement) override;
    Status setParamSetCount(std::size_t count) override;
    /// The server has closed the cursors that it did not hold, or all of them.
    void onUnitOfWorkEnded(bool closeAllCursors, std::optional<bool> reprepare) override;

    // Preparing (prepare.cpp).

    Status prepareStatement(BaseSqlStringW& text) override;
    ParamArrayMode getParamArrayMode() override;
    /// A value's length goes with the value itself, so a table load never sets it as the parameter's.
    bool isLongDataParam(const BaseIPDRecord& /*parameter*/, SendMode /*piece*/) override { return false; }

    // Executing and fetching (execution.cpp, fetch.cpp).

    Status executeStatement() override;
    Status describeResultSet() override;
    Status getRowCount(SQLLEN& count) override;
    Status fetchRow(bool& atEnd) override;
    Status nextResult(bool& noMore) override;

    // Column values and the result's description (column_values.cpp, column_description.cpp).

    Status getColumnData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) override;
    BoundColumnDelivery boundColumnDelivery(SQLUSMALLINT column, SQLSMALLINT cType) override;
    BoundColumnDelivery wholeValueDelivery(SQLUSMALLINT column, SQLSMALLINT cType) override;
    /// Column `column` of the query's row as the server sent it, but for the fix-ups that make the rows of the catalog
    /// procedure for SQLColumns ODBC's.
    Status getQueryColumnData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output);
    /// `readDirectly` once the row's values are found up to the column.
    [[gnu::noinline]] Status readFoundDirectly(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output);
    /// The column's value of the current row through the general conversion, its row's values found up to it.
    [[gnu::noinline]] Status deliverColumnValue(DrdaResultSetRequest& results, SQLUSMALLINT column, SQLSMALLINT cType,
                                                BaseOutString& output);
    /// Fills the IRD from the current result set, and marks the statement (or the batch's current node) described.
    Status describeColumns();
    /// The code page of the text of a result column whose value has the CCSID; 0 for bytes. Each column's CCSID is
    /// mapped when the result is described, not for each value.
    std::int32_t columnTextCodePage(SQLUSMALLINT number, std::uint16_t ccsid);

    // Parameters (the parameter room, through the host).

    Status sendParameters(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) override;
    Status resetParameters(bool unbound) override;
    Status describeParameters(SQLUSMALLINT number, ParameterDescription& description) override;
    /// Moves a call's return status and output values into the application's buffers.
    Status returnOutputParameters();

    // The statement as the parameter code sees it.

    BaseStatement& baseStatement() override { return *this; }
    NrqConnection& nrqConnection() override { return connection_; }
    DrdaStatementRequest& parameterRequest(SQLUSMALLINT number, std::size_t& index) override;
    const CastParameterType* castParameter(SQLUSMALLINT number) const override;
    Status writeArrayRow(std::uint32_t row) override;
    /// An array sent as one chain prepares its statement at its first row: where the server describes input, in a
    /// round trip of its own before the row is written; else in the chain of the row (`inChain`), where the first
    /// row's write puts it. Nothing where it is prepared.
    [[nodiscard]] Status prepareArray(bool& inChain);
    /// The server describes a statement's input at its prepare, so that values are converted by the description.
    bool describesBeforeValues() const;
    /// Sets the rows' bookkeeping up at the first row of an array.
    [[nodiscard]] Status beginArray();
    bool isQueryStatement() const override { return preparedForm_.isQuery; }
    bool isBatchStatement() const override { return preparedForm_.isBatch; }
    bool isCallStatement() const override { return execute_.isCall; }

    // The statement as a descriptor whose value must be converted again sees it.

    std::uint32_t boundParameterCount() const override;
    std::uint32_t parameterArraySize() const override;
    Status sendParameter(std::uint32_t number, std::uint32_t row) override;

    // What the other rooms of the driver read.

    /// The request of the current statement: the query request for a query, else the execute request; in a batch the
    /// current node's.
    DrdaStatementRequest& currentRequest();
    DrdaQueryStatementRequest& queryRequest() { return query_; }
    DrdaExecuteStatementRequest& executeRequest() { return execute_; }
    /// The result set whose rows `fetchRow` and `getColumnData` serve, or null.
    DrdaResultSetRequest* currentResultSet() const { return currentResultSet_; }
    NrqConnection& nrq() const { return connection_; }
    DrdaCommunication& session() const;
    const std::u16string& statementText() const { return text_; }
    /// The table and schema that the FROM clause of the last query named, where the server's description lacks them.
    const std::optional<FromClauseNames>& fromNames() const { return fromNames_; }
    void clearFromNames() { fromNames_.reset(); }
    NrqBatch& batch() { return batch_; }
    bool isDescribed() const { return preparedForm_.described; }
    void setDescribed(bool described) { preparedForm_.described = described; }

    NrqCatalogExpansion catalog;

    // The catalog functions (the catalog room).

    Status queryColumns() override;
    Status queryStatistics(bool forSpecialColumns) override;
    Status queryTables(BaseInStringW types) override;
    Status queryProcedures() override;
    Status queryProcedureColumns() override;
    Status queryPrimaryKeys() override;
    Status queryForeignKeys() override;
    /// The value of a column of the ODBC result of a catalog query, made from the query's row in the server's terms.
    Status getCatalogData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output);
    /// Replaces the execute request's parameter descriptors by those of the procedure that the CALL names, as the
    /// server's catalog describes them. Fails with message 6083 when the catalog has no such procedure.
    Status describeProcedureParameters() override;

    // What both threads see.

    /// The engine's time-out cancelled the statement.
    bool cancelledByTimeout() const { return cancel_.timedOut(); }

private:
    /// The engine's view of the statement; its names would clash with the framework's.
    class EngineOwner final : public DrdaStatementOwner {
    public:
        explicit EngineOwner(NRQStatement& statement) : statement_(statement) {}
        std::uint32_t queryTimeout() const override;
        std::uint32_t interruptTimeout() const override;
        void useQueryTimeout(std::uint32_t seconds) override;
        void useConnectionTimeout() override;
        void markQueryTimedOut() override;
        bool cancelExecution() override;
        void abortSocket() override;
        bool suppressesReadOnly() const override;
        std::uint32_t parameterSetSize() const override;
        bool isQuery() const override;
        bool cursorsClosedByUnitOfWork() const override;
        bool usesAtomicChains() const override;
        bool atomicChainOpen() const override;
        void setAtomicChainOpen(bool open) override;
        bool asyncReplyPending() const override;
        void setAsyncReplyPending(bool pending) override;
        bool cursorLeftOpen() const override { return statement_.run_.executed; }
        void cursorClosedOnServer() override { statement_.run_.executed = false; }
        DrdaBatchElement* currentBatchElement() override { return element_; }
        void setCurrentBatchElement(DrdaBatchElement* element) override { element_ = element; }
        /// A node's diagnostics stay on its list until the batch has run.
        void flushRowDiagnostics(DrdaBatchElement& /*element*/) override {}
        bool elementDiagnosticsStopped() const override { return statement_.batchKeepsThreadList(); }

    private:
        NRQStatement& statement_;
        DrdaBatchElement* element_ = nullptr;
    };

    // The statement's life.
    void prepareBuffers();
    /// Under autocommit a statement that ran, or was described, ends its unit of work when it is closed or reset.
    Status commitIfNeeded();
    void takeSessionPackage();
    void resetRequests();
    void emptyWriter();

    // Preparing.
    Status prepareSingle(BaseSqlStringW& text, std::u16string& own);
    Status checkTextLength(std::size_t length, bool atLowLevelOnly) const;
    bool decideBatch(const BaseSqlStringW& text, std::u16string_view own) const;
    Status splitIntoBatch(std::u16string_view own);
    Status prepareBatch();
    Status prepareCall();
    Status prepareCastParameters(std::u16string_view own, std::span<const std::size_t> markers);
    void readFromNames();
    Status setStatementText(std::u16string_view text);
    void setPackageLetter(DrdaStatementRequest& request, NrqPackageLetter letter);
    /// Casts the character LOB columns of the query's select list to long character data. When that changes the
    /// text (`changed`), the query that the server holds open is closed and the query's request reset, to be prepared
    /// again with the new text; `openInReply`: the rest of an open's reply, whose reading stopped at the description,
    /// is read first.
    Status castLobColumns(bool openInReply, bool& changed);
    Status describeBatch();

    // Executing.
    enum class PrepareForm { None, InChain, WithDescribe };
    ReplyWait replyWait() const;
    /// A failure of a request that was cancelled or timed out is reported as such.
    Status reportInterruption(Status status);
    Status runExecution();
    PrepareForm executionPrepareForm(SQLUSMALLINT parameterCount);
    /// The prepare with the describe of its parameters, in a round trip of its own.
    Status writePrepare(DrdaStatementRequest& request);
    /// Empties the write buffer of an execution that failed before it was sent; a prepare written into it in the
    /// same chain is made again at the next execution.
    void dropUnsentChain(PrepareForm form);
    /// Sends the chain; an asynchronous statement whose reply has not come suspends the call.
    Status sendExecution(DrdaStatementRequest& request);
    Status executeQuery(PrepareForm form);
    Status finishQuery();
    Status executeOther(PrepareForm form);
    Status finishOther();
    Status finishCall();
    Status finishArray();
    /// Looks for the reply that an asynchronous execution did not wait for; without it the call stays suspended.
    Status receivePending(bool& arrived);
    void clearArrayState();

    // A batch.
    /// An atomic batch without a query keeps its diagnostics on the thread's list.
    bool batchKeepsThreadList() const;
    Status executeBatch();
    Status finishBatch();
    Status writeBatchChain(bool executing);
    Status processBatchReplies(bool executing);
    Status describeFirstNode();

    // Fetching.
    /// Maps the CCSID of each column of the current result set to its code page.
    void mapColumnCodePages();
    /// The server has described the current result again since the statement described it.
    [[nodiscard]] bool describedAgain() const {
        return currentResultSet_ == describedResults_ && currentResultSet_->descriptions != describedDescriptions_;
    }
    /// Describes the result again for the application, after a row whose fetch ended in `outcome`.
    [[gnu::noinline]] Status describeAgain(Status outcome);
    Status fetchCatalogRow(bool& atEnd);
    Status readCatalogInteger(SQLUSMALLINT column, SQLINTEGER& value);
    Status readCatalogText(SQLUSMALLINT column, std::u16string& text);
    Status nextBatchResult(bool& noMore);
    /// Moves to the next statement of the batch and its first result.
    Status enterBatchNode(bool& noMore);

    // The catalog.
    /// Starts a catalog function's result of so many columns.
    void beginCatalogResult(CatalogKind kind, std::uint16_t columnCount);
    /// Runs a call of a catalog procedure, or a catalog query in the catalog package. Unless the native errors are
    /// asked for, a server's error leaves an empty result and no diagnostics.
    Status runCatalogCall(std::u16string_view text);
    Status runCatalogQuery(std::u16string_view text);
    Status finishCatalogRun(Status status, const ErrorMark& mark);
    Status readProcedureParameters();

    NrqConnection& connection_;
    EngineOwner engineOwner_{*this};
    DrdaNetReadBuffer reader_;
    DrdaNetWriteBuffer writer_;
    DrdaQueryStatementRequest query_;
    DrdaExecuteStatementRequest execute_;
    NrqBatch batch_;
    NrqCancel cancel_;

    std::u16string text_;
    DrdaResultSetRequest* currentResultSet_ = nullptr;
    std::vector<std::optional<CastParameterType>> castParameters_;
    std::optional<FromClauseNames> fromNames_;
    /// Each result column's CCSID and the code page of its text, as the last description mapped them.
    struct ColumnCodePage {
        std::uint16_t ccsid = 0;
        std::int32_t codePage = 0;
    };
    std::vector<ColumnCodePage> columnPages_;
    /// How a result column's values go straight into a buffer of one C type, chosen for a column and its CCSID under
    /// the code pages of the application.
    struct DirectDelivery {
        /// The result set whose description made the entry: set in every entry of `directColumns_`.
        const DrdaResultSetRequest* results = nullptr;
        /// The statement that the entry is of, for `deliverWhole`.
        const NRQStatement* statement = nullptr;
        const DrdaDescriptor* descriptor = nullptr;
        SQLUSMALLINT number = 0;
        std::uint16_t ccsid = 0;
        SQLSMALLINT cType = 0;
        std::int32_t applicationCodePage = 0;
        std::int32_t wideCodePage = 0;
        /// What NULL leaves in the buffer.
        std::uint8_t nullTerminator = 0;
        /// The byte order of the rows' numbers that it was chosen for.
        bool littleEndian = false;
        /// The CCSID and byte order as the result set's value forms give them.
        std::uint32_t form = 0;
        DrdaDirectDelivery delivery;
    };
    /// For each result column: the delivery of its bound buffer, that of the last SQLGetData through
    /// `getColumnData`, and the one that the framework holds for SQLGetData (chosen only when it asks, so that a
    /// call in another C type cannot change it under the framework).
    struct DirectColumn {
        DirectDelivery bound;
        DirectDelivery read;
        DirectDelivery whole;
    };
    std::vector<DirectColumn> directColumns_;
    /// The result set whose columns the entries were made for, and how many descriptions it had had then.
    const DrdaResultSetRequest* describedResults_ = nullptr;
    std::uint32_t describedDescriptions_ = 0;
    /// The columns up to this one are decoded as each row is fetched, for the bound columns delivered directly.
    std::size_t directThrough_ = 0;
    /// The entry of the column for one use, its delivery chosen for the C type; null where the column has none.
    DirectDelivery* chosenDirectEntry(SQLUSMALLINT number, DirectDelivery DirectColumn::*use, SQLSMALLINT cType);
    /// Chooses the delivery anew unless it was made for the same C type, CCSID and code pages.
    const DrdaDirectDelivery& chooseDirectDelivery(DirectDelivery& entry, SQLSMALLINT cType);
    /// The column's value of the current row straight from the row where the entry's delivery allows, through the
    /// general conversion where it does not. The entry is the current result set's, and its row's values are found
    /// up to the column.
    Status readDirectly(DirectDelivery& entry, SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output);
    [[gnu::noinline]] const DrdaDirectDelivery& chooseDirectDeliveryAnew(DirectDelivery& entry, SQLSMALLINT cType);
    static bool deliverDirectly(const void* source, const BaseOutString& output);
    /// `deliverDirectly` for SQLGetData: false for everything that `getColumnData` would not take straight from the
    /// row.
    static bool deliverWhole(const void* source, const BaseOutString& output);
    /// What `deliverDirectly` does with a value that is not left in the row, or not in the entry's CCSID and byte
    /// order: a NULL that the row's reading has reached, in a column of that CCSID and byte order, is delivered;
    /// anything else is left to the conversion.
    [[gnu::noinline]] static bool deliverNotInRow(const DirectDelivery& entry, const BaseOutString& output);
    [[gnu::noinline]] static bool deliverNull(const DirectDelivery& entry, const BaseOutString& output);

    /// The attribute 1057.
    bool atomicParameterArrays_ = false;
    NrqPreparedForm preparedForm_;
    NrqRunState run_;
};

} // namespace vantorel
