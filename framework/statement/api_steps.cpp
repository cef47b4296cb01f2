// The entry and exit steps of a statement's ODBC functions, and SQLCancel, which meets them from another thread.

#include "framework/statement/statement.h"

namespace vantorel {
namespace {

bool executesText(SQLUSMALLINT function) {
    return function == SQL_API_SQLEXECUTE || function == SQL_API_SQLEXECDIRECT;
}

bool completesExecution(SQLUSMALLINT function) {
    return executesText(function) || function == SQL_API_SQLPARAMDATA;
}

bool mayOpenCursor(SQLUSMALLINT function) {
    return completesExecution(function) || function == SQL_API_SQLMORERESULTS;
}

bool reportsRowCount(SQLUSMALLINT function) {
    return mayOpenCursor(function) || function == SQL_API_SQLSETPOS || function == SQL_API_SQLBULKOPERATIONS;
}

bool changesRows(StatementType type) {
    return type == StatementType::Insert || type == StatementType::Update || type == StatementType::Delete;
}

bool awaitsData(StatementState state) {
    return state == StatementState::NeedData || state == StatementState::MustPutData ||
           state == StatementState::CanPutData;
}

} // namespace

Status BaseStatement::enterApi(SQLUSMALLINT function, std::uint32_t cancelCountBeforeLock) {
    runningFunction_.store(function, std::memory_order_release);
    cancelCountAtEntry_ = cancelCountBeforeLock;
    if (isCancelled()) [[unlikely]] {
        return fail(Error::OperationCanceled);
    }
    if (resume.isSuspended() && function != suspendedFunction_ && function != SQL_API_SQLFREESTMT) [[unlikely]] {
        return fail(Error::FunctionSequence);
    }
    // The replacement of a pooled connection may have no failover mode, and its statements still have a notice due.
    if (connection().options.failover.enabled() || failover.status != FailoverStatus::Normal) {
        RETURN_IF_FAILED(checkFailoverOnEntry());
    }
    return onApiEntry();
}

/// Fills the header of the diagnostics, and tells of a change that touched no row.
[[gnu::always_inline]] inline SQLRETURN BaseStatement::describeOutcome(SQLUSMALLINT function, SQLRETURN outcome) {
    errors_.setRowCount(reportsRowCount(function) ? execution.rowCount : 0);
    if (executesText(function)) {
        errors_.setDynamicFunction(prepared.type, prepared.objectKind, prepared.hasCurrentOf,
                                   prepared.callKind != CallEscapeKind::None);
    } else {
        errors_.clearDynamicFunction();
    }
    const bool countsCursorRows = mayOpenCursor(function) && cursorFeatures().has(CursorFeature::RowCount);
    if (!countsCursorRows) {
        errors_.setCursorRowCount(0);
    }
    const bool touchedNothing = completesExecution(function) && isSqlSuccess(outcome) && result.columnCount == 0 &&
                                changesRows(prepared.type) && execution.rowCount == 0;
    return touchedNothing && !connection().isOdbc2() ? SQLRETURN{SQL_NO_DATA} : outcome;
}

SQLRETURN BaseStatement::exitApi(const ApiCall& call, SQLUSMALLINT function, SQLRETURN outcome) {
    // SQLCancel counts before it looks for a running call, and this looks at the count after it has left. So either
    // SQLCancel finds no call, or the call waits here until it is done; an ordinary call needs no lock for that.
    runningFunction_.store(noFunction);
    if (cancelCount_.load() != cancelCountAtEntry_) [[unlikely]] {
        const CriticalSectionGuard guard(cancelLock_);
        pendingConverter.reset();
    }
    lastFunction = function;

    if (resume.isSuspended()) [[unlikely]] {
        if (isSqlSuccess(outcome) || outcome == SQL_STILL_EXECUTING) {
            suspendedFunction_ = function;
            return SQL_STILL_EXECUTING;
        }
        if (suspendedFunction_ == function || suspendedFunction_ == noFunction) {
            resume.abandon();
        }
    }
    if (!resume.isSuspended()) {
        suspendedFunction_ = noFunction;
    }

    outcome = describeOutcome(function, outcome);
    bool reissue = false;
    outcome = call.run([&] {
        const BaseStubConnection* const handle = connection().handle();
        if (connection().failsOver() && handle != nullptr && !handle->failover.givenUp) {
            reissue = checkFailoverOnExit(outcome);
        }
        return failed(resetAfterError()) ? SQLRETURN{SQL_ERROR} : outcome;
    });
    return reissue && !std::exchange(failover.reissued, true) ? sqlReissueCall : outcome;
}

bool BaseStatement::interruptRunningCall() {
    const CriticalSectionGuard guard(cancelLock_);
    ++cancelCount_;
    if (runningFunction_.load() == noFunction || resume.isSuspended()) {
        return false;
    }
    // The diagnostics belong to the running call, which reports how it ended.
    const PrivateErrorList ignored;
    ignoreOutcome(catchOutOfMemory([this] { cancelExecution(); }));
    return true;
}

SQLRETURN BaseStatement::sqlCancel() {
    // For an ODBC 2 application SQLCancel closes the cursor, so it waits its turn unless the driver says otherwise.
    const bool waitsItsTurn =
        connection().isOdbc2() && !connection().driver.cancelsWithoutLock && connection().serialisesStatements();
    if (!waitsItsTurn && interruptRunningCall()) {
        return SQL_SUCCESS;
    }
    const ApiCall call(connection().apiLock(&apiLock_), errors_, SQL_API_SQLCANCEL);
    return call.run([this] {
        if (resume.isSuspended()) {
            return requestCancel();
        }
        if (connection().isOdbc2() || awaitsData(state_) || connection().has(Workaround2::CancelAlwaysEndsDataAtExec)) {
            RETURN_IF_FAILED(cancelDataAtExecution());
            warn(Error::CancelTreatedAsClose);
        }
        return Status::Ok;
    });
}

} // namespace vantorel
