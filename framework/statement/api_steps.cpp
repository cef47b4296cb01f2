// The entry and exit steps of a statement's ODBC functions, and SQLCancel, which meets them from another thread.

#include "framework/statement/statement.h"

namespace vantorel {
namespace {

bool awaitsData(StatementState state) {
    return state == StatementState::NeedData || state == StatementState::MustPutData ||
           state == StatementState::CanPutData;
}

} // namespace

Status BaseStatement::enterUnusualApi(SQLUSMALLINT function) {
    // A replay after failover may have moved the cursor.
    cursor.rowReadable = false;
    // Cancellation is tested before the order of calls, so a cancelled statement reports that
    // first.
    if (isCancelled()) {
        return fail(Error::OperationCanceled);
    }
    // A suspended call can be continued only by its own function; SQLFreeStmt is let through as
    // well.
    if (resume.isSuspended() && function != suspendedFunction_ && function != SQL_API_SQLFREESTMT) {
        return fail(Error::FunctionSequence);
    }
    return concernsFailover() ? checkFailoverOnEntry() : Status::Ok;
}

void BaseStatement::releaseCancelledConverter() {
    // `interruptRunningCall` holds the same lock throughout `cancelExecution`, so the converter
    // cannot disappear in the middle of a cancel from another thread.
    const CriticalSectionGuard guard(cancelLock_);
    pendingConverter.reset();
}

bool BaseStatement::leavesCallSuspended(SQLUSMALLINT function, SQLRETURN outcome) {
    if (resume.isSuspended()) {
        if (isSqlSuccess(outcome) || outcome == SQL_STILL_EXECUTING) {
            suspendedFunction_ = function;
            return true;
        }
        // A failure ends the suspended call only if it comes from that call's function, or if none
        // was recorded. Another function that is refused in between leaves it to be continued.
        if (suspendedFunction_ == function || suspendedFunction_ == noFunction) {
            resume.abandon();
        }
    }
    // Asked again, because abandoning may just have ended the suspension.
    if (!resume.isSuspended()) {
        suspendedFunction_ = noFunction;
    }
    return false;
}

void BaseStatement::describeExecution() {
    errors_.setDynamicFunction(prepared.type, prepared.objectKind, prepared.hasCurrentOf,
                               prepared.callKind != CallEscapeKind::None);
}

bool BaseStatement::countsCursorRows() const {
    return cursorFeatures().has(CursorFeature::RowCount);
}

// ODBC 3 reports SQL_NO_DATA for a change that affects no row, while an ODBC 2 application expects
// plain success.
bool BaseStatement::touchedNoRow(SQLRETURN outcome) const {
    const bool changesRows = prepared.type == StatementType::Insert || prepared.type == StatementType::Update ||
                             prepared.type == StatementType::Delete;
    return isSqlSuccess(outcome) && result.columnCount == 0 && changesRows && execution.rowCount == 0 &&
           !connection().isOdbc2();
}

bool BaseStatement::failsOverOnExit(SQLRETURN& outcome) {
    const BaseStubConnection* const handle = connection().handle();
    return handle != nullptr && !handle->failover.givenUp && checkFailoverOnExit(outcome);
}

bool BaseStatement::interruptRunningCall() {
    const CriticalSectionGuard guard(cancelLock_);
    // Counted even if nothing is running and the function then returns false.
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
    // Tried before the API lock is requested, since waiting for a lock that the running call holds
    // would delay the cancel until that call has ended.
    if (!waitsItsTurn && interruptRunningCall()) {
        return SQL_SUCCESS;
    }
    const ApiCall call(connection().apiLock(&apiLock_), errors_, SQL_API_SQLCANCEL);
    return call.run([this] {
        if (resume.isSuspended()) {
            return requestCancel();
        }
        // An ODBC 3 statement that neither awaits data nor has the workaround gets success, and
        // nothing changes.
        if (connection().isOdbc2() || awaitsData(state_) || connection().has(Workaround2::CancelAlwaysEndsDataAtExec)) {
            RETURN_IF_FAILED(cancelDataAtExecution());
            warn(Error::CancelTreatedAsClose);
        }
        return Status::Ok;
    });
}

} // namespace vantorel
