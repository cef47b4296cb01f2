#include "oracle/ttc/buffer.h"

#include "framework/connect/socket.h"
#include "oracle/tns/reply_start.h"

#include <utility>

namespace vantorel {

namespace {

enum class NotificationKind : std::uint8_t {
    Unexpected = 1, ///< carries nothing when it is empty
    Skipped = 2,
    Forbidden5 = 5,
    Forbidden6 = 6,
};

} // namespace

TTCStatus TTCBuffer::startCall(TTCFunction function) {
    // The answer to a break that the server still owes would take the place of this reply, and this request be dropped.
    if (TTCBuffer* owner = std::exchange(session_->breakAnswerOwedBy, nullptr); owner != nullptr) {
        ignoreOutcome(owner->answerOwedBreak());
    }
    session_->stopRecoveryClock();
    writeBuffer.startMessage(TnsPacketType::Data);
    readBuffer.resetForReply();
    ignoreOutcome(writeBuffer.putUb1(static_cast<std::uint8_t>(TTCMessageType::FunctionCall)));
    ignoreOutcome(writeBuffer.putUb1(static_cast<std::uint8_t>(function)));
    return writeBuffer.putUb1(0);
}

// The rest of the reply cannot be followed: the line is closed.
TTCStatus TTCBuffer::unexpected() {
    return session_->protocolError();
}

TTCStatus TTCBuffer::answerMarker() {
    return TnsReplyStart(readBuffer, writeBuffer, chunkedTexts).answerMarker();
}

TTCStatus TTCBuffer::readNextType(std::uint8_t& received) {
    RETURN_IF_FAILED(readBuffer.getUb1(received));
    lastMessageType_ = received;
    return TTCStatus::Ok;
}

TTCStatus TTCBuffer::readReturnNumbers(std::int16_t* cursor) {
    constexpr std::uint16_t cursorPlace = 2;
    std::uint16_t count = 0;
    RETURN_IF_FAILED(readBuffer.getVarUb2(count));
    for (std::uint16_t index = 0; index < count; ++index) {
        if (cursor != nullptr && count > cursorPlace && index == cursorPlace) {
            RETURN_IF_FAILED(readBuffer.getVarSb2(*cursor));
        } else {
            RETURN_IF_FAILED(readBuffer.skipVarSb4());
        }
    }
    return TTCStatus::Ok;
}

TTCStatus TTCBuffer::readPiggyback() {
    std::uint8_t kind = 0;
    std::int16_t length = 0;
    std::uint8_t dropped = 0;
    ignoreOutcome(readBuffer.getUb1(kind));
    ignoreOutcome(readBuffer.getVarSb2(length));
    RETURN_IF_FAILED(readBuffer.getUb1(dropped));
    switch (static_cast<NotificationKind>(kind)) {
    case NotificationKind::Skipped:
        if (length < 0) {
            return unexpected();
        }
        return readBuffer.skip(static_cast<std::size_t>(length));
    case NotificationKind::Unexpected:
        return length > 0 ? unexpected() : TTCStatus::Ok;
    case NotificationKind::Forbidden5:
    case NotificationKind::Forbidden6:
        return unexpected();
    default:
        return TTCStatus::Ok;
    }
}

TTCError& TTCBuffer::recordError(TTCStatus status, std::int32_t nativeError) {
    if (status != TTCStatus::BreakReceived) {
        return session_->record(status, nativeError);
    }
    readBuffer.clearStatus();
    if (answerMarker() == TTCStatus::Ok) {
        ignoreOutcome(readBuffer.skip(2));
        std::uint8_t received = 0;
        if (readNextType(received) == TTCStatus::Ok && received == static_cast<std::uint8_t>(TTCMessageType::Status)) {
            ignoreOutcome(readStatus());
        }
    }
    return session_->record(TTCStatus::Ok, nativeError);
}

// The reply that follows the server's reset takes the place of the interrupted one; it must end in a status record.
TTCStatus TTCBuffer::reportStatus(TTCStatus status, std::int32_t nativeError) {
    switch (status) {
    case TTCStatus::BreakReceived: {
        readBuffer.clearStatus();
        RETURN_IF_FAILED(answerMarker());
        std::uint8_t received = 0;
        ignoreOutcome(readBuffer.skip(2));
        ignoreOutcome(readNextType(received));
        if (received == static_cast<std::uint8_t>(TTCMessageType::Notification) && readPiggyback() == TTCStatus::Ok) {
            ignoreOutcome(readNextType(received));
        }
        if (const TTCStatus read = readBuffer.status(); read != TTCStatus::Ok) {
            return reportStatus(read, nativeError);
        }
        if (received != static_cast<std::uint8_t>(TTCMessageType::Status)) {
            return unexpected();
        }
        return readStatus();
    }
    case TTCStatus::Ok:
        session_->record(TTCStatus::Error, nativeError);
        return TTCStatus::Error;
    case TTCStatus::Error:
        // Recorded already where it arose.
        return TTCStatus::Error;
    case TTCStatus::TimedOut: {
        session_->record(status, nativeError);
        const BaseSocket* socket = session_->socket.get();
        const bool closed = socket == nullptr || socket->transport() == nullptr || !socket->transport()->connected();
        if (closed && session_->connected) {
            session_->record(TTCStatus::ConnectionLost);
            session_->connected = false;
        }
        return status;
    }
    default:
        session_->record(status, nativeError);
        // After a malformed value the rest of the reply cannot be found.
        if (status == TTCStatus::ConnectionLost || status == TTCStatus::ProtocolError ||
            status == TTCStatus::ValueOutOfRange) {
            session_->breakLine();
        }
        return status;
    }
}

} // namespace vantorel
