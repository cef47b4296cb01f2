// A batch goes as one chain: the prepares and describes of all its statements first, then their executions. The
// replies of each statement collect on the statement's own list, and reach the application when the batch has run:
// as they are when every statement failed, else with their errors made warnings.

#include "drda/connection/connection.h"
#include "drda/query/statement.h"
#include "support/errors/errors.h"

namespace vantorel {

bool NRQStatement::batchKeepsThreadList() const {
    return batch_.atomic && !batch_.hasQuery;
}

Status NRQStatement::writeBatchChain(bool executing) {
    // The whole chain is described before any of it is written: each statement's correlation ids, whether another
    // follows it, and, for the executions, the atomic chain that the first begins and the last ends.
    std::vector<DrdaChainStatement> statements;
    std::vector<DrdaChainPlace> places;
    RETURN_IF_FAILED(catchOutOfMemory([&] {
        statements.resize(batch_.size());
        places.resize(batch_.size());
    }));
    for (std::size_t index = 0; index < batch_.size(); ++index) {
        DrdaChainStatement& statement = statements[index];
        statement.prepares = !executing;
        statement.describes = !executing;
        statement.executes = executing;
        if (executing) {
            RETURN_IF_FAILED(batch_.node(index).request->executionFacts(batch_.atomic, statement.execution));
        }
    }
    const bool atomicChainOpen = executing && !statements.empty() && statements.front().execution.atomicChainOpen;
    describeChain(statements, chainStartCorrelationId, atomicChainOpen, places);
    for (std::size_t index = 0; index < batch_.size(); ++index) {
        NrqBatchNode& node = batch_.node(index);
        const DrdaChainPlace& place = places[index];
        DrdaStatementRequest& request = *node.request;
        node.element.firstCorrelationId = place.firstCorrelationId;
        node.correlationId = place.firstCorrelationId;
        if (executing) {
            RETURN_IF_FAILED(request.writeExecution(place.execution, nullptr));
            continue;
        }
        // Only the executions of an atomic batch form an atomic chain: the describes change nothing.
        RETURN_IF_FAILED(request.writePrepareRequest(node.text, true, place.prepare, node.isQuery));
    }
    return Status::Ok;
}

Status NRQStatement::processBatchReplies(bool executing) {
    NrqBatchNode& first = batch_.first();
    const bool ownLists = !batchKeepsThreadList();
    // The whole chain is read through the first node's request: the commit behind the last statement answers there.
    if (executing) {
        first.request->commitCorrelationId = batch_.node(batch_.size() - 1).request->commitCorrelationId;
    }
    engineOwner_.setCurrentBatchElement(&first.element);
    if (ownLists) {
        ZoErrorKeeper::setErrorList(first.diagnostics);
    }
    Status status = first.request->processReply();
    // The reply loop has moved from list to list; the last node's is given up on every way out.
    if (ownLists) {
        for (std::size_t index = 0; index < batch_.size(); ++index) {
            if (ZoErrorKeeper::currentList() == &batch_.node(index).diagnostics) {
                ignoreOutcome(ZoErrorKeeper::giveUpErrorList());
                break;
            }
        }
    }
    engineOwner_.setCurrentBatchElement(nullptr);
    if (!executing) {
        for (std::size_t index = 0; index < batch_.size(); ++index) {
            batch_.node(index).described = true;
        }
    }
    // In a batch that is not one unit a failed statement does not stop the others.
    if (ownLists && !batch_.atomic) {
        status = Status::Ok;
    }
    return status;
}

Status NRQStatement::describeFirstNode() {
    batch_.setCurrent(0);
    currentResultSet_ = batch_.first().request->firstResultSet.get();
    if (currentResultSet_ == nullptr) {
        result.columnCount = 0;
        result.described = true;
        return Status::Ok;
    }
    return describeColumns();
}

Status NRQStatement::describeBatch() {
    if (batch_.empty()) {
        return Status::Ok;
    }
    emptyWriter();
    RETURN_IF_FAILED(writeBatchChain(false));
    batch_.setCurrent(0);
    RETURN_IF_FAILED(batch_.first().request->sendAndReceive());
    if (failed(processBatchReplies(false))) {
        batch_.moveDiagnostics(0, false);
        return Status::Failed;
    }
    RETURN_IF_FAILED(describeFirstNode());
    return batch_.moveDiagnostics(0, false) ? Status::Failed : Status::Ok;
}

Status NRQStatement::executeBatch() {
    if (batch_.empty()) {
        return Status::Ok;
    }
    batch_.setCurrent(0);
    NrqBatchNode& first = batch_.first();
    if (run_.replyPending) {
        bool arrived = false;
        RETURN_IF_FAILED(receivePending(arrived));
        return arrived ? finishBatch() : Status::Ok;
    }
    if (!first.described) {
        emptyWriter();
        RETURN_IF_FAILED(writeBatchChain(false));
        RETURN_IF_FAILED(first.request->sendAndReceive());
        if (failed(processBatchReplies(false)) || batch_.allFailedFrom(0)) {
            batch_.moveDiagnostics(0, false);
            return Status::Failed;
        }
    }
    emptyWriter();
    for (std::size_t index = 0; index < batch_.size(); ++index) {
        NrqBatchNode& node = batch_.node(index);
        node.element.awaitExecution();
        node.element.rowCount = 0;
        node.resultFinished = false;
    }
    RETURN_IF_FAILED(writeBatchChain(true));
    RETURN_IF_FAILED(sendExecution(*first.request));
    return run_.replyPending ? Status::Ok : finishBatch();
}

Status NRQStatement::finishBatch() {
    if (failed(processBatchReplies(true))) {
        batch_.moveDiagnostics(0, false);
        return Status::Failed;
    }
    RETURN_IF_FAILED(describeFirstNode());
    run_.executed = true;
    if (batchKeepsThreadList()) {
        return Status::Ok;
    }
    return batch_.moveDiagnostics(0, false) ? Status::Failed : Status::Ok;
}

} // namespace vantorel
