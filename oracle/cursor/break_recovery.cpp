#include "oracle/cursor/statement.h"

#include "framework/connect/socket.h"
#include "framework/diag/errors.h"
#include "support/errors/errors.h"

namespace vantorel {

namespace {

/// Where the recovery after a break stands.
enum class RecoveryStep : std::uint8_t {
    MarkerArrived, ///< the server's MARKER is in the read buffer
    ReplyArrived,  ///< another packet: the call completed before the break reached the server
    SecondTimeout, ///< nothing came within the interrupt time-out
    Failed,
};

RecoveryStep classify(TTCStatus read, TnsPacketType type) {
    if (read == TTCStatus::TimedOut) {
        return RecoveryStep::SecondTimeout;
    }
    if (read != TTCStatus::Ok) {
        return RecoveryStep::Failed;
    }
    return type == TnsPacketType::Marker ? RecoveryStep::MarkerArrived : RecoveryStep::ReplyArrived;
}

bool threadHoldsErrors() {
    const ZoErrorList* list = ZoErrorKeeper::currentList();
    return list != nullptr && list->isExistingError();
}

bool lastErrorIsTimeout() {
    const ZoError* last = ZoErrorKeeper::getLastError();
    return last != nullptr && last->sqlStateId() == sqlStateIdOf(Error::Timeout);
}

// What the break ended the pending call with, once: cancelled when SQLCancel sent the break, else timed out. Each read
// that waited in vain has posted a time-out of its own on the way; those records make way for the one.
void postInterrupted(bool cancelled) {
    if (ZoErrorList* list = ZoErrorKeeper::currentList(); list != nullptr) {
        for (std::size_t index = list->size(); index > 0; --index) {
            if (list->records()[index - 1]->sqlStateId() == sqlStateIdOf(Error::Timeout)) {
                ignoreOutcome(list->removeAtIndex(index - 1));
            }
        }
    }
    postError(cancelled ? Error::OperationCanceled : Error::Timeout);
}

// What a failed recovery leaves on the thread's list when nothing was pending: warnings only.
void removeErrors() {
    ZoErrorList* list = ZoErrorKeeper::currentList();
    if (list == nullptr) {
        return;
    }
    for (std::size_t index = list->size(); index > 0; --index) {
        if (!list->records()[index - 1]->isWarning()) {
            ignoreOutcome(list->removeAtIndex(index - 1));
        }
    }
}

// The handler's record of a time-out that turned out to be none.
void dropTimeoutRecord(TTCSession& session) {
    TTCErrorHandler* handler = session.errorHandler();
    const TTCError* latest = handler != nullptr ? handler->getLatestError() : nullptr;
    if (latest != nullptr && latest->status == statusValue(TTCStatus::TimedOut)) {
        handler->dropLatestError();
    }
}

} // namespace

TTCStatus TTCStmt::sendAndRead(TTCExpectation expect, const TTCReplyOutputs& outputs) {
    const bool recoverable = queryTimeoutActive_;
    readBuffer.closeOnTimeout = !recoverable;
    const TTCStatus status = exchange(expect, outputs);
    if (status != TTCStatus::TimedOut || !recoverable || !server_->connected) {
        return status;
    }
    return breakAndRecover(true, expect, outputs);
}

TTCStatus TTCStmt::recoverAfterBreak(TTCExpectation expect, const TTCReplyOutputs& outputs) {
    return recover(expect.word != 0, expect, outputs);
}

// The reply stopped coming in the middle of a message: the call ends there, and the line stays in step only once the
// server has been told to stop and what it still sends of that reply has been passed over.
TTCStatus TTCStmt::interruptReply(TTCStatus status) {
    if (status != TTCStatus::TimedOut || !stoppedInReply() || !queryTimeoutActive_ || !server_->connected) {
        return status;
    }
    // The reply came after a break and then fell silent again: the server answers that break behind the reply, and a
    // second one would leave a further answer for the next call to take as its own. The reply came in between, so the
    // wait for that answer starts afresh.
    if (server_->breakAnswerOwedBy == this) {
        server_->breakAnswerOwedBy = nullptr;
        server_->stopRecoveryClock();
        return recover(true, {}, {});
    }
    return breakAndRecover(true, {}, {});
}

// The read buffer keeps the time-out as its status only when it struck while a message was being read across
// packets: the rest of that reply is still owed.
bool TTCStmt::stoppedInReply() const {
    return readBuffer.status() == TTCStatus::TimedOut;
}

TTCStatus TTCStmt::breakAndRecover(bool pending, TTCExpectation expect, const TTCReplyOutputs& outputs) {
    if (failed(server_->sendBreak())) {
        const bool hadErrors = threadHoldsErrors();
        if (pending) {
            postInterrupted(server_->breakFromCancel);
        }
        return recoveryFailed(pending, hadErrors);
    }
    return recover(pending, expect, outputs);
}

TTCStatus TTCStmt::recover(bool pending, TTCExpectation expect, const TTCReplyOutputs& outputs) {
    const bool hadErrors = threadHoldsErrors();
    const bool restoreQuery = queryTimeoutActive_;
    // What comes before the server's MARKER belongs to the reply that the time-out cut short.
    const bool replyCutShort = stoppedInReply();
    bool answerOwed = false;
    readBuffer.breakSent = true;
    server_->breakPending = true;
    readBuffer.closeOnTimeout = false;
    useRecoveryTimeout();

    const TTCStatus read = readBuffer.readPacket();
    RecoveryStep step = classify(read, readBuffer.packetType());
    TTCStatus result = TTCStatus::Ok;
    bool done = false;
    while (!done) {
        switch (step) {
        case RecoveryStep::MarkerArrived: {
            const TTCStatus reset = reportStatus(TTCStatus::BreakReceived);
            if (reset == TTCStatus::TimedOut) {
                step = RecoveryStep::SecondTimeout;
                break;
            }
            if (reset != TTCStatus::Ok && reset != TTCStatus::Error && reset != TTCStatus::NoData) {
                step = RecoveryStep::Failed;
                break;
            }
            // The server's report of the interrupted call.
            if (reset == TTCStatus::Error && session().errorHandler() != nullptr) {
                session().errorHandler()->dropLatestError();
            }
            if (pending) {
                postInterrupted(server_->breakFromCancel);
                result = TTCStatus::TimedOut;
            }
            done = true;
            break;
        }
        case RecoveryStep::ReplyArrived:
            if (replyCutShort) {
                const TTCStatus further = readBuffer.readPacket();
                step = classify(further, readBuffer.packetType());
                break;
            }
            if (!pending) {
                step = RecoveryStep::Failed;
                break;
            }
            if (lastErrorIsTimeout()) {
                ZoErrorKeeper::clearLastError();
            }
            dropTimeoutRecord(session());
            result = exchange(expect, outputs, true);
            // The server answers the break all the same once it reads it, behind this reply, which the caller reads
            // on from here; unless it read the break in time to answer it inside the part of the reply read so far.
            answerOwed = server_->connected && server_->breakPending;
            done = true;
            break;
        case RecoveryStep::SecondTimeout: {
            const TTCStatus probed = probeSession();
            if (probed == TTCStatus::BreakReceived) {
                step = RecoveryStep::MarkerArrived;
                break;
            }
            if (probed != TTCStatus::Ok) {
                step = RecoveryStep::Failed;
                break;
            }
            // The session answers, but the call that was pending never completed.
            if (pending) {
                postInterrupted(server_->breakFromCancel);
                result = TTCStatus::TimedOut;
            }
            done = true;
            break;
        }
        case RecoveryStep::Failed:
            if (pending) {
                postInterrupted(server_->breakFromCancel);
            }
            result = recoveryFailed(pending, hadErrors);
            done = true;
            break;
        }
    }

    readBuffer.breakSent = answerOwed;
    server_->breakPending = answerOwed;
    server_->breakAnswerOwedBy = answerOwed ? this : nullptr;
    server_->stopRecoveryClock();
    readBuffer.closeOnTimeout = !queryTimeoutActive_;
    restoreTimeoutAfterRecovery(restoreQuery);
    return result;
}

void TTCStmt::useRecoveryTimeout() {
    if (!server_->socket) {
        return;
    }
    const std::uint32_t interrupt = timeouts != nullptr ? timeouts->interruptSeconds : 0;
    const std::uint32_t query = timeouts != nullptr ? timeouts->querySeconds : 0;
    if (interrupt != 0 || query != 0) {
        server_->socket->useQueryTimeout(interrupt != 0 ? interrupt : query);
    } else {
        server_->socket->useConnectionTimeout();
    }
}

void TTCStmt::restoreTimeoutAfterRecovery(bool queryMode) {
    if (server_->socket && server_->connected) {
        if (queryMode) {
            server_->socket->useQueryTimeout(timeouts != nullptr ? timeouts->querySeconds : 0);
        } else {
            server_->socket->useConnectionTimeout();
        }
    }
}

TTCStatus TTCStmt::answerOwedBreak() {
    if (!server_->connected) {
        return TTCStatus::NotConnected;
    }
    // The server may have read the break while its reply was still going out, and answered it inside that reply,
    // whose reading then went through the marker exchange: nothing more comes.
    if (!server_->breakPending) {
        readBuffer.breakSent = false;
        return TTCStatus::Ok;
    }
    const bool hadErrors = threadHoldsErrors();
    readBuffer.closeOnTimeout = false;
    useRecoveryTimeout();
    const TTCStatus result = finishBreakAfterReply(hadErrors);
    server_->stopRecoveryClock();
    readBuffer.breakSent = false;
    server_->breakPending = false;
    readBuffer.closeOnTimeout = !queryTimeoutActive_;
    restoreTimeoutAfterRecovery(queryTimeoutActive_);
    return result;
}

// The break reached the server after the call had ended, and the server answers it all the same: its MARKER, the
// reset, then the status of the interrupted nothing (ORA-01013). All of it is read before the next call, so that it
// cannot take the place of that call's reply. The call's own result stands.
TTCStatus TTCStmt::finishBreakAfterReply(bool hadErrors) {
    TTCStatus read = readBuffer.readPacket();
    if (read == TTCStatus::TimedOut) {
        if (lastErrorIsTimeout()) {
            ZoErrorKeeper::clearLastError();
        }
        read = probeSession();
        if (read == TTCStatus::Ok) {
            return TTCStatus::Ok;
        }
    } else if (read == TTCStatus::Ok) {
        read = readBuffer.packetType() == TnsPacketType::Marker ? TTCStatus::BreakReceived : TTCStatus::ProtocolError;
    }
    if (read == TTCStatus::BreakReceived) {
        const TTCStatus reset = reportStatus(TTCStatus::BreakReceived);
        if (reset == TTCStatus::Ok || reset == TTCStatus::Error || reset == TTCStatus::NoData) {
            if (reset == TTCStatus::Error && session().errorHandler() != nullptr) {
                session().errorHandler()->dropLatestError();
            }
            return TTCStatus::Ok;
        }
    }
    return recoveryFailed(true, hadErrors);
}

// Opens a cursor and closes it again, in sealed packets like every other call, to learn whether the session still
// answers. `BreakReceived` when the server's MARKER arrives instead. The recovery's limit has run out when it comes
// to this; the question gets one limit of its own.
TTCStatus TTCStmt::probeSession() {
    constexpr std::uint8_t shortLength = 2;
    server_->stopRecoveryClock();
    ignoreOutcome(startCall(TTCFunction::OpenCursor));
    ignoreOutcome(writeBuffer.putUb1(1));
    ignoreOutcome(writeBuffer.putUb1(0));
    if (writeBuffer.status() != TTCStatus::Ok || writeBuffer.sendPacket() != TTCStatus::Ok) {
        return TTCStatus::ProtocolError;
    }
    const TTCStatus read = readBuffer.readPacket();
    if (read != TTCStatus::Ok) {
        return read;
    }
    if (readBuffer.packetType() == TnsPacketType::Marker) {
        return TTCStatus::BreakReceived;
    }
    const std::int16_t kept = cursorId;
    RETURN_IF_FAILED(exchange(expectReturnParameters, {}, true));
    RETURN_IF_FAILED(readOpenReply());
    const std::int16_t probe = std::exchange(cursorId, kept);

    ignoreOutcome(startCall(TTCFunction::CloseCursors));
    ignoreOutcome(writeBuffer.putUb1(shortLength));
    ignoreOutcome(writeBuffer.putUb2(static_cast<std::uint16_t>(probe)));
    if (writeBuffer.status() != TTCStatus::Ok) {
        return TTCStatus::ProtocolError;
    }
    return exchange(expectEndOfCall);
}

TTCStatus TTCStmt::recoveryFailed(bool callPending, bool hadErrors) {
    if (server_->socket) {
        server_->socket->useConnectionTimeout();
    }
    if (server_->connected) {
        server_->breakLine();
    }
    if (callPending || hadErrors) {
        session().record(TTCStatus::ConnectionLost);
        return TTCStatus::ConnectionLost;
    }
    removeErrors();
    return TTCStatus::Ok;
}

} // namespace vantorel
