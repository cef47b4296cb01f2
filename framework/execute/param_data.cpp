// SQLParamData, which completes one awaited value and lets the work go on to the next.

#include "framework/execute/execute_core.h"
#include "framework/params/awaited_value.h"

namespace vantorel {
namespace {

/// The work that had stopped for the data.
enum class WaitingWork { Execution, RowOperation };

// Hands the completed column value to the pending row operation. On failure the whole row change
// is called off and the statement goes back to its open cursor, so that the application can
// continue with the result.
Status sendColumn(BaseStatement& statement, const AwaitedValue& value) {
    RowOperation& operation = statement.rowOperation;
    if (succeeded(statement.sendRowColumn(operation.pendingColumn, value.cType(), value.keptValue()))) {
        return Status::Ok;
    }
    statement.abortRowChange();
    // pendingRow is still needed here, so the operation is reset only afterwards.
    if (operation.pendingRow < statement.ird().rowStatuses.size()) {
        statement.setRowStatus(operation.pendingRow, SQL_ROW_ERROR);
        statement.setAppRowStatus(operation.pendingRow, SQL_ROW_ERROR);
    }
    operation = {};
    statement.setState(StatementState::CursorOpen);
    return Status::Failed;
}

// Finishes the value whose data the application has put, as a column of a row or as a parameter.
// Diagnostics carry the number of the set meanwhile.
Status completeValue(BaseStatement& statement) {
    BaseErrorList& errors = statement.errors();
    errors.setRowNumberSource(&statement.execution.setIndex);
    std::optional<AwaitedValue> value = AwaitedValue::of(statement);
    if (!value || failed(value->isColumn() ? sendColumn(statement, *value) : value->finish())) {
        return Status::Failed;
    }
    errors.setRowNumberSource(nullptr);
    return Status::Ok;
}

// Passes the parameter just completed, so that the execution goes on behind it and stops again at
// the next one that needs data.
Status continueExecution(BaseStatement& statement, bool& needsData) {
    ExecutionOutcome outcome;
    if (failed(executePrepared(statement, statement.execution.needDataParameter, outcome))) {
        // The value has been used up, so the statement cannot be left waiting for the end of it.
        if (statement.state() == StatementState::CanPutData) {
            statement.setState(StatementState::Prepared);
        }
        return Status::Failed;
    }
    needsData = outcome.needsData;
    if (!needsData && !statement.resume.isSuspended()) {
        statement.adjustConcurrency();
    }
    return Status::Ok;
}

Status continueWork(BaseStatement& statement, WaitingWork work, bool& needsData) {
    RETURN_IF_FAILED(work == WaitingWork::Execution ? continueExecution(statement, needsData)
                                                    : statement.performRowOperation(true, needsData));
    if (statement.resume.isSuspended()) {
        // Pushed after what the interrupted work has left there, so the next call pops it first
        // and then knows whose progress lies beneath.
        statement.resume.push(work);
    }
    return Status::Ok;
}

// Moves the statement on so that it expects data, and hands back the value's bound pointer, by
// which the application tells which value is wanted. The token may be null.
SQLRETURN askForValue(BaseStatement& statement, SQLPOINTER* token) {
    std::optional<AwaitedValue> value = AwaitedValue::of(statement);
    if (!value) {
        return SQL_ERROR;
    }
    SQLPOINTER const boundPointer = value->begin();
    if (token != nullptr) {
        *token = boundPointer;
    }
    statement.setState(StatementState::MustPutData);
    return SQL_NEED_DATA;
}

// Work found on the resume stack goes on without completing a value again, since that happened
// before the suspension. Otherwise NeedData asks for the first value, CanPutData completes the
// current one, and any other state is a sequence error.
SQLRETURN moveToNextValue(BaseStatement& statement, SQLPOINTER* token) {
    std::optional<WaitingWork> work = statement.resume.pop<WaitingWork>();
    if (!work) {
        if (statement.state() == StatementState::NeedData) {
            return askForValue(statement, token);
        }
        if (statement.state() != StatementState::CanPutData) {
            return toSqlReturn(fail(Error::FunctionSequence));
        }
        if (failed(completeValue(statement))) {
            return SQL_ERROR;
        }
        work = statement.rowOperation.waitsForData ? WaitingWork::RowOperation : WaitingWork::Execution;
    }
    bool needsData = false;
    if (failed(continueWork(statement, *work, needsData))) {
        return SQL_ERROR;
    }
    // A suspended statement must not ask for a value yet, even if one is needed, because its work
    // has not come to a stop.
    return needsData && !statement.resume.isSuspended() ? askForValue(statement, token) : SQLRETURN{SQL_SUCCESS};
}

} // namespace

SQLRETURN BaseStatement::sqlParamData(SQLPOINTER* token) {
    return runApi(SQL_API_SQLPARAMDATA, [&] { return moveToNextValue(*this, token); });
}

} // namespace vantorel
