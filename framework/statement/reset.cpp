// Closing results and resetting a statement.

#include "framework/statement/statement.h"

namespace vantorel {
namespace {

Status resetParameterBindings(BaseStatement& statement) {
    if (statement.connection().has(Workaround2::IgnoreResetParams)) {
        return Status::Ok;
    }
    RETURN_IF_FAILED(statement.resetParameters(true));
    BaseAXD& apd = statement.apd();
    apd.record(0).unbind();
    apd.setDescCount(0);
    apd.onBindingChanged();
    for (std::size_t number = 0; number <= statement.ipd().count(); ++number) {
        BaseIPDRecord& parameter = statement.ipd().record(number);
        parameter.effectiveParameterType = 0;
        parameter.recorded.parameterType = 0;
        parameter.name.clear();
    }
    return Status::Ok;
}

Status closeForFreeStmt(BaseStatement& statement) {
    if (statement.origin == StatementOrigin::Prepared && statement.failover.replayed) {
        statement.releaseFailoverStorage();
    }
    RETURN_IF_FAILED(statement.closeOrReset());
    return statement.connection().has(Workaround::UnbindOnClose) ? statement.unbindColumns() : Status::Ok;
}

} // namespace

Status BaseStatement::leaveCurrentRow() {
    return cursor.positionedRow != 0 ? finishPositionedRow() : Status::Ok;
}

void BaseStatement::discardRows() {
    if (rowOperation.nativeChangePending) {
        abortRowChange();
    }
    rowOperation = {};
    cursor = {};
    reading.reset();
    pendingConverter.reset();
    clientCursor.reset();
    resultCacheMode = 1;
    execution.literalText.clear();
}

Status BaseStatement::closeResults() {
    RETURN_IF_FAILED(leaveCurrentRow());
    pendingConverter.reset();
    RETURN_IF_FAILED(closeCursor());
    discardRows();
    setState(StatementState::Prepared);
    if (connection().options.failover.enabled()) {
        forgetFetchedRows();
    }
    return Status::Ok;
}

Status BaseStatement::resetForReuse(StatementEnd end) {
    prepared.saved.reset();
    RETURN_IF_FAILED(leaveCurrentRow());
    pendingConverter.reset();
    RETURN_IF_FAILED(resetParameters(false));
    added = {};

    // Even when the driver fails to let go, nothing of the old statement may be served any more.
    const Status released = resetStatement(end);
    discardRows();
    catalogInfo.reset();
    forgetResultDescription();
    result = {};
    prepared = {.type = prepared.type, .objectKind = prepared.objectKind};
    execution.parametersDescribed = false;
    execution.describingParameters = false;
    execution.arrayMode = ParamArrayMode::SetBySet;
    errors_.setCursorRowCount(0);
    if (options.savedConcurrency != 0) {
        options.concurrency = std::exchange(options.savedConcurrency, 0);
    }
    origin = StatementOrigin::None;
    setState(StatementState::Allocated);
    if (succeeded(released) && connection().options.failover.enabled()) {
        forgetFailoverHistory();
    }
    return released;
}

Status BaseStatement::resetToAllocated() {
    RETURN_IF_FAILED(resetParameters(false));
    RETURN_IF_FAILED(resetStatement(StatementEnd::Reuse));
    forgetResultDescription();
    execution.literalText.clear();
    cursor.resultRowCount.reset();
    setState(StatementState::Allocated);
    return Status::Ok;
}

Status BaseStatement::closeOrReset() {
    return origin == StatementOrigin::Prepared ? closeResults() : resetForReuse();
}

Status BaseStatement::cancelDataAtExecution() {
    for (std::size_t number = 0; number <= ipd_->count(); ++number) {
        ipd_->record(number).discardPutData();
    }
    const bool staysAsItIs = origin != StatementOrigin::Prepared && state_ == StatementState::Prepared;
    return staysAsItIs ? Status::Ok : closeOrReset();
}

Status BaseStatement::onTransactionEnd(CursorBehavior behavior) {
    if (state_ == StatementState::Allocated || behavior == CursorBehavior::Preserve) {
        return Status::Ok;
    }
    if (behavior == CursorBehavior::Close) {
        return closeResults();
    }
    if (!connection().driver.statementsSurviveCommit) {
        return resetForReuse();
    }
    prepared.needsReprepare = true;
    setState(StatementState::Prepared);
    return Status::Ok;
}

Status BaseStatement::onDisconnect() {
    resume.abandon();
    return resetForReuse(StatementEnd::Drop);
}

SQLRETURN BaseStatement::sqlCloseCursor() {
    return runApi(SQL_API_SQLCLOSECURSOR, [this] {
        const bool hasResults = state_ == StatementState::Executed || state_ == StatementState::CursorOpen;
        if (std::exchange(failover.replayed, false) && !hasResults) {
            return Status::Ok; // a failover has closed it
        }
        if (!hasResults || !result.described || result.columnCount == 0) {
            return fail(Error::InvalidCursorState);
        }
        return closeOrReset();
    });
}

SQLRETURN BaseStatement::sqlFreeStmt(SQLUSMALLINT option) {
    if (option == SQL_DROP) {
        return dropStatement();
    }
    return runApi(SQL_API_SQLFREESTMT, [&] {
        if (resume.isSuspended()) {
            return fail(Error::FunctionSequence);
        }
        switch (option) {
        case SQL_CLOSE:
            return closeForFreeStmt(*this);
        case SQL_UNBIND:
            return unbindColumns();
        case SQL_RESET_PARAMS:
            return resetParameterBindings(*this);
        default:
            return Status::Ok;
        }
    });
}

SQLRETURN BaseStatement::dropStatement() {
    // The destructor returns objects to the connection's pools, so a lock that the connection shares outlasts it.
    // The statement's own lock ends with the call.
    const bool failoverOwner = connection().isFailoverOwner();
    ZoCriticalSection* const lock = connection().apiLock(&apiLock_, failoverOwner);
    const bool isOwnLock = lock == &apiLock_;
    const ApiLock sharedLock(isOwnLock ? nullptr : lock);

    bool released = false;
    const SQLRETURN outcome =
        runLocked(connection(), isOwnLock ? lock : nullptr, cancelCount_.load(std::memory_order_relaxed),
                  BaseConnection::statementDiagnostics(failoverOwner), SQL_API_SQLFREESTMT, [&] {
                      RETURN_IF_FAILED(onDisconnect());
                      // A failover on another thread must not pick the statement up once its lock is free.
                      connection().dropStatementEvents(*this);
                      released = true;
                      return Status::Ok;
                  });
    if (!released) {
        return outcome;
    }
    delete this;
    return SQL_SUCCESS;
}

} // namespace vantorel
