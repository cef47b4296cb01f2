// SQLPrepare, SQLExecute and SQLExecDirect.

#include "framework/connection/driver_traits.h"
#include "framework/execute/execute_core.h"
#include "framework/execute/numeric_literals.h"
#include "framework/params/bound_value.h"

namespace vantorel {
namespace {

/// The application's text, or what the rewrite of its long numeric literals has made of it.
class GivenText {
public:
    Status take(const BaseConnection& connection, SQLWCHAR* text, SQLINTEGER length) {
        const BaseInStringW given(text, length);
        if (given.isNull()) {
            return fail(Error::InvalidNullPointer);
        }
        RETURN_IF_FAILED(given.check());
        view_ = given.view();
        if (connection.driver.rewritesLongNumericLiterals) {
            rewrite_ = rewriteLongNumericLiterals(view_);
            // The view then points into `rewrite_`, so it is good only as long as this object
            // lives and is not given another text.
            view_ = isRewritten() ? rewrite_.text : view_;
        }
        return Status::Ok;
    }

    std::u16string_view view() const { return view_; }
    bool isRewritten() const { return !rewrite_.literals.empty(); }

    /// Clears the statement for this text.
    Status occupy(BaseStatement& statement, StatementOrigin origin) {
        // A statement still in the Allocated state is not reset. The saved text goes in either
        // case, so a later prepare cannot match the old one. The literals are stored after the
        // reset, and the origin is set only when the reset has worked.
        if (statement.state() != StatementState::Allocated) {
            RETURN_IF_FAILED(statement.resetForReuse());
        }
        statement.prepared.saved.reset();
        statement.prepared.longNumericLiterals = rewrite_.literals;
        statement.origin = origin;
        return Status::Ok;
    }

private:
    std::u16string_view view_;
    NumericLiteralRewrite rewrite_;
};

// An open cursor is either closed here or refused, depending on the connection's workaround.
// Callers run this before they reset or execute the statement.
Status requireClosedCursor(BaseStatement& statement) {
    if (statement.state() != StatementState::CursorOpen) {
        return Status::Ok;
    }
    return statement.connection().has(Workaround2::CloseOpenCursor) ? statement.closeOrReset()
                                                                    : fail(Error::InvalidCursorState);
}

/// Whether the server still holds this very text. A cursor name or a replaced literal may mean something else by now.
Status isAlreadyPrepared(BaseStatement& statement, const GivenText& text, bool& isPrepared) {
    const PreparedText& prepared = statement.prepared;
    // Starts with the value that means "not prepared", so when one of the conditions below fails,
    // the answer is no and the connection is not asked. Even the same text counts as prepared only
    // if a commit does not delete it.
    std::uint32_t commitBehavior = SQL_CB_DELETE;
    if (prepared.saved == text.view() && statement.state() != StatementState::Allocated && !prepared.hasCurrentOf &&
        !text.isRewritten() && prepared.longNumericLiterals.empty() &&
        !statement.connection().has(Workaround2::AlwaysPrepare)) {
        RETURN_IF_FAILED(statement.connection().getInfoNumber(SQL_CURSOR_COMMIT_BEHAVIOR, commitBehavior));
    }
    isPrepared = commitBehavior != SQL_CB_DELETE;
    return Status::Ok;
}

Status prepare(BaseStatement& statement, SQLWCHAR* characters, SQLINTEGER length) {
    GivenText text;
    // A resumed call skips the checks and the reset, which would destroy the work in progress. The
    // text then stays empty, so `prepareText` has to go on from the statement's own state.
    if (!statement.resume.isSuspended()) {
        RETURN_IF_FAILED(requireClosedCursor(statement));
        RETURN_IF_FAILED(text.take(statement.connection(), characters, length));
        bool isPrepared = false;
        RETURN_IF_FAILED(isAlreadyPrepared(statement, text, isPrepared));
        if (isPrepared) {
            statement.origin = StatementOrigin::Prepared;
            return Status::Ok;
        }
        RETURN_IF_FAILED(text.occupy(statement, StatementOrigin::Prepared));
    }
    if (failed(prepareText(statement, text.view()))) {
        // Without an origin, a following `execute` ends in a function sequence error instead of
        // running a text that was not prepared.
        statement.origin = StatementOrigin::None;
        return Status::Failed;
    }
    // A suspended prepare also arrives here with Ok, but the settings count as taken over only
    // once it has finished.
    if (!statement.resume.isSuspended()) {
        statement.options.cursorSettingsChanged = false;
    }
    return Status::Ok;
}

// Writes to both the indicator and the length, since the application may have bound either one or
// both.
void reportAbsent(const BaseAXDRecord& binding) {
    const BoundElement element = binding.element(0);
    if (element.indicator != nullptr) {
        storeUnaligned(element.indicator, SQLLEN{SQL_NULL_DATA});
    }
    if (element.octetLength != nullptr) {
        storeUnaligned(element.octetLength, SQLLEN{SQL_NULL_DATA});
    }
}

/// Reports as NULL the output values that the driver does not return.
Status reportOutputs(BaseStatement& statement) {
    const bool hasDowngradedOutput = statement.execution.hasDowngradedOutput;
    for (std::size_t number = 1; number <= statement.prepared.markerCount; ++number) {
        const BaseAXDRecord& binding = statement.apd().record(number);
        const BaseIPDRecord& parameter = statement.ipd().record(number);
        const bool hasLength = binding.indicatorPtr != nullptr || binding.octetLengthPtr != nullptr;
        const bool isReturnValue = number == 1 && statement.prepared.hasReturnValue;
        const bool needsTarget = returnsValue(parameter.effectiveParameterType) && !hasDowngradedOutput;
        // An absent value can be reported only through an indicator or length pointer. A return
        // value therefore fails without one even if it has a data buffer, while another output
        // fails only if it has no buffer either.
        if (!hasLength && (isReturnValue || (needsTarget && binding.dataPtr == nullptr))) {
            return fail(Error::IndicatorRequired);
        }
        if (parameter.boundAsInput || (isReturnValue && !driverTraits().writesReturnValue)) {
            reportAbsent(binding);
        }
    }
    statement.adjustConcurrency();
    return Status::Ok;
}

/// What an execution that has not failed amounts to.
SQLRETURN conclude(BaseStatement& statement, const ExecutionOutcome& outcome) {
    // Suspension is tested first, because the outputs may be reported only after the execution has
    // finished. An execution that waits for data skips the report too.
    if (statement.resume.isSuspended()) {
        return SQL_STILL_EXECUTING;
    }
    return outcome.needsData ? SQLRETURN{SQL_NEED_DATA} : toSqlReturn(reportOutputs(statement));
}

Status prepareAgainAndExecute(BaseStatement& statement, ExecutionOutcome& outcome) {
    // Text and literals are taken out before the reset, which clears the statement, and the
    // literals are put back for the new prepare.
    const std::u16string text = *statement.prepared.saved;
    std::vector<LongNumericLiteral> literals = std::move(statement.prepared.longNumericLiterals);
    RETURN_IF_FAILED(statement.resetForReuse());
    statement.prepared.longNumericLiterals = std::move(literals);
    statement.origin = StatementOrigin::Prepared;
    return prepareAndExecute(statement, text, outcome);
}

/// A driver manager takes a failure of SQLPutData or SQLParamData for the end of the execution, so no SQLCancel
/// follows.
Status endAbandonedExecution(BaseStatement& statement) {
    // Both states mean that an earlier execution still waits for parameter data. It is cancelled
    // so that a prepared statement can run again.
    const bool isAbandoned =
        statement.state() == StatementState::MustPutData || statement.state() == StatementState::CanPutData;
    return isAbandoned && statement.origin == StatementOrigin::Prepared ? statement.cancelDataAtExecution()
                                                                        : Status::Ok;
}

Status execute(BaseStatement& statement, ExecutionOutcome& outcome) {
    if (!statement.resume.isSuspended()) {
        // A directly executed text may run through here only after a failover has moved it.
        // Otherwise only a prepared one is accepted.
        const bool isReplayed =
            statement.origin == StatementOrigin::ExecutedDirectly && statement.failover.status == FailoverStatus::Moved;
        if (statement.origin != StatementOrigin::Prepared && !isReplayed) {
            return fail(Error::FunctionSequence);
        }
        // The order matters: the cursor and the unfinished execution are dealt with before the
        // statement is prepared anew or run. A resumed call has these steps behind it and goes
        // straight to `executePrepared`.
        RETURN_IF_FAILED(requireClosedCursor(statement));
        RETURN_IF_FAILED(endAbandonedExecution(statement));
        if (statement.prepared.needsReprepare && statement.prepared.saved &&
            statement.connection().has(Workaround::PrepareAgainAfterCommit)) {
            return prepareAgainAndExecute(statement, outcome);
        }
    }
    const Status status = executePrepared(statement, 0, outcome);
    // The application knows of no cursor when its rows could not be cached, and so would never close it.
    if (failed(status) && statement.state() == StatementState::CursorOpen) {
        // The result of closing is ignored so that the caller gets the failure of the execution
        // itself.
        ignoreOutcome(statement.closeResults());
    }
    return status;
}

/// A failed text stays, so that the results behind the error can be read, unless its server is gone.
void settleAfterFailure(BaseStatement& statement) {
    // Three ways out: with no text saved and nothing allocated beyond the handle, only the origin
    // is cleared. After a failover or a lost link, or while still Allocated, the statement is
    // reset. Otherwise it counts as executed.
    const bool concernsFailover = statement.connection().isFailoverOwner() ||
                                  statement.failover.status != FailoverStatus::Normal ||
                                  statement.errors().contains(Error::LinkFailure);
    if (statement.state() == StatementState::Allocated && !statement.prepared.saved) {
        statement.origin = StatementOrigin::None;
    } else if (concernsFailover || statement.state() == StatementState::Allocated) {
        ignoreOutcome(statement.resetForReuse());
    } else {
        statement.setState(StatementState::Executed);
    }
}

Status executeDirectly(BaseStatement& statement, SQLWCHAR* characters, SQLINTEGER length, ExecutionOutcome& outcome) {
    GivenText text;
    if (!statement.resume.isSuspended()) {
        // The text is checked before the cursor, so a null pointer leaves an open cursor as it
        // was. `prepare` does it the other way round.
        RETURN_IF_FAILED(text.take(statement.connection(), characters, length));
        RETURN_IF_FAILED(requireClosedCursor(statement));
        RETURN_IF_FAILED(text.occupy(statement, StatementOrigin::ExecutedDirectly));
    }
    // Suspension is not a failure, so a text that is still running is not settled here.
    if (failed(prepareAndExecute(statement, text.view(), outcome))) {
        settleAfterFailure(statement);
        return Status::Failed;
    }
    return Status::Ok;
}

} // namespace

SQLRETURN BaseStatement::sqlPrepare(SQLWCHAR* text, SQLINTEGER length) {
    return runApi(SQL_API_SQLPREPARE, [&] { return prepare(*this, text, length); });
}

SQLRETURN BaseStatement::sqlExecute() {
    return runApi(SQL_API_SQLEXECUTE, [this] {
        ExecutionOutcome outcome;
        // A failed execution does not reach `conclude`, so no output is reported as NULL for it.
        return failed(execute(*this, outcome)) ? SQLRETURN{SQL_ERROR} : conclude(*this, outcome);
    });
}

SQLRETURN BaseStatement::sqlExecDirect(SQLWCHAR* text, SQLINTEGER length) {
    return runApi(SQL_API_SQLEXECDIRECT, [&]() -> SQLRETURN {
        ExecutionOutcome outcome;
        if (failed(executeDirectly(*this, text, length, outcome))) {
            return SQL_ERROR;
        }
        const SQLRETURN concluded = conclude(*this, outcome);
        // The flag stays set while the call is suspended or waits for data, since the execution is
        // not complete then.
        if (concluded == SQL_SUCCESS) {
            options.cursorSettingsChanged = false;
        }
        return concluded;
    });
}

} // namespace vantorel
