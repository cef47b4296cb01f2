// Executing: a language batch for a text without parameters, else a call of sp_executesql, sp_prepexec or
// sp_execute, and a request of sp_execute calls for a parameter array.

#include "framework/connection/connection.h"
#include "framework/descriptor/application_descriptor.h"
#include "tds/packet/packet_reader.h"
#include "tds/packet/packet_writer.h"
#include "tds/params/parameter_submission.h"
#include "tds/params/prepare.h"
#include "tds/params/rpc_request.h"
#include "tds/statement/statement.h"
#include "tds/writers/data_writer.h"

namespace vantorel {
namespace {

bool isIgnoredSet(const BaseAXD& apd, std::size_t set) {
    return apd.arrayStatusPtr != nullptr && apd.arrayStatusPtr[set] == SQL_PARAM_IGNORE;
}

} // namespace

bool SswpStatement::isCallText() {
    return isProcedureCall(*this);
}

Status SswpStatement::prepareStatement(BaseSqlStringW& sql) {
    forgetParameterDescriptions();
    return prepareStatementText(*this, sql);
}

Status SswpStatement::sendParameters(SQLUSMALLINT number, const void* data, SQLLEN length, SendMode mode) {
    return sendParameter(*this, number, data, length, mode);
}

Status SswpStatement::resetParameters(bool unbound) {
    // Like a statement prepared on the server, one whose arrays went as bulk loads starts afresh.
    params.flags.bulkBatch = false;
    return resetParameterState(*this, unbound);
}

Status SswpStatement::executeStatement() {
    reply.rowCount = noRowCount;
    reply.afterRows = false;
    arraySets_.reset();
    handles.diagnosticRowNumber = -1;
    forgetResultDescription();
    // A cursor that the server ran directly has left its options for the values at the end of its reply.
    if (!hasServerCursor()) {
        handles.cursorScrollOption = 0;
    }
    Status status = Status::Ok;
    if (bulkInsert != nullptr && bulkInsert->rowsPending()) {
        status = bulkInsert->sendRows(*this);
    } else if (params.arrayRequest != TdsArrayRequest::None) {
        status = executeArrays();
    } else if (usesServerCursor()) {
        status = executeServerCursor();
    } else if (origin == StatementOrigin::Prepared || handles.serverHandleHeld || getParamCount() != 0) {
        status = executeRpc();
    } else {
        status = executeBatch();
    }
    // A result without columns is described as one.
    if (!result.described) {
        result.described = true;
        result.columnCount = 0;
    }
    return status;
}

Status SswpStatement::abandonRequest() {
    // The server ignores what went out of the request, and answers that; the line is then free.
    ignoreOutcome(abandonMessage(*this));
    if (isActive()) {
        engine_->pendingStatement = nullptr;
    }
    return Status::Failed;
}

Status SswpStatement::executeBatch() {
    RETURN_IF_FAILED(applyRowCount());
    RETURN_IF_FAILED(startRequest(TdsPacketType::SqlBatch));
    if (failed(requestWriter().appendUtf16(params.text.toSend()))) {
        return abandonRequest();
    }
    const Status status = sendAndProcess();
    return failed(status) || reply.errorSeen ? Status::Failed : Status::Ok;
}

Status SswpStatement::executeRpc() {
    RETURN_IF_FAILED(releaseServerHandles());
    // The limit goes as a batch of its own: put in front of the text of sp_executesql it would end with the call.
    RETURN_IF_FAILED(applyRowCount());
    handles.outputParameterIndex = 0;
    if (failed(writeExecutionRequest(*this))) {
        return abandonRequest();
    }
    const Status status = sendAndProcess();
    return failed(status) || reply.errorSeen ? Status::Failed : Status::Ok;
}

Status SswpStatement::executeArrays() {
    const bool wasWritten = params.arrayRequest == TdsArrayRequest::Open;
    params.arrayRequest = TdsArrayRequest::None;
    SQLUSMALLINT* const statuses = ipd().arrayStatusPtr;
    const std::size_t setCount = apd().arraySize;
    if (!wasWritten) {
        // Every set was ignored.
        reply.rowCount = 0;
        return Status::Ok;
    }
    for (std::size_t set = 0; statuses != nullptr && set < setCount; ++set) {
        statuses[set] = isIgnoredSet(apd(), set) ? SQL_PARAM_UNUSED : SQL_PARAM_ERROR;
    }
    handles.outputParameterIndex = 0;
    Status status = sendRequest();
    if (failed(status)) {
        engine_->useConnectionTimeout();
        return status;
    }
    // Each set's reply ends with its DONEPROC, where the walk writes its status and goes on to the next set.
    arraySets_ = TdsArraySets{.current = nextSentSet(0)};
    handles.diagnosticRowNumber = static_cast<SQLLEN>(arraySets_->current) + 1;
    std::int64_t total = noRowCount;
    while (arraySets_->current < setCount) {
        execution.setIndex = arraySets_->current;
        status = processResults();
        if (failed(status)) {
            arraySets_.reset();
            handles.diagnosticRowNumber = -1;
            engine_->useConnectionTimeout();
            return status;
        }
        if (reply.rowCount != noRowCount) {
            total = total == noRowCount ? reply.rowCount : total + reply.rowCount;
        }
        if (reply.newResult) {
            // The later sets' results follow through SQLMoreResults.
            reportArraySetResult();
            reply.newResult = false;
            reply.errorSeen = false;
            reply.rowCount = total;
            engine_->useConnectionTimeout();
            return Status::Ok;
        }
        reply.errorSeen = false;
        if (token() == 0) {
            break;
        }
    }
    engine_->useConnectionTimeout();
    reply.rowCount = total;
    const std::size_t failures = arraySets_->failures;
    arraySets_.reset();
    handles.diagnosticRowNumber = -1;
    return finishArrays(sentSets(), failures);
}

std::size_t SswpStatement::sentSets() const {
    std::size_t sent = 0;
    for (std::size_t set = 0; set < apd().arraySize; ++set) {
        sent += isIgnoredSet(apd(), set) ? 0 : 1;
    }
    return sent;
}

Status SswpStatement::finishArrays(std::size_t sent, std::size_t failures) {
    if (failures == 0) {
        return Status::Ok;
    }
    if (failures < sent) {
        // The sets that failed are told apart by their status; the execution as a whole succeeded.
        errors().changeErrorsToWarnings();
        return Status::Ok;
    }
    reply.errorSeen = true;
    return Status::Failed;
}

} // namespace vantorel
