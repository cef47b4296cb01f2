#pragma once

#include "framework/connection/connection.h"
#include "framework/descriptor/application_descriptor.h"
#include "framework/descriptor/implementation_descriptor.h"
#include "framework/diag/errors.h"
#include "framework/diag/in_string.h"
#include "framework/diag/out_string.h"
#include "framework/statement/bound_delivery.h"
#include "framework/statement/file_attributes.h"
#include "framework/statement/resume_stack.h"
#include "framework/statement/statement_state.h"
#include "support/stream/data_stream.h"
#include "support/stream/memory_stream.h"

#include <atomic>
#include <memory>
#include <span>

namespace vantorel {

class BaseSqlString;
enum class CatalogKind;

/// Whether a reset is the statement's last.
enum class StatementEnd { Reuse, Drop };

/// A statement handle, and the base of each driver's statement.
///
/// The `sql` functions are the ODBC functions, each between the entry and exit steps of `runApi`. The virtual
/// functions are the hooks of a driver. The rest is the framework's work, which drivers may call in turn; where a
/// heading names a room, that room has the bodies. Every operation but `sqlCancel` runs under the call's lock.
class BaseStatement : public ConnectionStatement, public DescriptorUser {
public:
    explicit BaseStatement(BaseConnection& connection);
    ~BaseStatement() override;

    /// Completes a new statement with what needs the derived class: the descriptors.
    virtual Status postCreate();

    // The ODBC functions.

    SQLRETURN sqlCancel();
    SQLRETURN sqlCloseCursor();
    /// With SQL_DROP a success has deleted the statement.
    SQLRETURN sqlFreeStmt(SQLUSMALLINT option);
    SQLRETURN sqlGetStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* length);
    SQLRETURN sqlSetStmtAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    SQLRETURN sqlSetScrollOptions(SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowsetSize);
    SQLRETURN sqlNumResultCols(SQLSMALLINT* count);
    SQLRETURN sqlDescribeCol(SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* nameLength,
                             SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
    SQLRETURN sqlColAttribute(SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufferLength,
                              SQLSMALLINT* textLength, SQLLEN* number);

    SQLRETURN sqlBindParameter(SQLUSMALLINT number, SQLSMALLINT direction, SQLSMALLINT cType, SQLSMALLINT sqlType,
                               SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER value, SQLLEN bufferLength,
                               SQLLEN* lengthOrIndicator);
    SQLRETURN sqlNumParams(SQLSMALLINT* count);
    SQLRETURN sqlDescribeParam(SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* decimalDigits,
                               SQLSMALLINT* nullable);
    SQLRETURN sqlParamData(SQLPOINTER* token);
    SQLRETURN sqlPutData(SQLPOINTER data, SQLLEN lengthOrIndicator);

    SQLRETURN sqlPrepare(SQLWCHAR* text, SQLINTEGER length);
    SQLRETURN sqlExecute();
    SQLRETURN sqlExecDirect(SQLWCHAR* text, SQLINTEGER length);
    SQLRETURN sqlMoreResults();
    SQLRETURN sqlRowCount(SQLLEN* count);

    SQLRETURN sqlBindCol(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                         SQLLEN* lengthOrIndicator);
    /// These two run for each row and each value, and issue a call once more themselves when it asks for that.
    SQLRETURN sqlFetch();
    SQLRETURN sqlFetchScroll(SQLSMALLINT orientation, SQLLEN offset);
    SQLRETURN sqlExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowsFetched, SQLUSMALLINT* statuses);
    SQLRETURN sqlGetData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                         SQLLEN* lengthOrIndicator);
    SQLRETURN sqlGetCursorName(SQLWCHAR* name, SQLSMALLINT bufferLength, SQLSMALLINT* length);
    SQLRETURN sqlSetCursorName(SQLWCHAR* name, SQLSMALLINT length);
    SQLRETURN sqlSetPos(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock);
    SQLRETURN sqlBulkOperations(SQLSMALLINT operation);

    SQLRETURN sqlColumnPrivileges(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table,
                                  BaseInStringW column);
    SQLRETURN sqlColumns(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table, BaseInStringW column);
    SQLRETURN sqlForeignKeys(BaseInStringW primaryCatalog, BaseInStringW primarySchema, BaseInStringW primaryTable,
                             BaseInStringW foreignCatalog, BaseInStringW foreignSchema, BaseInStringW foreignTable);
    SQLRETURN sqlGetTypeInfo(SQLSMALLINT type);
    SQLRETURN sqlPrimaryKeys(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table);
    SQLRETURN sqlProcedureColumns(BaseInStringW catalog, BaseInStringW schema, BaseInStringW procedure,
                                  BaseInStringW column);
    SQLRETURN sqlProcedures(BaseInStringW catalog, BaseInStringW schema, BaseInStringW procedure);
    SQLRETURN sqlSpecialColumns(SQLUSMALLINT identifierType, BaseInStringW catalog, BaseInStringW schema,
                                BaseInStringW table, SQLUSMALLINT scope, SQLUSMALLINT nullable);
    SQLRETURN sqlStatistics(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table, SQLUSMALLINT unique,
                            SQLUSMALLINT accuracy);
    SQLRETURN sqlTablePrivileges(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table);
    SQLRETURN sqlTables(BaseInStringW catalog, BaseInStringW schema, BaseInStringW table, BaseInStringW types);

    // Hooks: preparing and executing. A hook that has to wait calls `resume.suspend()`, succeeds, and is called again.

    virtual Status prepareStatement(BaseSqlStringW& text);
    virtual Status prepareStatementNarrow(BaseSqlString& text);
    /// Executes with the values sent since the last execution, and describes a new result set.
    virtual Status executeStatement() = 0;
    /// The rows that the last execution affected, or -1.
    virtual Status getRowCount(SQLLEN& count) = 0;
    virtual Status nextResult(bool& noMore);
    /// Fills the IRD and `result`.
    virtual Status describeResultSet();
    /// Prepares the key condition of a positioned statement that the server cannot carry out itself.
    virtual Status buildPositionedSql(BaseStatement& cursorOwner, BaseSqlStringW& text);

    // Hooks: parameters. They are numbered as `getParamRecord` numbers them.

    /// The length is in bytes, or SQL_NULL_DATA or SQL_DEFAULT_PARAM. For a pure output parameter it is whatever the
    /// application's variable holds. A piece may end inside a character.
    virtual Status sendParameters(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) = 0;
    /// Forgets the values sent since the last execution; `unbound` says that the application has reset its bindings.
    virtual Status resetParameters(bool /*unbound*/) { return Status::Ok; }
    virtual ParamArrayMode getParamArrayMode() { return ParamArrayMode::SetBySet; }
    /// The number of collected sets that the next execution has.
    virtual Status setParamSetCount(std::size_t /*count*/) { return Status::Ok; }
    /// Refuses a binding by failing.
    virtual Status isParamTypeSupported(SQLUSMALLINT /*number*/, const ParameterBinding& /*binding*/) {
        return Status::Ok;
    }
    /// This hook alone takes the number that the application gave.
    virtual Status describeParameters(SQLUSMALLINT number, ParameterDescription& description);
    virtual std::u16string_view getNullLiteral(SQLSMALLINT /*sqlType*/) const { return u"NULL"; }
    virtual Status getCurrentUserName(std::u16string& name);

    // Hooks: rows and columns. Rows count from 1, and statuses are ODBC's SQL_ROW_ values.

    virtual Status onFetch(SQLSMALLINT /*orientation*/, SQLLEN /*offset*/) { return Status::Ok; }
    virtual Status fetchRow(bool& atEnd) = 0;
    virtual Status fetchRowAt(SQLLEN row, SQLUSMALLINT& status, bool lock);
    virtual Status countRowsByProbing(SQLLEN& count);
    /// Converts a value of the current row, as a rule through `convertColumnToC`.
    virtual Status getColumnData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output) = 0;
    /// Asked at each check of the bindings, for a column whose values need neither SQL_ATTR_MAX_LENGTH, a workaround,
    /// a catalog's corrections, a client-side cursor nor a stream. What it gives must stay usable until the result's
    /// description changes, which drops `fetchPlan`; none leaves every value to `getColumnData`.
    virtual BoundColumnDelivery boundColumnDelivery(SQLUSMALLINT /*column*/, SQLSMALLINT /*cType*/) { return {}; }
    /// The same for the first piece that SQLGetData reads of a value in the C type, when the value needs none of those
    /// either: what `getColumnData` would deliver for the piece, or false for a value that it leaves to that. Asked
    /// once for a column and a C type while the settings of `DeliverySettings` stay as they were.
    virtual BoundColumnDelivery wholeValueDelivery(SQLUSMALLINT /*column*/, SQLSMALLINT /*cType*/) { return {}; }
    virtual bool canStreamColumn(SQLUSMALLINT /*column*/) { return true; }
    /// Reports NULL, or leaves in `pendingConverter` a converter that streams the column into the sink.
    virtual Status getLongData(SQLUSMALLINT column, SQLSMALLINT cType, ZoDataSink& sink, bool& isNull);
    /// The C type in which the client-side cursor reads a column.
    virtual SQLSMALLINT getDefaultReadCType(const BaseIRDRecord& column);
    Status getDriverColumnAttr(SQLUSMALLINT column, SQLUSMALLINT field, BaseOutString& text, SQLLEN* number) override;
    virtual Status checkBoundColumn(SQLUSMALLINT /*column*/) { return Status::Ok; }
    /// Columns are about to be unbound.
    virtual Status onBindColumn() { return Status::Ok; }

    // Hooks: row changes that a driver makes itself, without generated SQL.

    virtual PositionedOpSupport getPositionedOpSupport(SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock);
    virtual Status beginRowInsert() { return fail(Error::NotImplemented); }
    virtual Status beginRowUpdate() { return fail(Error::NotImplemented); }
    /// Takes a value in the column's own form; none is NULL.
    virtual Status setRowColumnValue(SQLUSMALLINT column, const std::optional<ValueSource>& value);
    virtual Status finishRowInsert() { return fail(Error::NotImplemented); }
    virtual Status finishRowUpdate() { return fail(Error::NotImplemented); }
    virtual Status deleteRow() { return fail(Error::NotImplemented); }
    virtual void abortRowChange() {}
    virtual Status releasePositionedRow(SQLLEN /*row*/) { return Status::Ok; }

    // Hooks: catalog queries. Each reads its arguments from `catalogInfo` and leaves a result before its first row.

    virtual Status queryColumnPrivileges() { return fail(Error::NotImplemented); }
    virtual Status queryColumns() { return fail(Error::NotImplemented); }
    virtual Status queryForeignKeys() { return fail(Error::NotImplemented); }
    virtual Status queryPrimaryKeys() { return fail(Error::NotImplemented); }
    virtual Status queryProcedureColumns() { return fail(Error::NotImplemented); }
    virtual Status queryProcedures() { return fail(Error::NotImplemented); }
    virtual Status querySpecialColumns(bool& notHandled);
    virtual Status queryStatistics(bool /*internalCall*/) { return fail(Error::NotImplemented); }
    virtual Status queryTablePrivileges() { return fail(Error::NotImplemented); }
    virtual Status queryTables(BaseInStringW /*types*/) { return fail(Error::General); }
    virtual Status queryTablesNarrow(BaseInString /*types*/) { return fail(Error::General); }
    virtual Status queryTypeInfo(SQLSMALLINT /*type*/) { return fail(Error::NotImplemented); }
    /// The numbers of the query's columns that follow the standard ones in the function's result.
    virtual std::span<const SQLUSMALLINT> getCatalogExtraColumns(CatalogKind /*kind*/) { return {}; }

    // Hooks: bulk files.

    virtual SQLSMALLINT getBulkTypeCode(const BaseIRDRecord& column);
    virtual std::int32_t getExternalFileCodePage(std::int32_t fileCodePage, std::int32_t columnCodePage,
                                                 bool hasCharacterThreshold);
    virtual bool isLongDataParam(const BaseIPDRecord& /*parameter*/, SendMode /*piece*/) { return true; }
    virtual bool needsFullBulkPrepare() { return false; }
    /// These write the open result to a file. An empty name asks for no log.
    virtual Status exportResultToFile(std::u16string_view dataFile, const ExportOptions& settings,
                                      std::u16string_view logFile);
    virtual Status persistResultAsXml(std::u16string_view file);

    // Hooks: the statement's life.

    /// Ends the current results and keeps what was prepared.
    virtual Status closeCursor() { return Status::Ok; }
    /// Gives up both.
    virtual Status resetStatement(StatementEnd /*end*/) { return Status::Ok; }
    /// Cancels a suspended call.
    virtual Status requestCancel() { return fail(Error::NotImplemented); }
    /// Interrupts the call that is running. This hook alone runs on another thread, without the call's lock; the call
    /// does not return before the hook has.
    virtual void cancelExecution() {}
    virtual Status getStmtAttrValue(SQLINTEGER attribute, SQLPOINTER value);
    /// Before an attribute is read: the application's buffer for its value and the buffer's length.
    virtual void prepareAttributeBuffer(SQLINTEGER /*attribute*/, SQLPOINTER /*value*/, SQLINTEGER /*bufferLength*/) {}
    /// Checks a value, replaces it by one that the server supports, and stores it.
    virtual Status checkStmtAttrValue(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    virtual Status setScrollOption(SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowsetSize);
    virtual std::unique_ptr<BaseIRD> createIRD();
    virtual std::unique_ptr<BaseIPD> createIPD();
    virtual std::unique_ptr<BaseCofC> createCofC();
    /// The statement is about to move to the replacement connection of a failover.
    virtual Status setReadBufferTarget(BaseConnection& replacement);
    /// The last step of entry; its failure refuses the call.
    virtual Status onApiEntry() { return Status::Ok; }
    /// The last step of every call; its failure fails the call.
    /// Neither hook runs for a call that `runApi`'s quiet step serves: it reaches neither the server nor the driver
    /// beyond a delivery from memory, posts nothing, and no SQLCancel can interrupt it.
    virtual Status resetAfterError() { return Status::Ok; }

    // The frame of a call.

    /// Runs an ODBC function's work, which gives a `Status` or an SQLRETURN, between the entry and exit steps. A
    /// success becomes SQL_STILL_EXECUTING while `resume` is suspended.
    template <typename Work>
    SQLRETURN runApi(SQLUSMALLINT function, Work&& work);
    /// The same for work that takes the statement and the call's arguments, but first, under the call's lock,
    /// `quiet(connection, arguments...)` may serve the call whole: when it answers true, the call drops the last call's
    /// diagnostics and succeeds without the other entry and exit steps. It is asked only when there is nothing unusual
    /// to heed (a cancel, a suspended call, failover); it runs on no error list and must post nothing, and it changes
    /// nothing when it answers false. It is for work that no SQLCancel need interrupt.
    template <typename Work, typename Quiet, typename... Arguments>
    SQLRETURN runApi(SQLUSMALLINT function, Work work, Quiet quiet, Arguments... arguments);

    /// The SQL_API number of the call that is inside the statement, or `noFunction`.
    SQLUSMALLINT runningFunction() const {
        return parent_ != nullptr ? parent_->runningFunction() : runningFunction_.load(std::memory_order_relaxed);
    }
    static constexpr SQLUSMALLINT noFunction = 0;
    /// Whether SQLCancel has been called since the running call began.
    bool isCancelled() const { return cancelCount_.load(std::memory_order_relaxed) != cancelCountAtEntry_; }

    /// A statement for the framework's or a driver's own SQL. It is used within this statement's calls, without entry
    /// steps of its own, so its diagnostics are this one's. Null after a failure.
    InternalStatement createInternalStatement();

    // What the statement consists of.

    BaseErrorList& errors() { return parent_ != nullptr ? parent_->errors() : errors_; }
    /// Expires when the statement is freed.
    std::weak_ptr<BaseStatement> weakReference() const { return self_; }
    StatementState state() const { return state_; }
    void setState(StatementState state);
    bool isPreparedOrExecuted() const override { return state_ != StatementState::Allocated; }

    BaseAXD& ard() const { return *ard_; }
    BaseAXD& apd() const final { return *apd_; }
    BaseIRD& ird() const { return *ird_; }
    BaseIPD& ipd() const { return *ipd_; }
    /// The parameters as SQLDescribeParam has found them.
    BaseIPD& describedParameters() const { return *describedParameters_; }
    /// Null brings the statement's own descriptor back.
    void setARD(BaseAXD* descriptor);
    void setAPD(BaseAXD* descriptor);
    SQLULEN currentParamSet() const final { return execution.setIndex; }

    /// The connection's pools and converters where its lock serialises all statements, else the statement's own.
    DataObjectPools& pools();
    ZoICUHandleCache& statementConverterCache();
    /// Null after a failure.
    CharacterConverter* characterConverter();
    ConversionContext conversionContext();
    /// The connection's, but for a `Utf16Scope`.
    const ConversionSettings& conversionSettings() const { return conversionSettings(connection()); }
    /// The same for a caller that has read `connection()`.
    const ConversionSettings& conversionSettings(const BaseConnection& current) const {
        return convertsAsUtf16_ ? utf16Conversion_ : current.conversion;
    }

    /// While it lives, this statement converts SQL_C_WCHAR as UTF-16 whatever the application's wide encoding is. The
    /// connection's other statements notice nothing.
    class Utf16Scope {
    public:
        explicit Utf16Scope(BaseStatement& statement);
        ~Utf16Scope() { statement_.convertsAsUtf16_ = before_; }
        Utf16Scope(const Utf16Scope&) = delete;
        Utf16Scope& operator=(const Utf16Scope&) = delete;

    private:
        BaseStatement& statement_;
        bool before_;
    };

    /// What the connection can do with the statement's cursor type.
    CursorFeatures cursorFeatures() const { return connection().session.cursors.of(options.cursorType); }
    /// The framework keeps the rows of this static cursor itself.
    bool usesClientCursor() const;
    bool servesCatalogResult() const { return origin == StatementOrigin::Catalog; }

    /// Joins the replacement connection of a failover, with the descriptors and the diagnostics.
    void moveTo(BaseConnection& replacement);

    // Closing and resetting.

    /// Closes the cursor; the statement stays prepared.
    Status closeResults();
    /// Discards the results and the prepared text; bindings and attributes stay.
    Status resetForReuse(StatementEnd end = StatementEnd::Reuse);
    /// Drops what the driver holds and keeps the text, so that it can be prepared again.
    Status resetToAllocated();
    /// `closeResults` for a statement that the application prepared, `resetForReuse` for any other.
    Status closeOrReset();
    Status cancelDataAtExecution();

    // The result's description and its row statuses.

    Status getResultColumnCount(SQLUSMALLINT& count) final;
    void setFixedColumnSizes();
    void forgetResultDescription();
    Status getResultRowCount(SQLLEN& count);
    /// By the place in the rowset. A place that was never fetched is SQL_ROW_NOROW.
    SQLUSMALLINT getRowStatus(std::size_t index) const {
        return index < ird_->rowStatuses.size() ? ird_->rowStatuses[index] : SQLUSMALLINT{SQL_ROW_NOROW};
    }
    void setRowStatus(std::size_t index, SQLUSMALLINT status);
    /// The application's array for row statuses, or null.
    SQLUSMALLINT* appRowStatuses() const;
    void setAppRowStatus(std::size_t index, SQLUSMALLINT status);
    /// Makes an updatable concurrency read-only, with a warning, when the result cannot be updated.
    void adjustConcurrency();

    // params

    /// The parameters that the driver sends, numbered from 1: the markers without a dropped return marker, then those
    /// of `added`.
    SQLUSMALLINT getParamCount() const;
    BaseIPDRecord& getParamRecord(SQLUSMALLINT number) const;
    /// The same as the application numbers them.
    BaseIPDRecord& getParamIpdRecord(SQLUSMALLINT number) const;
    /// Brings a value that `sendParameters` was given into the driver's form. Text goes into the code page of the
    /// parameter's record unless the target names one.
    Status convertParameterToSql(SQLUSMALLINT number, ByteView value, ValueTarget target, std::size_t& length);
    /// The same into a column of the given description, which the server may have given in place of the binding's.
    Status convertParameterToSql(SQLUSMALLINT number, ByteView value, ValueTarget target, std::size_t& length,
                                 const SqlDescription& column);
    /// Delivers an output value, none being NULL, to the current set of the parameter as the application numbers it.
    /// Text is in the code page of the parameter's record unless the source names one.
    Status convertToBoundParameter(SQLUSMALLINT number, std::optional<ValueSource> value);
    /// Names the parameter in each diagnostic since the mark that names none yet.
    void tagParameterErrors(const ErrorMark& mark, SQLUSMALLINT number);

    // execute

    Status prepareCore(BaseSqlStringW& text);
    /// `prepareStatementNarrow`, with the text converted there and back.
    Status rewriteSqlNarrow(BaseSqlStringW& text);
    /// Notes that the driver has produced a result.
    void setResultState();

    // fetch

    Status unbindColumns();
    Status finishPositionedRow();
    Status positionToRow(SQLLEN row, SQLUSMALLINT& status, bool lock);
    /// Converts a value of a result column, going on where `reading` stands. A text that names no code page is in the
    /// column's. Whoever changes the IRD in the middle of a result drops `fetchPlan`.
    Status convertColumnToC(SQLUSMALLINT column, SQLSMALLINT cType, const BaseOutString& output,
                            const ValueSource& value);
    /// Brings an application's value into the form of a result column, which `converted` then describes.
    Status convertColumnValueToSql(SQLUSMALLINT column, SQLSMALLINT cType, ByteView value, ByteSpan room,
                                   ValueSource& converted);
    /// Converts a value of a row that the driver changes itself, and hands it to `setRowColumnValue`. None is NULL.
    Status sendRowColumn(SQLUSMALLINT column, SQLSMALLINT cType, std::optional<ByteView> value);
    /// Carries out `rowOperation`, or goes on with it after a suspension or after the data that it waited for.
    Status performRowOperation(bool afterData, bool& needsData);
    /// Reads the whole result into the client-side cursor, and serves a value of its current row.
    Status cacheResultSet();
    Status readColumnValue(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output);
    /// Gives a name to a statement that has none.
    void makeDefaultCursorName();

    // catalog

    Status getCatalogColumnData(SQLUSMALLINT column, SQLSMALLINT cType, BaseOutString& output);
    /// Describes a parameter of a call from the catalog. Without a target it only fills `describedParameters`.
    Status describeProcedureParam(SQLUSMALLINT number, ParameterDescription* description);

    // failover

    void releaseFailoverStorage();
    /// Notes a row that a fetch has processed, for `FailoverMode::Select`.
    Status recordFetchedRow(SQLUSMALLINT status);
    /// Keeps the values that are about to be executed, for `FailoverMode::Select`.
    Status copyParametersForFailover();

private:
    /// Declared first, since whatever was taken from the pools must go before they do.
    struct OwnConverters;
    std::unique_ptr<OwnConverters> ownConverters_;
    std::unique_ptr<BaseAXD> implicitArd_;
    std::unique_ptr<BaseAXD> implicitApd_;
    std::unique_ptr<BaseIRD> ird_;
    std::unique_ptr<BaseIPD> ipd_;
    std::unique_ptr<BaseIPD> describedParameters_;

public:
    StatementOrigin origin = StatementOrigin::None;
    BaseStmtOptions options;
    /// The SQL_API number of the last call that has left the statement.
    SQLUSMALLINT lastFunction = noFunction;
    std::u16string cursorName;
    ResumeStack resume;
    PreparedText prepared;
    ResultShape result;
    ExecutionProgress execution;
    AddedParameters added;
    CursorPosition cursor;
    ColumnReading reading;
    RowOperation rowOperation;
    FailoverState failover;
    /// Stands for the application's buffer while a column streams into it.
    ZoMemorySink columnSink;
    /// What streams the long column or parameter at hand.
    ConverterHandle pendingConverter;
    /// What the fetch has worked out from the bindings for the current result; dropped with its description.
    std::unique_ptr<StatementAttachment> fetchPlan;
    /// The rows of the client-side cursor; dropped when the results are closed.
    std::unique_ptr<StatementAttachment> clientCursor;
    /// The catalog function that is under way, or its result. A running function shares it and so outlasts a reset.
    std::shared_ptr<CatalogProducer> catalogInfo;
    /// How a persisted record set is written; 1 again for each result.
    SQLULEN resultCacheMode = 1;
    /// The application's `ExportOptions`, which may be unaligned.
    const void* exportOptions = nullptr;

private:
    template <typename Work>
    SQLRETURN runLocked(const BaseConnection& entered, ZoCriticalSection* lock, std::uint32_t cancelCountBeforeLock,
                        DiagnosticsTarget diagnostics, SQLUSMALLINT function, Work&& work);
    /// `runLocked` for a call of `runApi`'s quiet kind that has passed its lock and noted `cancelCountAtEntry_`; out
    /// of line, so that the caller's frame stays small. The work takes the statement and the arguments, which come by
    /// value in registers, so that the caller puts nothing in place for this way.
    template <DiagnosticsTarget diagnostics, typename Work, typename... Arguments>
    [[gnu::noinline]] SQLRETURN runHavingLock(SQLUSMALLINT function, Work work, Arguments... arguments) {
        return runLocked(connection(), nullptr, cancelCountAtEntry_, diagnostics, function,
                         [&] { return work(*this, arguments...); });
    }
    /// Whether a call that has just taken its lock may be served by `runApi`'s quiet step.
    bool entersQuietly(const BaseConnection& entered) const {
        return !isCancelled() && !resume.isSuspended() && suspendedFunction_ == noFunction &&
               !concernsFailover(entered);
    }
    // The entry and exit steps are inline, so that what the function's number decides is decided where it is known;
    // what a cancel, a suspended call or failover asks for is done out of line.
    Status enterApi(const BaseConnection& entered, SQLUSMALLINT function, std::uint32_t cancelCountBeforeLock);
    [[gnu::cold]] Status enterUnusualApi(SQLUSMALLINT function);
    bool concernsFailover() const { return concernsFailover(connection()); }
    bool concernsFailover(const BaseConnection& current) const {
        return current.options.failover.enabled() || failover.status != FailoverStatus::Normal;
    }
    SQLRETURN exitApi(const ApiCall& call, SQLUSMALLINT function, SQLRETURN outcome);
    [[gnu::cold]] void releaseCancelledConverter();
    /// Whether the call returns SQL_STILL_EXECUTING; otherwise a suspension that the call has ended is given up.
    [[gnu::cold]] bool leavesCallSuspended(SQLUSMALLINT function, SQLRETURN outcome);
    SQLRETURN describeOutcome(SQLUSMALLINT function, SQLRETURN outcome);
    void describeExecution();
    bool countsCursorRows() const;
    /// An INSERT, UPDATE or DELETE that changed nothing, for an ODBC 3 application.
    bool touchedNoRow(SQLRETURN outcome) const;
    bool failsOverOnExit(SQLRETURN& outcome);
    bool interruptRunningCall();
    SQLRETURN dropStatement();

    Status onTransactionEnd(CursorBehavior behavior) final;
    Status onConnectionDefault(SQLINTEGER attribute, SQLULEN value) final;
    Status onDisconnect() final;
    void onDescriptorFreed(BaseAXD& descriptor) final;

    OwnConverters& ownConverters();
    Status setApplicationDescriptor(SQLINTEGER attribute, BaseDescriptor* descriptor);
    void useDescriptor(BaseAXD*& current, BaseAXD& next);
    Status leaveCurrentRow();
    void discardRows();

    // failover; called only while the connection has a failover mode

    friend class StatementReplay;

    void recordState(StatementState state);
    void recordAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    Status checkFailoverOnEntry();
    /// True when the call is to be issued again.
    bool checkFailoverOnExit(SQLRETURN& outcome);
    void forgetFetchedRows();
    void forgetFailoverHistory();

    BaseAXD* ard_ = nullptr;
    BaseAXD* apd_ = nullptr;
    StatementState state_ = StatementState::Allocated;
    BaseErrorList errors_;
    /// The statement that an internal statement works for.
    BaseStatement* parent_ = nullptr;
    /// Owns nothing.
    std::shared_ptr<BaseStatement> self_{this, [](BaseStatement*) {}};
    /// Converters that were made in a `Utf16Scope` still refer to these after it.
    ConversionSettings utf16Conversion_;
    bool convertsAsUtf16_ = false;

    /// Serialises the calls under `ThreadCapability::ThreadSafe`.
    ZoCriticalSection apiLock_;
    /// Held by SQLCancel while it interrupts a call, which waits for it before it returns.
    ZoCriticalSection cancelLock_;
    std::atomic<SQLUSMALLINT> runningFunction_ = noFunction;
    std::atomic<std::uint32_t> cancelCount_ = 0;
    std::uint32_t cancelCountAtEntry_ = 0;
    SQLUSMALLINT suspendedFunction_ = noFunction;
};

// Inline whole, so that a call has one frame and its function's number is known in its exit.
template <typename Work>
[[gnu::always_inline]] inline SQLRETURN BaseStatement::runApi(SQLUSMALLINT function, Work&& work) {
    // The connection is read once for the entry: only a failover moves the statement, and it does so inside the call.
    const BaseConnection& entered = connection();
    // A thread that replays on the handle after failover passes the lock and reports to its own list; it is asked
    // once, since it looks the thread up.
    const bool failoverOwner = entered.isFailoverOwner();
    return runLocked(entered, entered.apiLock(&apiLock_, failoverOwner), cancelCount_.load(std::memory_order_relaxed),
                     BaseConnection::statementDiagnostics(failoverOwner), function, std::forward<Work>(work));
}

template <typename Work, typename Quiet, typename... Arguments>
[[gnu::always_inline]] inline SQLRETURN BaseStatement::runApi(SQLUSMALLINT function, Work work, Quiet quiet,
                                                              Arguments... arguments) {
    const BaseConnection& entered = connection();
    // Counted before the lock, as in every call, so that a cancel that came while the call waited refuses it.
    const std::uint32_t cancelCountBeforeLock = cancelCount_.load(std::memory_order_relaxed);
    // A replay after failover passes the lock and reports to its own list, so it takes every step.
    if (entered.isFailoverOwner()) [[unlikely]] {
        cancelCountAtEntry_ = cancelCountBeforeLock;
        return runHavingLock<DiagnosticsTarget::CurrentList>(function, work, arguments...);
    }
    const ApiLock held(entered.apiLock(&apiLock_, false));
    cancelCountAtEntry_ = cancelCountBeforeLock;
    if (entersQuietly(entered) && quiet(entered, arguments...)) [[likely]] {
        errors_.beginCall(function);
        lastFunction = function;
        return describeOutcome(function, SQL_SUCCESS);
    }
    return runHavingLock<DiagnosticsTarget::Handle>(function, work, arguments...);
}

namespace api_function {

constexpr bool executesText(SQLUSMALLINT function) {
    return function == SQL_API_SQLEXECUTE || function == SQL_API_SQLEXECDIRECT;
}

constexpr bool completesExecution(SQLUSMALLINT function) {
    return executesText(function) || function == SQL_API_SQLPARAMDATA;
}

constexpr bool mayOpenCursor(SQLUSMALLINT function) {
    return completesExecution(function) || function == SQL_API_SQLMORERESULTS;
}

constexpr bool reportsRowCount(SQLUSMALLINT function) {
    return mayOpenCursor(function) || function == SQL_API_SQLSETPOS || function == SQL_API_SQLBULKOPERATIONS;
}

} // namespace api_function

[[gnu::always_inline]] inline Status BaseStatement::enterApi(const BaseConnection& entered, SQLUSMALLINT function,
                                                             std::uint32_t cancelCountBeforeLock) {
    runningFunction_.store(function, std::memory_order_release);
    cancelCountAtEntry_ = cancelCountBeforeLock;
    if (function != SQL_API_SQLGETDATA) {
        cursor.rowReadable = false;
    }
    // The replacement of a pooled connection may have no failover mode, and its statements still have a notice due.
    if (isCancelled() || resume.isSuspended() || concernsFailover(entered)) [[unlikely]] {
        RETURN_IF_FAILED(enterUnusualApi(function));
    }
    return onApiEntry();
}

/// Fills the header of the diagnostics, and tells of a change that touched no row.
[[gnu::always_inline]] inline SQLRETURN BaseStatement::describeOutcome(SQLUSMALLINT function, SQLRETURN outcome) {
    using namespace api_function;
    errors_.setRowCount(reportsRowCount(function) ? execution.rowCount : 0);
    if (executesText(function)) {
        describeExecution();
    } else {
        errors_.clearDynamicFunction();
    }
    if (!mayOpenCursor(function) || !countsCursorRows()) {
        errors_.setCursorRowCount(0);
    }
    return completesExecution(function) && touchedNoRow(outcome) ? SQLRETURN{SQL_NO_DATA} : outcome;
}

[[gnu::always_inline]] inline SQLRETURN BaseStatement::exitApi(const ApiCall& call, SQLUSMALLINT function,
                                                               SQLRETURN outcome) {
    // SQLCancel counts before it looks for a running call, and this looks at the count after it has left. So either
    // SQLCancel finds no call, or the call waits here until it is done; an ordinary call needs no lock for that.
    runningFunction_.store(noFunction);
    if (cancelCount_.load() != cancelCountAtEntry_) [[unlikely]] {
        releaseCancelledConverter();
    }
    lastFunction = function;
    if ((resume.isSuspended() || suspendedFunction_ != noFunction) && leavesCallSuspended(function, outcome))
        [[unlikely]] {
        return SQL_STILL_EXECUTING;
    }

    outcome = describeOutcome(function, outcome);
    bool reissue = false;
    outcome = call.run([&] {
        if (connection().failsOver()) [[unlikely]] {
            reissue = failsOverOnExit(outcome);
        }
        return failed(resetAfterError()) ? SQLRETURN{SQL_ERROR} : outcome;
    });
    return reissue && !std::exchange(failover.reissued, true) ? sqlReissueCall : outcome;
}

template <typename Work>
[[gnu::always_inline]] inline SQLRETURN
BaseStatement::runLocked(const BaseConnection& entered, ZoCriticalSection* lock, std::uint32_t cancelCountBeforeLock,
                         DiagnosticsTarget diagnostics, SQLUSMALLINT function, Work&& work) {
    const ApiCall call(lock, errors_, function, diagnostics);
    const SQLRETURN outcome = call.run([&]() -> SQLRETURN {
        if (failed(enterApi(entered, function, cancelCountBeforeLock))) [[unlikely]] {
            return SQL_ERROR;
        }
        return toSqlReturn(std::forward<Work>(work)());
    });
    return exitApi(call, function, outcome);
}

} // namespace vantorel
