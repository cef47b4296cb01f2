// The request life cycle: who has the line, spooling another statement's reply, closing and cancelling.

#include "framework/connection/connection.h"
#include "tds/packet/packet_reader.h"
#include "tds/packet/packet_writer.h"
#include "tds/packet/spooled_reply.h"
#include "tds/params/rpc_request.h"
#include "tds/statement/statement.h"
#include "tds/writers/data_writer.h"

namespace vantorel {
namespace {

/// The request of the transaction manager that opens a transaction.
constexpr std::uint16_t beginTransactionRequest = 5;
constexpr std::uint8_t currentIsolationLevel = 0;
constexpr std::uint8_t unnamedTransaction = 0;

} // namespace

std::uint8_t SswpStatement::token() const {
    return reader->currentToken;
}

Status SswpStatement::nextToken() {
    return tdsReadNextToken(*this);
}

Status SswpStatement::spoolActiveReply(SswpStatement& active) {
    if (!active.spool_) {
        active.spool_ = std::make_unique<TdsNetReadFileBuffer>();
    }
    // The other statement reads on from the spool with the same operations, also the next token at hand.
    if (failed(active.spool_->spoolReply(*active.reader, active.pools()))) {
        active.reader = &active.connectionReader();
        engine_->pendingStatement = nullptr;
        return Status::Failed;
    }
    active.reader = active.spool_.get();
    engine_->pendingStatement = nullptr;
    return Status::Ok;
}

Status SswpStatement::startRequest(TdsPacketType type) {
    if (auto* const pending = static_cast<TdsEngineStatement*>(engine_->pendingStatement)) {
        if (pending != this) {
            // Every statement on the line is one of this driver's.
            RETURN_IF_FAILED(spoolActiveReply(static_cast<SswpStatement&>(*pending)));
        } else {
            RETURN_IF_FAILED(drainResults());
        }
    }
    // Whatever was left of an earlier reply belongs to results that the new request ends.
    RETURN_IF_FAILED(leaveSpool());
    engine_->pendingStatement = static_cast<TdsEngineStatement*>(this);
    engine_->lastRequester.store(static_cast<TdsEngineStatement*>(this), std::memory_order_release);
    rows = {};

    const bool needsTransaction = !connection().attributes.autocommit && type != TdsPacketType::TransactionManager &&
                                  engine_->server.transactionDescriptor == 0 && engine_->settings.isTds72OrLater() &&
                                  !engine_->settings.useLegacyTransactionManager;
    if (needsTransaction) {
        RETURN_IF_FAILED(beginImplicitTransaction());
        // Its reply has ended and with it the mark; the real request's reply is this statement's again.
        engine_->pendingStatement = static_cast<TdsEngineStatement*>(this);
    }
    reply.replyDone = false;
    requestWriter().setTransactionDescriptor(engine_->server.transactionDescriptor);
    return requestWriter().beginMessage(type);
}

Status SswpStatement::beginImplicitTransaction() {
    reply.replyDone = false;
    TdsNetWriteBuffer& writer = requestWriter();
    RETURN_IF_FAILED(writer.beginMessage(TdsPacketType::TransactionManager));
    RETURN_IF_FAILED(writer.appendNumber<std::uint16_t>(beginTransactionRequest));
    RETURN_IF_FAILED(writer.appendByte(currentIsolationLevel));
    RETURN_IF_FAILED(writer.appendByte(unnamedTransaction));
    RETURN_IF_FAILED(writer.endMessage());
    RETURN_IF_FAILED(tdsBeginReply(*this));
    const Status status = processResults();
    engine_->useConnectionTimeout();
    return failed(status) || reply.errorSeen ? Status::Failed : Status::Ok;
}

Status SswpStatement::leaveSpool() {
    if (readsSpool()) {
        spool_->release();
        reader = &connectionReader();
    }
    return Status::Ok;
}

Status SswpStatement::drainResults() {
    if (readsSpool()) {
        return leaveSpool();
    }
    if (reader->broken()) {
        return Status::Ok;
    }
    if (requestWriter().messageOpen()) {
        // The request never went out whole, so no reply of its own is coming.
        return abandonMessage(*this);
    }
    const TdsStatementOptions& settings = engine_->statementOptions;
    // The reply of a cursor fetch holds no more than a rowset, and the cursor stays open on the server.
    if (settings.cancelOnStatementClose && connection().attributes.autocommit && !hasServerCursor()) {
        bool usedUp = false;
        RETURN_IF_FAILED(reader->checkReplyUsedUp(usedUp));
        if (!usedUp) {
            cancelExecution();
        }
        return reader->drainReply();
    }
    if (!settings.processResultsOnClose || token() == 0) {
        return reader->drainReply();
    }
    // The rest is walked so that the server sees its messages read; the application does not see them.
    const ErrorMark mark;
    Status outcome = Status::Ok;
    while (token() != 0 && !reply.replyDone && !reader->broken()) {
        bool noMore = false;
        bool described = false;
        if (failed(advanceResult(noMore, described))) {
            if (!reply.errorSeen) {
                outcome = Status::Failed;
                break;
            }
            reply.errorSeen = false;
        } else if (noMore || (!reply.newResult && reply.rowCount == noRowCount)) {
            // Neither a result nor a count: only the messages of this walk would keep it going, and the reply
            // need not move on any further; what is left is discarded.
            break;
        }
    }
    mark.removeSince();
    return succeeded(outcome) ? reader->drainReply() : outcome;
}

Status SswpStatement::releaseActive() {
    const Status status = isActive() ? drainResults() : Status::Ok;
    if (isActive()) {
        engine_->pendingStatement = nullptr;
    }
    return status;
}

void SswpStatement::cancelExecution() {
    // This runs on another thread, which may read only what is atomic.
    if (engine_->lastRequester.load(std::memory_order_acquire) == static_cast<TdsEngineStatement*>(this)) {
        // A failed send has posted its diagnostic; the running call then fails on the broken line.
        (void)engine_->sendAttention();
    }
}

Status SswpStatement::closeServerHandle() {
    if (handles.serverHandleHeld && handles.serverHandle != 0 && handles.serverHandle != -1) {
        params.handlesToRelease.push_back(handles.serverHandle);
    }
    handles.serverHandleHeld = false;
    handles.serverHandle = -1;
    return releaseServerHandles();
}

Status SswpStatement::releaseServerHandles() {
    if (engine_->broken()) {
        // The session and everything that it held on the server are gone.
        params.handlesToRelease.clear();
        return Status::Ok;
    }
    Status outcome = Status::Ok;
    while (!params.handlesToRelease.empty()) {
        const std::int32_t handle = params.handlesToRelease.back();
        params.handlesToRelease.pop_back();
        if (handle == 0 || handle == -1) {
            continue;
        }
        // The request takes the line like any other, so a reply of another statement is spooled first.
        Status status = writeUnprepare(*this, handle);
        if (succeeded(status)) {
            status = sendAndProcess();
        }
        if (failed(status) || reply.errorSeen) {
            outcome = Status::Failed;
        }
        if (engine_->broken()) {
            params.handlesToRelease.clear();
        }
    }
    return outcome;
}

Status SswpStatement::closeCursor() {
    restoreMainDescription();
    reply.errorSeen = reply.infoSeen = false;
    reply.resultDescriptors.clear();
    Status released = releaseActive();
    RETURN_IF_FAILED(leaveSpool());
    rows = {};
    if (failed(closeServerCursor())) {
        released = Status::Failed;
    }
    return released;
}

Status SswpStatement::resetStatement(StatementEnd end) {
    restoreMainDescription();
    reply.errorSeen = reply.infoSeen = false;
    reply.resultDescriptors.clear();
    Status outcome = releaseActive();
    if (failed(leaveSpool())) {
        outcome = Status::Failed;
    }
    rows = {};
    arraySets_.reset();
    catalogColumns = CatalogColumns::None;
    sswpIpd().namesChanged = false;

    // A prepared statement is released on the server too, or every new preparation would leave one behind.
    if (failed(releaseServerCursor())) {
        outcome = Status::Failed;
    }
    if (failed(closeServerHandle())) {
        outcome = Status::Failed;
    }
    handles.preparedHandle = 0;
    handles.handleExpected = false;
    if (end == StatementEnd::Drop) {
        spool_.reset();
    }
    return outcome;
}

} // namespace vantorel
