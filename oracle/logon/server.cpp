#include "oracle/logon/server.h"

#include "framework/connect/socket.h"
#include "oracle/logon/character_sets.h"
#include "oracle/logon/messages.h"
#include "oracle/tns/messages.h"

#include <algorithm>

namespace vantorel {

std::atomic<std::int32_t> TTCDescribeCacheCounters::statements{0};
std::atomic<std::int32_t> TTCDescribeCacheCounters::lookups{0};
std::atomic<std::int32_t> TTCDescribeCacheCounters::hits{0};
std::atomic<std::int32_t> TTCDescribeCacheCounters::full{0};

namespace {

// What the client announces it can do; the logon adjusts a few bytes to the server's answer.
constexpr std::array<std::uint8_t, TTCCapabilities::size> capabilityTemplate = {
    0x26, 0x06, 0x01, 0x00, 0x00, 0x08, 0x01, 0x01, 0x06, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00,
    0x28, 0x90, 0x03, 0x07, 0x03, 0x00, 0x01, 0x00, 0x4f, 0x01, 0x37, 0x04, 0x01, 0x00, 0x00, 0x00,
    0x0c, 0x00, 0x00, 0x06, 0x00, 0x01, 0x03, 0x07, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
};

constexpr std::int32_t serverVersionUnknown = 81000;
constexpr std::uint8_t flagConverted = 0x02;
constexpr std::int32_t wireProtocolModeUnconverted = 2;
constexpr std::uint8_t commitCode = 14;
constexpr std::uint8_t rollbackCode = 15;
constexpr std::array<std::uint8_t, 3> breakMarker = {1, 0, 1};

bool isNationalUtf8(std::int16_t id) {
    return id >= 870 && id <= 873;
}

bool isNationalUtf16(std::int16_t id) {
    return id == 1000 || id == 2000;
}

} // namespace

TTCCapabilities::TTCCapabilities() : bytes(capabilityTemplate) {}

TTCServer::TTCServer(TTCErrorHandler* errorHandler, std::uint16_t cursorCache, std::uint16_t describeEntries,
                     std::array<bool, 4> switches)
    : TTCSession(errorHandler), TTCBuffer(static_cast<TTCSession&>(*this)), cursorCacheLimit(cursorCache),
      describeCacheLimit(describeEntries), optimizations(switches) {
    if (describeCacheLimit != 0) {
        TTCDescribeCacheCounters::statements = 0;
    }
}

TTCServer::~TTCServer() {
    transform = {};
    if (socket && socket->transport() != nullptr) {
        ignoreOutcome(socket->transport()->closePipe());
    }
    if (!describeCache.empty()) {
        emptyDescribeCache();
    }
    if (describeCacheLimit != 0) {
        TTCDescribeCacheCounters::statements = 0;
    }
}

void TTCServer::emptyDescribeCache() {
    describeCache.clear();
    describeCache.shrink_to_fit();
    TTCDescribeCacheCounters::statements = 0;
}

TTCStatus TTCServer::serverAttach(TTCConnData& data) {
    connectionData_ = &data;
    serverValues = nullptr;
    return tnsAttach(readBuffer, writeBuffer, data.connect);
}

void TTCServer::resetCipherStreams() {
    if (failed(serviceKeys.reset())) {
        // The streams are out of step with the server's: nothing further can be read.
        ignoreOutcome(fail(TTCStatus::Error, static_cast<std::int32_t>(TnsMessage::TransformCheckFailed)));
        breakLine();
    }
}

void TTCServer::selectCharacterSets(std::int16_t serverCharsetId, std::uint8_t serverFlags) {
    TTCConnData& data = *connectionData_;
    CharsetChoice choice{serverCharsetId, serverFlags};
    if (data.clientCodePage != -1) {
        choice = reconcileCharsets(clientCharsetForCodePage(data.clientCodePage), serverCharsetId, serverFlags);
    }
    data.serverCharsetId = serverCharsetId;
    data.serverCodePage = oracleCharsetToCodePage(serverCharsetId);
    data.serverWidthClass = oracleCharsetWidthClass(serverCharsetId);

    clientCharsetId = choice.charsetId;
    sessionCodePage = oracleCharsetToCodePage(choice.charsetId);
    readBuffer.setCodePage(readBuffer.converter(), sessionCodePage);
    writeBuffer.setCodePage(writeBuffer.converter(), sessionCodePage);
    maxBytesPerCharacter = static_cast<std::uint32_t>(writeBuffer.maxCharSize());
    charsetFlags = choice.flags;
    chunkedTexts = (choice.flags & flagConverted) != 0;

    const std::uint32_t threshold = data.tempLobThreshold;
    if (data.wireProtocolMode == wireProtocolModeUnconverted || (charsetFlags & flagConverted) == 0) {
        maxBindBytes = maxBindCharacters = maxNationalBindCharacters = threshold;
        return;
    }
    maxBindBytes = threshold;
    maxBindCharacters = threshold / std::max<std::uint32_t>(data.serverWidthClass, 1);
    const std::int16_t national = data.nationalCharsetId;
    if (isNationalUtf8(national)) {
        maxNationalBindCharacters = threshold / 3;
    } else if (isNationalUtf16(national)) {
        maxNationalBindCharacters = threshold / 2;
    } else {
        maxNationalBindCharacters = threshold / oracleCharsetWidthClass(national);
    }
}

TTCStatus TTCServer::exchangeCall(TTCFunction function) {
    if (!connected) {
        // After a detach the buffers have no memory: the call fails as the dispatcher fails it.
        record(TTCStatus::NotConnected);
        return TTCStatus::NotConnected;
    }
    if (failed(startCall(function))) {
        return reportStatus(writeBuffer.status());
    }
    return exchange(expectEndOfCall);
}

TTCStatus TTCServer::logoff() {
    if (!connected) {
        return TTCStatus::Ok;
    }
    if (socket) {
        socket->useLoginTimeout();
    }
    const TTCStatus status = exchangeCall(TTCFunction::Logoff);
    if (socket) {
        socket->useConnectionTimeout();
    }
    return failed(status) ? TTCStatus::Error : TTCStatus::Ok;
}

TTCStatus TTCServer::endTransaction(std::uint8_t code) {
    if (code != commitCode && code != rollbackCode) {
        record(TTCStatus::BadArgument).messageNumber = static_cast<std::int32_t>(LogonMessage::BadTransactionCode);
        return TTCStatus::Error;
    }
    const TTCStatus status = exchangeCall(static_cast<TTCFunction>(code));
    return status == TTCStatus::Ok ? TTCStatus::Ok : TTCStatus::Error;
}

TTCStatus TTCServer::setAutoCommit(std::int16_t state) {
    if (autoCommitState != -1 && autoCommitState == state) {
        return TTCStatus::Ok;
    }
    const TTCStatus status = exchangeCall(state != 0 ? TTCFunction::AutoCommitOn : TTCFunction::AutoCommitOff);
    if (failed(status)) {
        return TTCStatus::Error;
    }
    autoCommitState = state;
    return TTCStatus::Ok;
}

TTCStatus TTCServer::sendBreak() {
    writeBuffer.startMessage(TnsPacketType::Marker);
    for (const std::uint8_t byte : breakMarker) {
        ignoreOutcome(writeBuffer.putUb1(byte));
    }
    if (failed(writeBuffer.status())) {
        recordError(writeBuffer.status());
        return TTCStatus::Error;
    }
    const TTCStatus sent = writeBuffer.sendPacket();
    if (failed(sent)) {
        recordError(sent);
    }
    return sent;
}

TTCStatus TTCServer::closePendingCursors(const std::function<TTCStatus(std::int16_t cursor)>& closeCursorNow) {
    if (!connected) {
        return TTCStatus::Ok;
    }
    for (auto cursor = deferredCloses.rbegin(); cursor != deferredCloses.rend(); ++cursor) {
        if (failed(closeCursorNow(*cursor)) && errorHandler() != nullptr) {
            errorHandler()->dropLatestError();
        }
    }
    deferredCloses.clear();
    deferredCloses.shrink_to_fit();
    return TTCStatus::Ok;
}

TTCStatus TTCServer::sendEndOfSession() {
    writeBuffer.startMessage(TnsPacketType::Data);
    writeBuffer.setDataFlags(TnsDataFlags::EndOfSession);
    if (failed(writeBuffer.status())) {
        return TTCStatus::Ok;
    }
    return writeBuffer.sendPacket();
}

// The transport stays open until the session is detached or deleted: closed at once with the reply's rest unread,
// it would reset the connection and could take the end of the session with it before the server has read it.
void TTCServer::abandonSession() {
    if (connected) {
        ignoreOutcome(sendEndOfSession());
    }
    connected = false;
}

TTCStatus TTCServer::detach() {
    TTCStatus status = TTCStatus::Ok;
    if (connected) {
        if (const TTCStatus sent = sendEndOfSession(); failed(sent)) {
            recordError(sent);
            status = sent;
        }
        if (socket && socket->transport() != nullptr && failed(socket->transport()->closePipe())) {
            status = TTCStatus::Error;
        }
    } else if (socket && socket->transport() != nullptr) {
        // An abandoned session's transport is closed here.
        ignoreOutcome(socket->transport()->closePipe());
    }
    readBuffer.release();
    writeBuffer.release();
    passwordData.clear();
    passwordData.shrink_to_fit();
    sessionKeyData.clear();
    sessionKeyData.shrink_to_fit();
    connected = false;
    autoCommitState = -1;
    if (connectionData_ != nullptr) {
        connectionData_->serverVersion = serverVersionUnknown;
    }
    serverVersion = 0;
    if (!describeCache.empty()) {
        emptyDescribeCache();
    }
    return status;
}

} // namespace vantorel
