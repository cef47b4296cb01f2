#pragma once

#include "framework/statement/statement.h"
#include "tds/params/parameter_state.h"
#include "tds/readers/records.h"
#include "tds/statement/engine_binding.h"
#include "tds/statement/reply_tokens.h"
#include "tds/statement/server_cursor.h"
#include "tds/types/engine_state.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel {

class SswpStatement;
struct TdsReplyWalk;
class TdsNetReadBuffer;
class TdsNetReadFileBuffer;
class TdsNetWriteBuffer;
struct TdsTypeRow;

/// Where the statement stands with the compute rows of a result, each of which it offers as a result of one row.
enum class ComputeRowState : std::uint8_t {
    None,
    /// The main rows have stopped at an ALTROW, which the next result presents.
    AltRowAtHand,
    /// The compute row is the current result; the next fetch returns it.
    OnComputeRow,
    /// The compute row has been returned; the next result goes on with what follows it.
    Returned,
};

/// Where the statement stands in the rows of its current result.
struct TdsRowPosition {
    /// No row of the current result waits to be read.
    bool resultsConsumed = true;
    /// The last value of the row has been read, the token behind it not yet.
    bool rowEndPending = false;
    /// The row at hand came as an NBCROW; `nullBitmap` tells which of its columns have no value on the wire.
    bool isNbcRow = false;
    /// The row at hand still has values on the wire, from column `columnsRead` + 1 of the reply state.
    bool valuesPending = false;
    ComputeRowState computeRow = ComputeRowState::None;
    /// The description of the compute row at hand, one of the reply's.
    SswpIRD* computeDescriptor = nullptr;
    std::vector<std::byte> nullBitmap;

    bool isNullInRow(std::size_t column) const { return isNbcRow && isNullInNbcRowBitmap(nullBitmap, column); }
};

/// The sets of a parameter array whose replies are read one after the other: by the execution, and from the first set
/// that has a result on, by SQLMoreResults. A set's reply ends with its DONEPROC.
struct TdsArraySets {
    /// The set whose reply is being read; the array's size once the last has ended.
    std::size_t current = 0;
    /// The current set's status is written, from the result that it had.
    bool reported = false;
    /// The sets that have ended with an error.
    std::size_t failures = 0;
};

/// Which column catalog the statement's result comes from, whose rows need the driver's corrections.
enum class CatalogColumns { None, Columns, ProcedureColumns };

/// The values of a column catalog's row that its corrections go by.
struct CatalogRowValues {
    std::optional<SQLSMALLINT> dataType;
    std::u16string typeName;
    std::optional<SQLINTEGER> columnSize;
};

/// What SQLDescribeParam reports of one parameter marker, in marker order. Until something better is known, a
/// marker is a varchar of `unknownMarkerLength` characters.
struct TdsMarkerDescription {
    static constexpr SQLINTEGER unknownMarkerLength = 999;

    SQLINTEGER columnSize = unknownMarkerLength;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLSMALLINT decimalDigits = 0;
    SQLINTEGER nullable = SQL_NULLABLE_UNKNOWN;
    SQLINTEGER length = unknownMarkerLength;
    SQLINTEGER octetLength = unknownMarkerLength;
    SQLINTEGER precision = 0;
    const TdsTypeRow* typeRow = nullptr;
    /// Of a column that describes it: the column is an identity column.
    bool identity = false;
};

/// A parameter of a called procedure, as the server's catalog describes it.
struct TdsProcedureParameter {
    SQLSMALLINT dataType = 0;
    SQLSMALLINT decimalDigits = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    SQLUSMALLINT ordinalPosition = 0;
    SQLINTEGER columnSize = 0;
    SQLINTEGER charOctetLength = 0;
    std::u16string typeName;
    std::u16string columnName;
};

/// The parameters as the driver has inferred them from the statement's text. Forgotten with the text.
struct TdsParameterDescriptions {
    std::vector<TdsMarkerDescription> slots;
    std::vector<TdsProcedureParameter> procedureParameters;
    /// The call began with "? =".
    bool hasReturnValue = false;
    /// The slots are valid.
    bool described = false;
    /// The description failed once; the defaults are the answer from then on.
    bool defaultsOnly = false;
};

/// The type row of a procedure's parameter: the row of its type name, or else the row that its SQL type falls back to.
const TdsTypeRow& typeInfoForProcColumn(const TdsProcedureParameter& entry);
const TdsTypeRow& typeInfoForSqlType(SQLSMALLINT sqlType);

/// Writes "null" for a parameter marker of a text that is described without values, and returns its length.
std::size_t nullMarkerText(std::span<char16_t> buffer);
/// The batch that describes a text under SET FMTONLY: every @Pn of the text, which end at `markerEnds`, is null.
std::u16string fmtOnlyDescribeText(std::u16string_view own, const std::vector<std::size_t>& markerEnds);

/// What a parameter array that goes as a bulk load keeps on its statement between executions. The bulk load defines
/// it.
class TdsBulkInsert {
public:
    virtual ~TdsBulkInsert() = default;
    /// Rows wait in an open bulk-load message, which the execution sends.
    virtual bool rowsPending() const = 0;
    /// Ends the message and reads its reply.
    virtual Status sendRows(SswpStatement& statement) = 0;
};

/// The SQL Server driver's statement.
///
/// A connection carries one request and one reply at a time. When a statement starts a request while another
/// statement's reply is still unread, the rest of that reply is first moved into the other statement's spool, from
/// which it goes on reading as from the wire. The connection's `pendingStatement` names the one statement whose reply
/// is on the wire.
class SswpStatement : public BaseStatement, public TdsStatementBinding, public TdsParameterHost {
public:
    /// The row count of a reply that has reported none.
    static constexpr std::int64_t noRowCount = -1;

    SswpStatement(BaseConnection& connection, TdsEngineConnection& engine);
    ~SswpStatement() override;

    // The statement as the engine sees it.

    TdsEngineConnection& engineConnection() override { return *engine_; }

    // The statement as the parameter code sees it.

    BaseStatement& baseStatement() override { return *this; }
    TdsEngineStatement& engineStatement() override { return *this; }
    /// Prepares the statement as a server cursor with sp_cursorprepare; the cursor opens when it executes.
    Status prepareServerCursor() override;
    /// A whole parameter array of an INSERT goes as the rows of one bulk load. Defined with the bulk load.
    Status sendParameterToBulkLoad(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) override;

    Status startRequest(TdsPacketType type) override;
    Status sendRequest() override;
    Status processResults() override;
    Status runBatch(std::u16string_view text) override;
    /// Runs a batch that the driver sends for its own purposes, with no ROWCOUNT in force over its rows.
    Status runOwnQuery(std::u16string_view text);
    Status sendCatalogRequest(bool noRetry, bool scanOnly, bool& errorNoted) override;
    std::u16string buildRowCountText(std::int32_t& newRowCount) override;
    void recordRowCount(std::int32_t rowCount) override { engine_->sessionRowCount = rowCount; }
    Status bringRowCountTo(std::int32_t limit) override;

    // The framework's hooks.

    Status postCreate() override;
    Status prepareStatement(BaseSqlStringW& text) override;
    Status executeStatement() override;
    Status getRowCount(SQLLEN& count) override;
    Status nextResult(bool& noMore) override;
    Status sendParameters(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) override;
    Status resetParameters(bool unbound) override;
    ParamArrayMode getParamArrayMode() override { return ParamArrayMode::WholeArrays; }
    Status onFetch(SQLSMALLINT orientation, SQLLEN offset) override;
    Status fetchRow(bool& atEnd) override;
    Status fetchRowAt(SQLLEN row, SQLUSMALLINT& status, bool lock) override;
    PositionedOpSupport getPositionedOpSupport(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock) override;
    Status getColumnData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) override;
    BoundColumnDelivery boundColumnDelivery(SQLUSMALLINT number, SQLSMALLINT cType) override;
    /// A reader delivers a whole value for SQLGetData as it delivers a bound column's.
    BoundColumnDelivery wholeValueDelivery(SQLUSMALLINT number, SQLSMALLINT cType) override {
        return boundColumnDelivery(number, cType);
    }
    Status getLongData(SQLUSMALLINT column, SQLSMALLINT cType, ZoDataSink& sink, bool& isNull) override;
    Status getDriverColumnAttr(SQLUSMALLINT column, SQLUSMALLINT field, BaseOutString& text, SQLLEN* value) override;
    Status closeCursor() override;
    Status resetStatement(StatementEnd end) override;
    Status requestCancel() override { return Status::Ok; }
    void cancelExecution() override;
    Status checkStmtAttrValue(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) override;
    std::unique_ptr<BaseIRD> createIRD() override;
    std::unique_ptr<BaseIPD> createIPD() override;
    std::unique_ptr<BaseCofC> createCofC() override;
    Status setReadBufferTarget(BaseConnection& replacement) override;
    Status describeResultSet() override;
    Status describeParameters(SQLUSMALLINT number, ParameterDescription& description) override;
    Status buildPositionedSql(BaseStatement& cursorOwner, BaseSqlStringW& text) override;
    /// The statement learns the kind of its text while it is prepared, and is described by that kind.
    bool needsFullBulkPrepare() override { return true; }

    // Describing without executing.

    /// Describes the result of the text by sp_describe_first_result_set.
    Status describeFirstResultSet();
    /// Fills the procedure parameter list of the call that the text makes from the server's catalog.
    Status describeProcedureParams();
    Status describeProcedureParameters(std::vector<std::u16string>& names) override;
    /// Runs a batch under SET FMTONLY ON on a statement of its own and copies the description of its result. A
    /// failure on the server is no failure: the copy is then empty.
    Status describeColumnsOf(std::u16string_view query, std::vector<TdsMarkerDescription>& columns);

    // The catalog hooks, which call the server's catalog procedures; their bodies are in the catalog room.

    Status queryColumnPrivileges() override;
    Status queryColumns() override;
    Status queryForeignKeys() override;
    Status queryPrimaryKeys() override;
    Status queryProcedureColumns() override;
    Status queryProcedures() override;
    Status querySpecialColumns(bool& notHandled) override;
    Status queryStatistics(bool internalCall) override;
    Status queryTablePrivileges() override;
    Status queryTables(BaseInStringW types) override;
    std::span<const SQLUSMALLINT> getCatalogExtraColumns(CatalogKind kind) override;

    // The request life cycle, for the driver's own rooms.

    /// Finishes what is left of this statement's reply on its current reader.
    Status drainResults();
    /// Goes back to the connection's reader once a spooled reply has been read.
    Status leaveSpool();
    /// Releases the prepared statement that the server holds, and those that the parameters have let go of.
    Status closeServerHandle();
    Status releaseServerHandles();
    /// Runs the SET ROWCOUNT that the next request needs as a batch of its own.
    Status applyRowCount();

    // Server cursors.

    /// Whether the execution runs the statement as a server cursor.
    bool usesServerCursor();
    bool hasServerCursor() const { return serverCursor.open; }
    /// Writes the request of a cursor procedure in the connection's request writer; it is not sent.
    Status openServerCursor(TdsProcId procedure);
    /// Makes the given row of the cursor current; the status may be absent.
    Status fetchCursorRow(SQLLEN row, SQLUSMALLINT* status);
    /// Closes the open cursor on the server; it stays prepared.
    Status closeServerCursor();
    /// Closes the cursor and releases its preparation.
    Status releaseServerCursor();

    TdsServerCursor serverCursor;

    SswpIRD& sswpIrd() const { return static_cast<SswpIRD&>(ird()); }
    SswpIPD& sswpIpd() const { return static_cast<SswpIPD&>(ipd()); }
    bool isActive() const { return engine_->pendingStatement == static_cast<const TdsEngineStatement*>(this); }
    bool readsSpool() const;

    /// The SQL_ATTR_MAX_ROWS that SET ROWCOUNT applies; 0 is none.
    std::int32_t maxRows = 0;
    TdsRowPosition rows;
    /// Set by the catalog query whose result the statement serves.
    CatalogColumns catalogColumns = CatalogColumns::None;
    /// The columns procedure failed, and SQLColumns asks only for the shape of its result.
    bool catalogShapeOnly = false;
    /// Of an INSERT whose parameter arrays have gone as bulk loads.
    std::unique_ptr<TdsBulkInsert> bulkInsert;

private:
    TdsNetReadBuffer& connectionReader() const { return engine_->packetReader(); }
    TdsNetWriteBuffer& requestWriter() const { return engine_->requestWriter(); }
    /// Values stay in the reply until they are asked for. A server cursor's rows are read whole, as the state of each
    /// is its last value.
    bool inPlaceMode() const { return engine_->engineOptions.longDataCacheSize < 0 && !serverCursor.open; }
    std::uint8_t token() const;
    Status nextToken();
    Status processToken();

    // Starting a request.
    Status spoolActiveReply(SswpStatement& active);
    Status beginImplicitTransaction();
    Status releaseActive();

    // Execution.
    Status abandonRequest();
    Status executeBatch();
    Status executeRpc();
    Status executeArrays();
    Status finishArrays(std::size_t sent, std::size_t failures);
    /// The sets of the array that the application has not marked to be ignored.
    std::size_t sentSets() const;
    Status sendAndProcess();
    bool isCallText();

    // Server cursors.
    Status executeServerCursor();
    Status writeCursorArguments(TdsProcId procedure, std::int32_t fetchSize);
    Status readCursorReply();
    Status nameServerCursor();
    Status sendCursorFetch(SQLLEN row, std::int32_t rowCount);
    Status readCursorRow(SQLUSMALLINT& status);
    Status cacheCursorLongValues();
    Status sendCursorCall(TdsProcId procedure, std::int32_t handle);
    std::int32_t cursorFetchSize(bool forFetch) const;
    Status readNextRow(bool& atEnd);
    /// The step of `fetchRow` on a server cursor.
    Status fetchNextCursorRow(bool& atEnd);

    // The reply walk.
    Status walkToken(TdsReplyWalk& walk);
    void walkPastDone(TdsReplyWalk& walk);
    Status walkPastDoneProc(TdsReplyWalk& walk);
    Status walkIntoDescription(TdsReplyWalk& walk);
    Status finishWalk(const TdsReplyWalk& walk);
    Status closeResultStep();
    bool stopsClosingStep();
    Status skipRowsToResultEnd();
    /// `nextResult`, which leaves the description alone unless a new result is `described`: a drain reads past
    /// results that the statement's own users still describe by it.
    Status advanceResult(bool& noMore, bool& described);
    Status reportNextResult(bool& noMore);
    /// The current result has no columns.
    void describeNoColumns();
    // The sets of an array, as their replies pass.
    void endArraySet();
    void reportArraySetResult();
    void writeArraySetStatus(std::size_t set);
    /// The first set from this one on that the application has not marked to be ignored.
    std::size_t nextSentSet(std::size_t from) const;

    // Rows and values.
    std::uint16_t columnCount() const { return result.columnCount; }
    /// The records whose readers hold the values of the current row: the compute row's while it is the result.
    SswpIRD& valueDescriptor() const {
        return showsComputeRow() && rows.computeDescriptor != nullptr ? *rows.computeDescriptor : sswpIrd();
    }
    SswpIRDRecord& column(std::size_t number) const { return valueDescriptor().record(number); }
    bool showsComputeRow() const {
        return rows.computeRow == ComputeRowState::OnComputeRow || rows.computeRow == ComputeRowState::Returned;
    }
    Status presentComputeRow();
    Status readComputeRow();
    void restoreMainDescription();
    Status advanceComputeRows(bool& presented);
    Status readNullBitmap();
    /// On the way of every row, so it is part of `readNextRow`.
    [[gnu::always_inline]] inline Status readRowIntoCache();
    /// `nextToken` at the end of a row's values.
    [[gnu::always_inline]] inline Status nextTokenAfterRow();
    Status skipRestOfRow();
    Status readForwardTo(SQLUSMALLINT target, bool skipTarget);
    /// `getColumnData` for a value that its reader did not deliver at once; `wholeTried` when it was asked to.
    [[gnu::noinline]] Status convertColumnData(SQLUSMALLINT number, SQLSMALLINT cType, BaseOutString& output,
                                               bool wholeTried);
    /// `errorAmongRows`: an ERROR token came after the last row, so the DONE that closes the rows reports it.
    Status finishRowsAtDone(bool& atEnd, bool errorAmongRows);
    /// `processResults`, for a reply in which an ERROR token may already have been met.
    Status walkResults(bool errorMet);
    void installOctetLengthReaders();
    Status readCatalogRow(SQLUSMALLINT shift, CatalogRowValues& values);
    Status correctCatalogValue(SQLUSMALLINT number, SQLSMALLINT cType, BaseOutString& output);

    // Describing without executing.
    Status describeByServerPrepare();
    Status describeWithFmtOnly();
    Status switchFmtOnlyOff();
    void finishDescription();
    Status readFirstResultSet(SswpStatement& inner, std::u16string_view declarations);
    Status readProcedureParams(SswpStatement& inner);
    Status inferParameters(bool& gaveUp);
    void storeDescribedParameters();
    /// Forgets what SQLDescribeParam found, for a new text.
    void forgetParameterDescriptions();

    /// Another after a failover.
    TdsEngineConnection* engine_;
    std::unique_ptr<TdsNetReadFileBuffer> spool_;
    /// The batch that describes the prepared text under SET FMTONLY, once built.
    std::u16string fmtOnlyText_;
    TdsParameterDescriptions parameterDescriptions_;
    /// The main result's description while a compute row takes its place.
    std::unique_ptr<SswpIRD> mainDescription_;
    SQLUSMALLINT mainColumnCount_ = 0;
    /// While the replies of a parameter array's sets are read.
    std::optional<TdsArraySets> arraySets_;
};

} // namespace vantorel
