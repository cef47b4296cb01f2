#include "oracle/cursor/statement.h"

#include "framework/connect/socket.h"
#include "framework/diag/errors.h"
#include "oracle/cursor/messages.h"
#include "oracle/ttc/messages.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vantorel {

namespace {

// The body of the open call after its header: no cursor yet, and the expected count.
constexpr std::array<std::uint8_t, 2> openCursorArguments{0x01, 0x00};

} // namespace

TTCStmt::TTCStmt(TTCServer& session, const TTCTimeouts* settings)
    : TTCBuffer(static_cast<TTCSession&>(session)), timeouts(settings), server_(&session) {
    chunkedTexts = session.chunkedTexts;
    // A cursor's replies report a change of the session's zone or edition where the session's own do.
    serverValues = session.serverValues;
    // The dispatcher reads the trailer only from the server versions that send it.
    returnTrailer = true;
}

TTCStmt::~TTCStmt() {
    // What the server still sends for this statement's break may lie in its read buffer already.
    if (server_->breakAnswerOwedBy == this) {
        server_->breakAnswerOwedBy = nullptr;
        ignoreOutcome(answerOwedBreak());
    }
    queueUnwantedCursors();
    if (cursorId != 0) {
        ignoreOutcome(releaseCursor());
    }
    releaseDescribeInfo();
}

TTCStatus TTCStmt::attachBuffers() {
    CharacterConverter* converter = server_->writeBuffer.converter();
    const std::int32_t codePage = server_->sessionCodePage;
    // Each buffer's own status goes back, and on the session's list, so that memory running out is told as such.
    TTCStatus attached = writeBuffer.attach(converter, codePage, server_->sdu);
    if (attached == TTCStatus::Ok) {
        attached = readBuffer.attach(converter, codePage, server_->sdu);
    }
    if (attached != TTCStatus::Ok) {
        return fail(attached);
    }
    chunkedTexts = server_->chunkedTexts;
    return TTCStatus::Ok;
}

TTCStatus TTCStmt::fail(TTCStatus status, std::int32_t message) {
    TTCError& record = session().record(status);
    if (message != 0) {
        record.messageNumber = message;
    }
    return status;
}

TTCStatus TTCStmt::failInReply(TTCStatus status) {
    ignoreOutcome(fail(status, static_cast<std::int32_t>(TTCMessage::OutOfMemory)));
    server_->abandonSession();
    return status;
}

void TTCStmt::deferFailure(TTCStatus status, std::int32_t message) {
    if (deferredFailure_ == TTCStatus::Ok) {
        deferredFailure_ = fail(status, message);
    }
}

// Cursors that a reply named and nobody took are closed with the next batch, even beyond the cache's limit; when the
// list cannot grow the number is dropped, and the server closes that cursor with the session.
void TTCStmt::queueUnwantedCursors() {
    for (const std::int16_t cursor : unwantedCursors_) {
        if (cursor > 0) {
            try {
                server_->deferredCloses.push_back(cursor);
            } catch (const std::bad_alloc&) {
                break;
            }
        }
    }
    unwantedCursors_.clear();
}

TTCStatus TTCStmt::endCall(TTCStatus status) {
    status = interruptReply(status);
    queueUnwantedCursors();
    const TTCStatus deferred = std::exchange(deferredFailure_, TTCStatus::Ok);
    return deferred != TTCStatus::Ok && !failed(status) ? deferred : status;
}

// Under the query time-out a time-out leaves the line open wherever it strikes in the reply: the call recovers. A
// statement without time-outs (the transaction manager's calls) keeps the connection's, and a time-out ends its call
// with the line; a query time-out of 0 would let it wait without any limit.
void TTCStmt::useQueryTimeout() {
    if (server_->socket && timeouts != nullptr) {
        server_->socket->useQueryTimeout(timeouts->querySeconds);
        queryTimeoutActive_ = true;
        readBuffer.closeOnTimeout = false;
    }
}

void TTCStmt::useConnectionTimeout() {
    if (server_->socket && queryTimeoutActive_) {
        server_->socket->useConnectionTimeout();
    }
    queryTimeoutActive_ = false;
    readBuffer.closeOnTimeout = true;
    server_->stopRecoveryClock();
    server_->breakFromCancel = false;
    // A reply that a time-out cut short and no recovery followed up cannot be found again.
    if (stoppedInReply() && server_->connected) {
        server_->breakLine();
    }
}

// Cursors.

TTCStatus TTCStmt::openCursor() {
    if (!server_->deferredCloses.empty()) {
        cursorId = server_->deferredCloses.back();
        server_->deferredCloses.pop_back();
        return TTCStatus::Ok;
    }
    ignoreOutcome(startCall(TTCFunction::OpenCursor));
    for (const std::uint8_t byte : openCursorArguments) {
        ignoreOutcome(writeBuffer.putUb1(byte));
    }
    if (const TTCStatus built = writeBuffer.status(); built != TTCStatus::Ok) {
        return reportStatus(built);
    }
    RETURN_IF_FAILED(sendAndRead(expectReturnParameters));
    return readOpenReply();
}

TTCStatus TTCStmt::readOpenReply() {
    std::int16_t cursor = 0;
    std::uint8_t type = 0;
    ignoreOutcome(readBuffer.getVarSb2(cursor));
    ignoreOutcome(readBuffer.getUb1(type));
    if (type == static_cast<std::uint8_t>(TTCMessageType::Notification)) {
        ignoreOutcome(readPiggyback());
        ignoreOutcome(readBuffer.getUb1(type));
    }
    if (const TTCStatus read = readBuffer.status(); read != TTCStatus::Ok) {
        return reportStatus(read);
    }
    if (type != static_cast<std::uint8_t>(TTCMessageType::EndOfCall)) {
        return fail(TTCStatus::ProtocolError);
    }
    if (session().serverVersion >= TTCSession::versionWithCallEndValue && readBuffer.skipVarSb4() != TTCStatus::Ok) {
        return reportStatus(readBuffer.status());
    }
    cursorId = cursor;
    return TTCStatus::Ok;
}

TTCStatus TTCStmt::closeResultSet() {
    if (!server_->connected || !resultOpen || execState != TTCExecState::Executed) {
        return TTCStatus::Ok;
    }
    ignoreOutcome(startCall(TTCFunction::CloseResultSet));
    ignoreOutcome(writeBuffer.putVarSb4(cursorId));
    if (const TTCStatus built = writeBuffer.status(); built != TTCStatus::Ok) {
        return reportStatus(built);
    }
    RETURN_IF_FAILED(sendAndRead(expectEndOfCall));
    rowCount = 0;
    execState = TTCExecState::Parsed;
    resultOpen = false;
    return TTCStatus::Ok;
}

TTCStatus TTCStmt::closeCursorNow(std::int16_t cursor) {
    if (cursor <= 0) {
        return TTCStatus::Ok;
    }
    ignoreOutcome(startCall(TTCFunction::CloseCursors));
    ignoreOutcome(writeBuffer.putVarSb4(cursor));
    if (const TTCStatus built = writeBuffer.status(); built != TTCStatus::Ok) {
        return reportStatus(built);
    }
    return exchange(expectEndOfCall);
}

TTCStatus TTCStmt::queueOrClose(std::int16_t cursor) {
    if (server_->deferredCloses.size() >= server_->cursorCacheLimit) {
        return closeCursorNow(cursor);
    }
    try {
        server_->deferredCloses.push_back(cursor);
    } catch (const std::bad_alloc&) {
        return closeCursorNow(cursor);
    }
    return TTCStatus::Ok;
}

void TTCStmt::releaseDescribeInfo() {
    if (describeShared && cacheEntry != nullptr && cacheEntry->users != 0) {
        --cacheEntry->users;
    }
    ownedDescribe_.reset();
    describeInfo = nullptr;
    cacheEntry = nullptr;
    describeShared = false;
}

void TTCStmt::dropEntries() {
    binds.clear();
    defines.clear();
    bindCount = 0;
    defineCount = 0;
    columnCount = -1;
    releaseDescribeInfo();
}

void TTCStmt::dropDefines() {
    defines.clear();
    defineCount = 0;
    defineMetaSent = false;
}

TTCStatus TTCStmt::releaseCursor() {
    TTCStatus result = TTCStatus::Ok;
    if (server_->connected && cursorId > 0) {
        result = queueOrClose(cursorId);
    }
    cursorId = 0;
    callState = TTCCallState::None;
    rowCount = 0;
    execState = TTCExecState::MustParse;
    isPlsql = false;
    resultOpen = false;
    lastDeliveredRow_ = -1;
    dropEntries();
    return result;
}

// Entries.

TTCStatus TTCStmt::bindParameter(TTCBind*& slot, std::uint32_t number, std::byte* buffer, std::uint32_t bufferLength,
                                 OracleType type, std::int16_t* indicators, std::uint16_t* lengths, TTCLob* lob,
                                 void* object) {
    if (number == 0) {
        ignoreOutcome(fail(TTCStatus::BadArgument, static_cast<std::int32_t>(CursorMessage::BadColumnNumber)));
        return TTCStatus::Error;
    }
    std::unique_ptr<TTCBind> created;
    TTCBind* entry = slot;
    std::uint32_t previousLength = 0;
    bool sameType = false;
    if (entry == nullptr || number > binds.size()) {
        created.reset(new (std::nothrow) TTCBind(this));
        if (!created) {
            return fail(TTCStatus::Error, static_cast<std::int32_t>(TTCMessage::OutOfMemory));
        }
        entry = created.get();
    } else if (entry->oracleType != type) {
        execState = TTCExecState::MustParse;
        bindMetaSent = false;
    } else {
        sameType = true;
        previousLength = entry->maxLength;
    }
    // A bind taken again for a larger parameter array needs a length for each of its rows.
    if (paramArraySize > 1 && entry->rowLengthCount < paramArraySize) {
        std::unique_ptr<std::uint32_t[]> rowLengths(new (std::nothrow) std::uint32_t[paramArraySize]);
        if (!rowLengths) {
            return fail(TTCStatus::Error, static_cast<std::int32_t>(TTCMessage::OutOfMemory));
        }
        entry->rowLengths = std::move(rowLengths);
        entry->rowLengthCount = paramArraySize;
    }
    entry->buffer = buffer;
    entry->bufferLength = buffer != nullptr ? bufferLength : 0;
    if (entry->rowLengths) {
        std::fill_n(entry->rowLengths.get(), paramArraySize, entry->bufferLength);
    }
    RETURN_IF_FAILED(entry->setType(type, entry->bufferLength));
    entry->object = nullptr;
    if (isLobType(entry->oracleType) && lob != nullptr) {
        lob->lobType = entry->oracleType;
        lob->charsetId = entry->oracleType == OracleType::Clob ? static_cast<std::uint16_t>(server_->clientCharsetId)
                                                               : std::uint16_t{0};
    } else if (!isLobType(entry->oracleType)) {
        entry->object = object;
    }
    entry->indicators = indicators;
    entry->lengths = lengths;
    entry->charsetId = static_cast<std::uint16_t>(server_->clientCharsetId);
    if (created) {
        try {
            if (number > binds.size()) {
                binds.push_back(std::move(created));
            } else {
                binds.insert(binds.begin() + (number - 1), std::move(created));
            }
        } catch (const std::bad_alloc&) {
            return fail(TTCStatus::Error, static_cast<std::int32_t>(TTCMessage::OutOfMemory));
        }
        ++bindCount;
        slot = entry;
    }
    if (sameType && entry->maxLength > previousLength) {
        bindMetaSent = false;
    }
    return TTCStatus::Ok;
}

TTCStatus TTCStmt::defineColumn(TTCDefine*& slot, std::uint32_t number, std::byte* buffer, std::uint32_t bufferLength,
                                OracleType type, std::uint16_t charsetId, std::uint8_t charsetForm,
                                std::int16_t* indicators, std::uint16_t* lengths, TTCLob* lob, void* object,
                                ByteView typeId) {
    if (number == 0) {
        ignoreOutcome(fail(TTCStatus::BadArgument, static_cast<std::int32_t>(CursorMessage::BadColumnNumber)));
        return TTCStatus::Error;
    }
    if (typeId.size() > typeIdCapacity) {
        ignoreOutcome(fail(TTCStatus::ProtocolError));
        return TTCStatus::Error;
    }
    std::unique_ptr<TTCDefine> created;
    TTCDefine* entry = slot;
    if (entry == nullptr) {
        if (number != defines.size() + 1) {
            ignoreOutcome(fail(TTCStatus::BadArgument, static_cast<std::int32_t>(CursorMessage::BadColumnNumber)));
            return TTCStatus::Error;
        }
        created.reset(new (std::nothrow) TTCDefine(this));
        if (!created) {
            return fail(TTCStatus::Error, static_cast<std::int32_t>(TTCMessage::OutOfMemory));
        }
        entry = created.get();
    }
    entry->buffer = buffer;
    entry->bufferLength = buffer != nullptr ? bufferLength : 0;
    // New buffers hold no row that an unchanged column of the next fetch could repeat.
    lastDeliveredRow_ = -1;
    RETURN_IF_FAILED(entry->setType(type, entry->bufferLength));
    if (isLobType(entry->oracleType)) {
        if (lob == nullptr) {
            ignoreOutcome(fail(TTCStatus::BadArgument));
            return TTCStatus::Error;
        }
        lob->lobType = entry->oracleType;
        entry->object = nullptr;
    } else {
        entry->object = object;
    }
    entry->indicators = indicators;
    entry->lengths = lengths;
    entry->charsetId = charsetId;
    entry->charsetForm = charsetForm;
    entry->typeIdLength = static_cast<std::uint32_t>(typeId.size());
    std::copy(typeId.begin(), typeId.end(), entry->typeId.begin());
    if (created) {
        try {
            defines.push_back(std::move(created));
        } catch (const std::bad_alloc&) {
            return fail(TTCStatus::Error, static_cast<std::int32_t>(TTCMessage::OutOfMemory));
        }
        ++defineCount;
        slot = entry;
    }
    return TTCStatus::Ok;
}

} // namespace vantorel
