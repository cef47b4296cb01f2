// Execute: the cursor model carried out, the parameters bound, one execute call, and what its outcome means: a
// repetition with a changed text, a parameter array's report set by set, the first rows of a result.

#include "framework/execute/messages.h"
#include "framework/execute/parameter_sender.h"
#include "oracle/statement/messages.h"
#include "oracle/statement/statement.h"

#include <chrono>
#include <thread>

namespace vantorel {
namespace {

// Oracle errors that change what an execution means.
constexpr std::int32_t plsqlCompilationError = 6550;
constexpr std::int32_t insertRetryError = 2031;
constexpr std::int32_t successWithCompilationError = 24344;
constexpr std::int32_t valueTruncated = 1406;
constexpr std::int32_t nullWithoutIndicator = 1405;
constexpr std::int32_t nothingToChange = 1927;
constexpr std::u16string_view noSuchFunction = u"PLS-00222";
constexpr std::u16string_view notAProcedure = u"PLS-00221";
constexpr std::u16string_view cursorNeverOpened = u"ORA-24338";
constexpr std::uint32_t rowIdLength = 20;

const ZoError* newestError() {
    return ZoErrorKeeper::getLastError();
}

bool newestErrorContains(std::u16string_view text) {
    const ZoError* last = newestError();
    return last != nullptr && last->getErrorTextW().find(text) != std::u16string_view::npos;
}

bool isDefinition(OracleStatementKind kind) {
    return kind == OracleStatementKind::Alter || kind == OracleStatementKind::Create ||
           kind == OracleStatementKind::Drop || kind == OracleStatementKind::Grant ||
           kind == OracleStatementKind::Revoke;
}

bool isQuery(OracleStatementKind kind) {
    return kind == OracleStatementKind::Select || kind == OracleStatementKind::With;
}

/// Whether each set of an INSERT's array adds one row, so that the rows affected count the sets done.
bool insertsOneRowPerSet(OracleStatementKind kind, std::u16string_view text) {
    if (kind != OracleStatementKind::Insert) {
        return false;
    }
    std::u16string upper(text);
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return upper.find(u"VALUES") != std::u16string::npos && upper.find(u"SELECT") == std::u16string::npos;
}

} // namespace

std::int32_t Or8Statement::runCall(TTCStmt& onCursor, ExecuteCall& plan) {
    for (;;) {
        std::uint32_t prefetched = plan.prefetch.value_or(0);
        std::uint32_t* asked = plan.prefetch ? &prefetched : nullptr;
        const TTCStatus status = plan.secondForm
                                     ? onCursor.executeMode2(plan.iterations, plan.mode, plan.describe, asked)
                                     : onCursor.executeMode1(plan.iterations, plan.mode, asked);
        const std::int32_t checked = checkTtcResult(status);
        if (checked == statusValue(TTCStatus::WouldBlock)) {
            if (plan.leavesWhenBlocked) {
                return checked;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(ora().asyncSleepTime));
            continue;
        }
        if (plan.prefetch) {
            // A prefetch that brought no rows is as none.
            plan.prefetch = prefetched != 0 ? std::optional<std::uint32_t>(prefetched) : std::nullopt;
        }
        return checked;
    }
}

Status Or8Statement::getRowCount(SQLLEN& count) {
    const TTCStmt* source = resultCursor();
    if (source == nullptr) {
        return fail(Error::General, OracleStatementMessage::NoCursor);
    }
    count = static_cast<SQLLEN>(source->rowCount);
    return Status::Ok;
}

Status Or8Statement::convertKeysetToStatic() {
    options.cursorType = SQL_CURSOR_STATIC;
    warn(Error::OptionValueChanged);
    if (result.described && rows.hasLongColumn && ora().staticCursorsForLongData) {
        result.described = false;
    }
    RETURN_IF_FAILED(setServerTextOnCursor());
    // The columns' defines went with the cursor's earlier text, or lie on the row query's cursor of an earlier
    // execution: the static run defines them on this cursor.
    for (std::size_t number = 1; number <= ird().count(); ++number) {
        column(number).defineEntry = nullptr;
    }
    cursorModel = OracleCursorModel::Static;
    return Status::Ok;
}

Status Or8Statement::bindCurrentOf() {
    if (!prepared.hasCurrentOf || currentOfName.empty()) {
        return Status::Ok;
    }
    const std::shared_ptr<BaseStatement> target = currentOfTarget.lock();
    // The target is a statement of this connection, which makes only Oracle statements.
    auto* named = static_cast<Or8Statement*>(target.get());
    if (named == nullptr) {
        // The statement that the text names was freed since the text was prepared.
        return fail(Error::InvalidCursorName, ExecuteMessage::CursorNotFound);
    }
    if (!named->currentRowId(currentOfRowId)) {
        return fail(Error::InvalidCursorState);
    }
    const auto position = static_cast<std::uint32_t>(getParamCount() + deferredLobParams.size() + 1);
    TTCBind* entry = nullptr;
    RETURN_IF_FAILED(
        binder.bindToCursor(*ttcCursor, position, currentOfRowId.data(), rowIdLength, OracleType::Rowid, entry));
    runState.whereCurrentOfBound = true;
    return Status::Ok;
}

Status Or8Statement::setUpPlainExecution() {
    if (!servesCatalogResult() && kind == OracleStatementKind::Insert && getParamCount() == 0 &&
        runState.executedWithoutResult) {
        // The server keeps the cursor of an INSERT that ran; a fresh one runs it again.
        RETURN_IF_FAILED(freeTtcCursor(ttcCursor));
        RETURN_IF_FAILED(newTtcCursor(ttcCursor));
        runState.executedWithoutResult = false;
        ttcCursor->isPlsql = false;
        RETURN_IF_FAILED(setServerTextOnCursor());
    }
    return Status::Ok;
}

ExecuteCall Or8Statement::planExecuteCall() {
    ExecuteCall plan;
    const bool arrays = execution.arrayMode != ParamArrayMode::SetBySet && getParamCount() > 0;
    if (resultColumnCount != std::optional<std::uint16_t>(0)) {
        plan.iterations = prepared.callKind != CallEscapeKind::None && call.hasRefCursors() ? 1 : 0;
    } else if (isQuery(kind)) {
        plan.iterations = 0;
    } else {
        // Only the sets that were sent take a row of the binds: ignored ones have none.
        plan.iterations = arrays ? binder.setsSent() : 1;
    }
    const bool commits = (isQuery(kind) ? oracle_->queryExecuteOption() : oracle_->autoCommitOption) != 0;
    plan.mode = commits ? ExecuteMode::ExecuteAndCommit : ExecuteMode::Execute;
    plan.secondForm = ora().usesExecuteMode2() || prepared.callKind != CallEscapeKind::None ||
                      (kind == OracleStatementKind::Alter && prepared.objectKind != SqlObjectKind::Table &&
                       prepared.objectKind != SqlObjectKind::Index && prepared.objectKind != SqlObjectKind::View &&
                       prepared.objectKind != SqlObjectKind::Synonym);
    plan.describe = prepared.callKind == CallEscapeKind::None && resultColumnCount != std::optional<std::uint16_t>(0) &&
                    kind != OracleStatementKind::Alter;
    return plan;
}

Status Or8Statement::executeStatement() {
    if (succeeded(runExecution())) {
        return Status::Ok;
    }
    // The call goes back to the text that the application wrote, so that its next execution starts from there.
    if (savedSql) {
        ignoreOutcome(restoreSavedText());
    }
    return Status::Failed;
}

Status Or8Statement::runExecution() {
    timeouts_.querySeconds = static_cast<std::uint32_t>(options.queryTimeout);
    oracle_->markTimeZonesStale();
    if (const std::optional<ExecuteCall> running = resume.pop<ExecuteCall>()) {
        // The application polls an execution that the server has not finished: its call is made again.
        return runPlainCall(*running);
    }
    runState.arrayReported = false;
    if (!ttcCursor) {
        return fail(Error::General, OracleStatementMessage::NoCursor);
    }
    if ((call.hasRefCursors() || rows.hasUnfetchableColumn) && cursorModel != OracleCursorModel::ForwardOnly) {
        options.cursorType = SQL_CURSOR_FORWARD_ONLY;
        warn(Error::OptionValueChanged);
        cursorModel = OracleCursorModel::ForwardOnly;
    }
    if (cursorModel == OracleCursorModel::Keyset && deferredLobParams.empty() && failed(buildKeysetQuery())) {
        ZoErrorKeeper::clearLastError();
        RETURN_IF_FAILED(convertKeysetToStatic());
    }
    if (ttcCursor->execState == TTCExecState::Executed && isDefinition(kind)) {
        // A definition runs when its text is parsed, so it is parsed again.
        ttcCursor->execState = TTCExecState::MustParse;
    }
    if (cursorModel == OracleCursorModel::Keyset) {
        // The ROWID query takes the statement's parameters, one set.
        if (getParamCount() != 0) {
            RETURN_IF_FAILED(binder.bindAll(*ttcCursor, 1));
        }
        RETURN_IF_FAILED(loadKeyset());
        RETURN_IF_FAILED(prepareKeysetRowQuery());
        RETURN_IF_FAILED(setupDefines(false));
        return successExit();
    }
    bool done = false;
    if (cursorModel == OracleCursorModel::Static) {
        RETURN_IF_FAILED(runStaticCursor(done));
        if (done) {
            return successExit();
        }
    }
    bool loaded = false;
    RETURN_IF_FAILED(runDirectPathLoad(loaded));
    if (loaded) {
        return successExit();
    }
    RETURN_IF_FAILED(setUpPlainExecution());
    ExecuteCall plan = planExecuteCall();
    if (plan.iterations == 0 && !isQuery(kind) && resultColumnCount == std::optional<std::uint16_t>(0)) {
        // Every set of the array was ignored: nothing goes to the server, and nothing was changed.
        ttcCursor->rowCount = 0;
        reportArraySuccess(false);
        return successExit();
    }
    RETURN_IF_FAILED(bindParameters(plan.iterations));
    if (ora().rowsWithExecute() && binder.setsSent() < 2 && resultColumnCount != std::optional<std::uint16_t>(0) &&
        prepared.callKind == CallEscapeKind::None) {
        if (!result.described || ttcCursor->columnCount <= 0) {
            RETURN_IF_FAILED(setupDefines(true));
        }
        if (result.described && resultColumnCount.value_or(0) > 0 && ttcCursor->columnCount > 0) {
            plan.prefetch = rows.rowsPerFetch;
        }
    }
    plan.leavesWhenBlocked = options.asyncEnable;
    return runPlainCall(plan);
}

Status Or8Statement::runPlainCall(ExecuteCall plan) {
    if (!ttcCursor) {
        return fail(Error::General, OracleStatementMessage::NoCursor);
    }
    const ErrorMark beforeCall;
    const std::int32_t status = runCall(*ttcCursor, plan);
    if (status == statusValue(TTCStatus::WouldBlock)) {
        resume.suspend();
        resume.push(plan);
        return Status::Ok;
    }
    resume.resume();
    if (oracle_->atTransactionStart && !connection().attributes.autocommit &&
        (kind == OracleStatementKind::Insert || kind == OracleStatementKind::Update ||
         kind == OracleStatementKind::Delete)) {
        oracle_->atTransactionStart = false;
    }
    if (status != 0 && status != statusValue(TTCStatus::NoData)) {
        bool asSuccess = false;
        if (status == statusValue(TTCStatus::Error) && beforeCall.since().empty()) {
            // A failure that the engine recorded nothing for is still a failure, in a catalog query too.
            return fail(Error::General);
        }
        if (failed(analyseFailure(status, asSuccess))) {
            return failWithWords(beforeCall);
        }
        if (!asSuccess) {
            return successExit();
        }
    }
    runState.executedOnce = true;
    if (!runState.arrayReported) {
        reportArraySuccess(!beforeCall.since().empty());
    }
    RETURN_IF_FAILED(finishSuccess(plan));
    if (ttcCursor && ttcCursor->isPlsql) {
        RETURN_IF_FAILED(binder.deliverOutputs());
    }
    return successExit();
}

Status Or8Statement::bindParameters(std::uint32_t iterations) {
    RETURN_IF_FAILED(prepareProcedureCall());
    const auto rowsToBind = std::max<std::uint32_t>(iterations, 1);
    if (ttcCursor->paramArraySize != rowsToBind && !ttcCursor->binds.empty()) {
        // The cursor's entries were made for another number of rows: they are made anew.
        RETURN_IF_FAILED(setServerTextOnCursor());
    }
    if (getParamCount() != 0 || !deferredLobParams.empty()) {
        RETURN_IF_FAILED(binder.bindAll(*ttcCursor, rowsToBind));
    }
    RETURN_IF_FAILED(bindRefCursorSlots(*ttcCursor));
    // The ROWID of WHERE CURRENT OF follows every other marker.
    return bindCurrentOf();
}

Status Or8Statement::runStaticCursor(bool& done) {
    done = false;
    RETURN_IF_FAILED(setupDefines(false));
    if (!ora().staticCursorsForLongData && rows.hasLongColumn) {
        options.cursorType = SQL_CURSOR_FORWARD_ONLY;
        warn(Error::OptionValueChanged);
        cursorModel = OracleCursorModel::ForwardOnly;
        return setupDefines(false);
    }
    ExecuteCall plan = planExecuteCall();
    plan.iterations = ora().usesExecuteMode2() && !isQuery(kind) ? 1 : 0;
    plan.describe = ttcCursor->columnCount > 0;
    if (ora().rowsWithExecute() && ttcCursor->columnCount > 0) {
        plan.prefetch = rows.rowsPerFetch;
    }
    RETURN_IF_FAILED(bindParameters(plan.iterations));
    const std::int32_t status = runCall(*ttcCursor, plan);
    if (status != 0 && status != statusValue(TTCStatus::NoData)) {
        bool asSuccess = false;
        RETURN_IF_FAILED(analyseFailure(status, asSuccess));
        if (!asSuccess) {
            // The execution is to be repeated with another text.
            done = true;
            return Status::Ok;
        }
    }
    runState.executedOnce = true;
    const std::size_t before = errors().size();
    RETURN_IF_FAILED(cacheStaticRows(plan.prefetch));
    if (errors().size() == before) {
        done = true;
        return Status::Ok;
    }
    warn(Error::GeneralWarning, OracleStatementMessage::StaticCursorAbandoned);
    options.cursorType = SQL_CURSOR_FORWARD_ONLY;
    cursorModel = OracleCursorModel::ForwardOnly;
    return setupDefines(false);
}

Status Or8Statement::analyseFailure(std::int32_t status, bool& asSuccess) {
    asSuccess = false;
    if (status == plsqlCompilationError && !runState.retryWithoutReturnValue && !runState.retryWithReturnValue &&
        newestErrorContains(noSuchFunction)) {
        // The call named a procedure as a function: it goes again without the return value.
        runState.retryWithoutReturnValue = true;
        return askForRetry();
    }
    if (status == plsqlCompilationError && !runState.retryWithoutReturnValue && !runState.retryWithReturnValue &&
        kind == OracleStatementKind::ProcedureCall && !parser.hasReturnMarker && newestErrorContains(notAProcedure)) {
        // The call named a function as a procedure: it goes again with a bind that takes the function's value.
        runState.retryWithReturnValue = true;
        return askForRetry();
    }
    if (status == insertRetryError && kind == OracleStatementKind::Insert && !runState.retryInsert) {
        runState.retryInsert = true;
        return askForRetry();
    }
    if (status == successWithCompilationError) {
        runState.clearRetries();
        return Status::Ok;
    }
    if (status == nothingToChange) {
        ZoErrorKeeper::clearLastError();
        asSuccess = true;
        return Status::Ok;
    }
    if (status == valueTruncated || status == nullWithoutIndicator) {
        // Nothing was posted for a cut value, so nothing is dropped.
        asSuccess = true;
        return Status::Ok;
    }
    bool someSucceeded = false;
    RETURN_IF_FAILED(reportArrayFailure(someSucceeded));
    if (someSucceeded && !errors().contains(Error::LinkFailure)) {
        errors().changeErrorsToWarnings();
        asSuccess = true;
        return Status::Ok;
    }
    runState.clearRetries();
    return Status::Failed;
}

Status Or8Statement::failWithWords(const ErrorMark& mark) {
    // A failure whose report the server's error number does not give still reaches the application as one.
    return mark.since().empty() ? fail(Error::General) : Status::Failed;
}

Status Or8Statement::askForRetry() {
    ZoErrorKeeper::clearLastError();
    prepared.executeAgain = true;
    RETURN_IF_FAILED(freeTtcCursor(ttcCursor));
    binder.forgetEntries();
    return resetParameters(false);
}

bool Or8Statement::runsParameterArray() const {
    return execution.arrayMode != ParamArrayMode::SetBySet && getParamCount() > 0 && !isQuery(kind) &&
           resultColumnCount == std::optional<std::uint16_t>(0);
}

SentSets Or8Statement::sentParameterSets() const {
    // The framework hands whole arrays to the statement unless a value of them comes at execution; then, as in the
    // collected mode, it sends set by set and gives the count of sets sent as the array size.
    const bool wholeArrays = execution.arrayMode == ParamArrayMode::WholeArrays && !execution.arrayHasDataAtExec;
    const std::size_t rowsReached = wholeArrays ? apd().arraySize : execution.setIndex + 1;
    std::span<const SQLUSMALLINT> operations;
    if (const SQLUSMALLINT* given = apd().arrayStatusPtr) {
        operations = std::span<const SQLUSMALLINT>(given, rowsReached);
    }
    return sentSetsOf(operations, rowsReached, binder.setsSent(), wholeArrays);
}

void Or8Statement::storeArrayReport(const ArrayReport& report) {
    if (SQLUSMALLINT* statuses = ipd().arrayStatusPtr) {
        std::copy(report.statuses.begin(), report.statuses.end(), statuses);
    }
    if (SQLULEN* processed = ipd().rowsProcessedPtr) {
        *processed = report.rowsProcessed;
    }
}

void Or8Statement::reportArraySuccess(bool warned) {
    if (!runsParameterArray() || std::max<SQLULEN>(apd().arraySize, 1) < 2) {
        // A single set's status is the framework's.
        return;
    }
    const SentSets sets = sentParameterSets();
    // The server does not tell which set a warning came from, unless only one went.
    const SQLUSMALLINT status =
        warned && sets.rows.size() == 1 ? SQLUSMALLINT{SQL_PARAM_SUCCESS_WITH_INFO} : SQLUSMALLINT{SQL_PARAM_SUCCESS};
    storeArrayReport(vantorel::reportArraySuccess(sets, status));
}

Status Or8Statement::reportArrayFailure(bool& someSucceeded) {
    someSucceeded = false;
    if (!runsParameterArray() || apd().arraySize < 2) {
        return Status::Ok;
    }
    ArrayFailure failure;
    failure.sets = sentParameterSets();
    failure.rowsAffected = ttcCursor ? ttcCursor->rowCount : 0;
    failure.rowsCountSets = insertsOneRowPerSet(kind, serverSqlText);
    const ArrayReport report = vantorel::reportArrayFailure(failure);
    if (report.someSucceeded && connection().attributes.autocommit) {
        RETURN_IF_FAILED(oracle_->endTransaction(TransactionEnd::Commit));
    }
    storeArrayReport(report);
    if (ZoError* newest = ZoErrorKeeper::getLastError(); newest != nullptr) {
        // Where the set that failed cannot be known the diagnostic names none, not the last set collected.
        newest->setRowNumber(report.failingRow ? static_cast<std::int32_t>(*report.failingRow)
                                               : std::int32_t{SQL_ROW_NUMBER_UNKNOWN});
    }
    someSucceeded = report.someSucceeded;
    runState.arrayReported = true;
    return Status::Ok;
}

Status Or8Statement::finishSuccess(const ExecuteCall& plan) {
    rows.rowsInBuffer = 0;
    rows.rowsFetched = 0;
    rows.bufferRow = 0;
    rows.endOnShortBlock = false;
    runState.clearRetries();
    if (resultColumnCount == std::optional<std::uint16_t>(0)) {
        runState.executedWithoutResult = true;
        return Status::Ok;
    }
    if (plan.prefetch && result.described) {
        rows.rowsInBuffer = *plan.prefetch;
        rows.rowsFetched = *plan.prefetch;
        RETURN_IF_FAILED(translateFetchedRows());
        rows.endOnShortBlock = true;
        rows.bufferRow = -1;
        return Status::Ok;
    }
    bool noResult = false;
    RETURN_IF_FAILED(openRefCursorResult(noResult));
    if (noResult) {
        return Status::Ok;
    }
    if (failed(setupDefines(false))) {
        if (prepared.callKind == CallEscapeKind::None || !newestErrorContains(cursorNeverOpened)) {
            return Status::Failed;
        }
        return presentNoResults();
    }
    return Status::Ok;
}

Status Or8Statement::successExit() {
    if (!savedSql || savedSqlState != SavedTextRestore::AtExit) {
        return Status::Ok;
    }
    // The return value's bind exists only for the retry that put it in; while a REF CURSOR result is current the
    // call's own cursor is parked and takes its text at the next execution.
    if (call.refCursorCurrent) {
        savedSqlState = SavedTextRestore::AtNextExecute;
        return Status::Ok;
    }
    return restoreSavedText();
}

Status Or8Statement::sendParameters(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) {
    return binder.send(number, data, length, mode);
}

Status Or8Statement::resetParameters(bool /*unbound*/) {
    binder.freeTemporaryLobs();
    binder.reset();
    return Status::Ok;
}

} // namespace vantorel
