#pragma once

#include "framework/statement/statement.h"
#include "oracle/connection/connection.h"
#include "oracle/sql/parser.h"
#include "oracle/statement/array_status.h"
#include "oracle/statement/deferred_lob_params.h"
#include "oracle/statement/descriptors.h"
#include "oracle/statement/keyset.h"
#include "oracle/statement/load_record.h"
#include "oracle/statement/parameter_binder.h"
#include "oracle/statement/procedure_call.h"
#include "oracle/statement/row_buffer.h"
#include "oracle/statement/sql_rewrite.h"
#include "oracle/statement/static_cache.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

/// The kind of a statement by its first word; a BEGIN block made from a call escape is a procedure call.
[[nodiscard]] OracleStatementKind classifyOracleStatement(std::u16string_view text, bool fromCallEscape);

/// How the result's cursor is served: by the server's cursor, through a keyset of ROWIDs, or from the static cache.
enum class OracleCursorModel : std::uint8_t { ForwardOnly, Keyset, Static };

/// When a text saved before a rewrite goes back.
enum class SavedTextRestore : std::uint8_t { None, AtExit, AtNextExecute };

struct DictionaryQuery;

/// What one execution leaves for the next prepare and execution of the statement.
struct OracleRunState {
    /// Prepare again without the return-value marker (PLS-00222), with a return value (PLS-00221), or an INSERT
    /// again (Oracle error 2031).
    bool retryWithoutReturnValue = false;
    bool retryWithReturnValue = false;
    bool retryInsert = false;
    /// Set by prepare; the analysis of the new text's parameters clears it.
    bool newlyPrepared = false;
    /// An execute call on the statement's cursor succeeded.
    bool executedOnce = false;
    /// The last execution produced no result columns.
    bool executedWithoutResult = false;
    /// The ROWID of the WHERE CURRENT OF target is bound.
    bool whereCurrentOfBound = false;
    /// The execution's parameter array has its statuses from the report of its failure.
    bool arrayReported = false;

    void clearRetries() { retryWithoutReturnValue = retryWithReturnValue = retryInsert = false; }
};

/// A describe of a text that has not run: whether it serves the defines, and the placeholder binds that a text with
/// markers needs, which a setting of the text drops.
struct OracleDescribeState {
    bool forDefines = false;
    bool placeholderBinds = false;
    std::vector<std::array<std::byte, sizeof(std::uint32_t)>> placeholderStorage;
};

/// The call that runs a statement: which of the two execute forms, with what.
struct ExecuteCall {
    std::uint32_t iterations = 0;
    ExecuteMode mode = ExecuteMode::Execute;
    /// The second form (call 0x5E); otherwise call 0x47.
    bool secondForm = false;
    /// Of the second form: the reply describes the result.
    bool describe = false;
    /// Rows asked for with the execute, and received; none asks for none.
    std::optional<std::uint32_t> prefetch;
    /// A call that would block returns at once, for the application to call again; otherwise it is repeated.
    bool leavesWhenBlocked = false;
};

/// The Oracle driver's statement. Its state lies in members that own it: the row buffer and the descriptors' records
/// (defines), the keyset, the static cache, the procedure call, the parameter binder and the direct-path load; the
/// statement forwards the framework's hooks to them.
///
/// `ttcCursor` is the cursor of the current result: the statement's own, or while a REF CURSOR result is current, the
/// cursor of that slot of `call` (the own one then waits in `call.parkedCursor`). Every cursor has one owner and is
/// freed once.
class Or8Statement : public BaseStatement {
public:
    explicit Or8Statement(Or8Connection& connection);
    ~Or8Statement() override;

    Or8Connection& oracle() const { return *oracle_; }
    Or8IRD& oraIrd() const { return static_cast<Or8IRD&>(ird()); }
    Or8IPD& oraIpd() const { return static_cast<Or8IPD&>(ipd()); }
    Or8IRDRecord& column(std::size_t number) const { return oraIrd().record(number); }
    const OracleOptions& ora() const { return oracle_->ora; }
    /// The code page of text on the session.
    std::int32_t sessionCodePage() const {
        return oracle_->server() != nullptr ? oracle_->server()->sessionCodePage : 0;
    }

    // The framework's hooks: the statement object.

    Status nextResult(bool& noMore) override;
    Status closeCursor() override;
    Status resetStatement(StatementEnd end) override;
    Status requestCancel() override;
    void cancelExecution() override;
    Status checkStmtAttrValue(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) override;
    void prepareAttributeBuffer(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength) override;
    Status resetAfterError() override;
    ParamArrayMode getParamArrayMode() override;
    Status setParamSetCount(std::size_t count) override;
    bool isLongDataParam(const BaseIPDRecord& parameter, SendMode piece) override;
    SQLSMALLINT getBulkTypeCode(const BaseIRDRecord& column) override;
    std::unique_ptr<BaseIRD> createIRD() override;
    std::unique_ptr<BaseIPD> createIPD() override;
    std::unique_ptr<BaseCofC> createCofC() override;
    /// Follows the statement to the connection that replaced a lost one; the lost session's cursors are dropped
    /// without a word to its server.
    Status setReadBufferTarget(BaseConnection& replacement) override;

    // Prepare and describe.

    Status prepareStatement(BaseSqlStringW& text) override;
    Status describeResultSet() override;
    Status buildPositionedSql(BaseStatement& cursorOwner, BaseSqlStringW& text) override;
    /// The ROWID of the current row of a keyset cursor; false when it stands on none.
    bool currentRowId(RowId& rowId) const;

    // Execute.

    Status executeStatement() override;
    Status getRowCount(SQLLEN& count) override;
    /// Runs one execute call on a cursor with the repeat of a call that would block; the status is the checked one:
    /// 0, 100, or the Oracle error number (or -1) with the errors posted.
    [[nodiscard]] std::int32_t runCall(TTCStmt& onCursor, ExecuteCall& plan);

    // Parameters; the binder does the work.

    Status sendParameters(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) override;
    Status resetParameters(bool unbound) override;
    Status isParamTypeSupported(SQLUSMALLINT number, const ParameterBinding& binding) override;
    Status describeParameters(SQLUSMALLINT number, ParameterDescription& description) override;
    /// Finds which parameters of an INSERT or UPDATE go to LONG, LOB and XMLType columns of the target table, and
    /// records every target column's type with the parser. A failure leaves no diagnostic.
    [[nodiscard]] Status analyseTargetColumns();

    // Defines.

    /// Lays out the row buffer for `rows.rowsPerFetch` rows and defines every result column on the cursor.
    [[nodiscard]] Status setupDefines(bool describeFirst);
    /// The cursor whose rows the result's columns are defined on.
    TTCStmt* resultCursor() const {
        return cursorModel == OracleCursorModel::Keyset ? keyset.cursor.get() : ttcCursor.get();
    }

    // Fetch, column values and long data: defined with the fetch.

    Status fetchRow(bool& atEnd) override;
    Status fetchRowAt(SQLLEN row, SQLUSMALLINT& status, bool lock) override;
    Status getColumnData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) override;
    BoundColumnDelivery boundColumnDelivery(SQLUSMALLINT column, SQLSMALLINT cType) override;
    BoundColumnDelivery wholeValueDelivery(SQLUSMALLINT column, SQLSMALLINT cType) override;
    Status getLongData(SQLUSMALLINT column, SQLSMALLINT cType, ZoDataSink& sink, bool& isNull) override;
    /// Converts the values that a fetch or an execute left in the buffer where they need it.
    [[nodiscard]] Status translateFetchedRows();
    /// Reads the whole result into the static cache.
    [[nodiscard]] Status cacheStaticRows(std::optional<std::uint32_t> prefetched);
    /// Builds the keyset query of a SELECT; a failure makes the cursor static.
    [[nodiscard]] Status buildKeysetQuery();
    [[nodiscard]] Status loadKeyset();
    [[nodiscard]] Status prepareKeysetRowQuery();
    /// Frees the temporary LOB locators of buffered rows 0 to `rows` - 1.
    [[nodiscard]] Status freeRowTemporaryLobs(std::uint32_t rows);

    // Catalog functions, as queries over the server's dictionary: defined with the catalog.

    Status queryTables(BaseInStringW types) override;
    Status queryColumns() override;
    Status querySpecialColumns(bool& notHandled) override;
    Status queryPrimaryKeys() override;
    Status queryForeignKeys() override;
    Status queryStatistics(bool internalCall) override;
    Status queryColumnPrivileges() override;
    Status queryTablePrivileges() override;
    Status queryProcedures() override;
    Status queryProcedureColumns() override;
    /// Whether the DBA views can be read through the link (empty for the local dictionary). The local answer is the
    /// connection's, probed once; a probe that fails leaves no diagnostic.
    bool probeDbaViews(std::u16string_view linkSuffix);
    /// Runs a dictionary query as the statement's result, its columns described as the query says.
    [[nodiscard]] Status runCatalogQuery(const DictionaryQuery& query);
    /// Column `number` of the catalog function's result, worked out from the current row of the dictionary query.
    [[nodiscard]] Status getCatalogData(SQLUSMALLINT number, SQLSMALLINT cType, BaseOutString& output);
    /// Column `number` of the dictionary query's current row as its define holds it; false for NULL.
    bool getRawColumnValue(SQLUSMALLINT number, ByteView& value) const;
    /// The SQL type of the current row's type name, by the query columns of the name, its precision and scale; 0 for
    /// a name that has none.
    SQLSMALLINT sqlTypeFromTypeName(SQLUSMALLINT name, SQLUSMALLINT precision, SQLUSMALLINT scale) const;
    /// The fetch of a catalog function's single row that the server is not asked for: whether it answered.
    bool fetchRowWithoutServer(bool& atEnd);
    /// Whether the row just fetched belongs to the catalog function's result; the procedure columns' ordinal moves.
    bool keepsCatalogRow();

    // The description of a called procedure: defined with the catalog.

    /// Describes the procedure that the call names and makes it `call.description`. `hasRefCursors`, when given, is
    /// set when the call has REF CURSOR arguments. A failure posts nothing of its own: the callers drop the last error
    /// and go on without a description.
    [[nodiscard]] Status describeProcedureCall(bool* hasRefCursors);
    /// Chooses the overload that fits the call's parameters; `force` chooses one even where no REF CURSOR needs it.
    [[nodiscard]] Status chooseProcedureOverload(bool force);
    [[nodiscard]] Status selectProcedureOverload(std::int32_t overload);
    /// Puts a placeholder for each REF CURSOR argument of the chosen overload into the call's text, once.
    [[nodiscard]] Status addRefCursorArguments();

    // Cursors.

    /// A cursor on the connection's session with this statement's time-outs.
    [[nodiscard]] Status newTtcCursor(std::unique_ptr<TTCStmt>& made);
    [[nodiscard]] Status freeTtcCursor(std::unique_ptr<TTCStmt>& freed);
    /// Passes a TTC status through the connection's check.
    std::int32_t checkTtcResult(TTCStatus status) { return oracle_->checkTtcResult(status); }
    /// Reads the remaining rows, so that their temporary LOBs are freed, and moves through the remaining results.
    void finishResultsForLobFree();

    // The state, by owner.

    std::unique_ptr<TTCStmt> ttcCursor;
    OracleRowBuffer rows;
    OracleKeyset keyset;
    OracleStaticCache cache;
    OracleProcedureCall call;
    /// The parser of the text as the server gets it; prepare loads it.
    Or8Parser parser;
    OracleParameterBinder binder{*this};
    std::unique_ptr<OracleLoadRecord> load;
    /// Whether this execution's array goes to the load: a record exists and its path is the load. Reports nothing.
    [[nodiscard]] bool loadWillRun();
    std::vector<DeferredLobParam> deferredLobParams;

    /// The statement that WHERE CURRENT OF names, and its cursor name, by which it is found again.
    std::weak_ptr<BaseStatement> currentOfTarget;
    std::u16string currentOfName;
    RowId currentOfRowId{};
    /// The text as the server takes it, and its kind.
    std::u16string serverSqlText;
    OracleStatementKind kind = OracleStatementKind::Other;
    OracleCursorModel cursorModel = OracleCursorModel::ForwardOnly;
    /// The text saved before a rewrite of this execution, and when it goes back.
    std::optional<std::u16string> savedSql;
    SavedTextRestore savedSqlState = SavedTextRestore::None;

    /// Columns of the result; none while not yet known.
    std::optional<std::uint16_t> resultColumnCount = 0;
    /// Parameter sets of the coming execution.
    std::size_t paramSetCount = 1;
    /// The parameter that targets a LONG column: none before the analysis, 0 for none.
    std::optional<std::uint16_t> longColumnParam;
    bool lobColumnParam = false;
    bool xmlColumnParam = false;
    std::uint16_t bindCounter = 0;
    std::uint16_t procColumnOrdinal = 0;
    SQLSMALLINT catalogRowSqlType = 0;

    /// No (further) result to fetch.
    bool noMoreResults = false;
    OracleRunState runState;
    OracleDescribeState describeState;

    /// Binds an empty value at every marker of the text, as a describe of a text with markers needs.
    Status bindPlaceholders(TTCStmt& onCursor);

private:
    BoundColumnDelivery directDelivery(std::vector<OracleDirectColumn>& entries, SQLUSMALLINT column,
                                       SQLSMALLINT cType);
    // Parameter description.
    Status describeCallParameter(SQLUSMALLINT number, ParameterDescription& description);
    Status analyseTargetColumn(const TTCDesc& column, std::size_t number, bool& stop);

    // The statement object.
    Status freeRefCursorSlots();
    void restoreOwnCursor();
    Status startNextRefCursor(bool& found);
    Status presentNoResults();
    void dropLostSessionState();

    // Fetching.
    /// Whether the next row is simply the buffer's next one, or the next fetch's: every column can be fetched, no
    /// fetch waits to be polled, the result is the server's own, and it is not that of a call whose results are done.
    /// Both paths of `fetchRow` settle the other cases by this one test.
    bool takesRowsInOrder() const;
    /// Every row that is not simply the next one in the buffer.
    [[nodiscard]] Status fetchRowInGeneral(bool& atEnd);

    // Prepare.
    Status applyRewrites(BaseSqlStringW& text, std::u16string& working);
    Status makeDeferredLobParams(const SqlRewrite& rewrite);
    // The procedure call: defined with it.
    /// Loads the parser with the text as the server gets it; for a call also describes it and adds what the
    /// description asks for.
    Status loadParser(StatementType hint, bool& resultExpected);
    /// Adapts the call's text to the parameters bound for this execution.
    Status prepareProcedureCall();
    /// Finds each parameter's bind again in the call's text as this execution sends it.
    void refreshBindPositions();
    /// Binds what the call's text holds beside the parameters: the REF CURSORs that it returns, and the value of a
    /// function that the application called as a procedure.
    Status bindRefCursorSlots(TTCStmt& onCursor);
    /// Makes the first REF CURSOR that came back open the current result; `noResult` when none did.
    Status openRefCursorResult(bool& noResult);
    Status setServerText(bool resultExpected);
    /// Sets `serverSqlText` on the statement's cursor, which drops its entries.
    Status setServerTextOnCursor();
    /// Makes a query's FOR UPDATE clause wait as the options say, or drops it when the query commits as it runs.
    /// A text that the parser cannot read fails only when the framework saw a clause in it.
    Status adjustForUpdateClause(std::u16string& text, bool clauseKnown);
    /// Puts the text saved before a return-value rewrite back into the parser and onto the cursor.
    Status restoreSavedText();
    Status describeAtPrepare();
    Status describeOnServer(TTCStmt& onCursor);
    Status describeColumn(std::size_t number, const TTCDesc& entry, std::size_t& rowWidth);
    void sizeArrayFetch(std::size_t rowWidth);

    // The direct-path load of parameter arrays: defined with it.
    Status matchDirectPathInsert();
    Status describeLoadTarget(OracleLoadRecord& record, std::size_t count, bool& matches);
    bool takeLoadColumns(OracleLoadRecord& record, const std::vector<const TTCDesc*>& columns, std::size_t count);
    /// Runs the execution as a load when the array is large enough; `ran` tells whether it did. Without a load,
    /// refuses a statement while the transaction holds an open load.
    Status runDirectPathLoad(bool& ran);
    /// What this execution does with its load record, before anything is reported or sent.
    enum class LoadPath {
        /// Set by set, or with values put at execution: the array runs as it is.
        Bypassed,
        /// The transaction has changed data already: a load cannot join it.
        AfterChanges,
        /// An array below the threshold, with no load required or open.
        Small,
        Load,
    };
    LoadPath chooseLoadPath();
    /// Starts the load on a cursor of its own; `refused` tells that the server will not load in this session.
    Status startLoad(bool& refused);
    Status streamParameterRows(std::size_t rowCount);
    /// Aborts the load when it is open, takes it off the connection's list and frees its cursor.
    void abandonOpenLoad();
    void setParameterStatuses(std::size_t rowCount, SQLUSMALLINT status);

    // Execute.
    /// The steps of an execution; the caller takes the failure exit.
    Status runExecution();
    Status convertKeysetToStatic();
    Status runStaticCursor(bool& done);
    Status setUpPlainExecution();
    Status bindCurrentOf();
    Status bindParameters(std::uint32_t iterations);
    ExecuteCall planExecuteCall();
    /// The execute call and what its outcome means; an asynchronous call taken up again starts here.
    Status runPlainCall(ExecuteCall plan);
    Status analyseFailure(std::int32_t status, bool& asSuccess);
    Status askForRetry();
    /// Fails, posting a general error when nothing was posted since the mark.
    Status failWithWords(const ErrorMark& mark);
    /// Whether the execution runs a parameter array of a statement without a result.
    bool runsParameterArray() const;
    SentSets sentParameterSets() const;
    void storeArrayReport(const ArrayReport& report);
    void reportArraySuccess(bool warned);
    Status reportArrayFailure(bool& someSucceeded);
    Status finishSuccess(const ExecuteCall& plan);
    Status successExit();

    // Defines.
    Status defineColumn(TTCStmt& onCursor, std::size_t number, const ColumnLayout& layout);

    Or8Connection* oracle_;
    /// The statement's own time-outs, which its cursors borrow.
    TTCTimeouts timeouts_;
};

} // namespace vantorel
