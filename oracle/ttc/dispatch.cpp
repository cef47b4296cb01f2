#include "oracle/ttc/buffer.h"

#include "framework/diag/errors.h"
#include "oracle/tns/messages.h"
#include "oracle/tns/reply_start.h"
#include "oracle/ttc/messages.h"
#include "support/codepage/character_converter.h"

#include <array>
#include <string>
#include <vector>

namespace vantorel {

namespace {

using Type = TTCMessageType;

constexpr std::uint8_t typeByte(Type type) {
    return static_cast<std::uint8_t>(type);
}

enum class ReturnKeyword : std::uint16_t {
    ServerTimeZone = 163,
    EditionName = 172,
};

constexpr std::size_t timeZoneValueSize = 11;
constexpr std::size_t timeZoneHoursByte = 4;
constexpr std::size_t timeZoneMinutesByte = 5;
constexpr int timeZoneBias = 60;
constexpr std::size_t longestWarningText = 4096;

bool endsWithTypeItself(std::uint8_t expected) {
    switch (static_cast<Type>(expected)) {
    case Type::NativeServices:
    case Type::ProtocolNegotiation:
    case Type::DataTypeNegotiation:
    case Type::RowHeader:
    case Type::RowData:
    case Type::EndOfCall:
    case Type::IoVector:
    case Type::LobData:
        return true;
    default:
        return false;
    }
}

bool carriesNotification(std::uint8_t expected) {
    return expected == typeByte(Type::EndOfCall) || expected == typeByte(Type::RowHeader) ||
           expected == typeByte(Type::ReturnParameters) || expected == typeByte(Type::IoVector);
}

} // namespace

TTCStatus TTCBuffer::exchange(TTCExpectation expect, const TTCReplyOutputs& outputs, bool alreadyRead) {
    if (!session_->connected) {
        session_->record(TTCStatus::NotConnected);
        return TTCStatus::NotConnected;
    }
    lastMessageType_ = 0;
    TnsReplyStart start(readBuffer, writeBuffer, chunkedTexts);
    if (!alreadyRead) {
        readBuffer.resetForReply();
        RETURN_IF_FAILED(start.send(sendRawBlock));
    }
    RETURN_IF_FAILED(start.receiveFirstPacket(alreadyRead));

    switch (static_cast<TnsPacketType>(expect.packetType())) {
    case TnsPacketType::Connect:
    case TnsPacketType::Accept:
        return readConnectReply(start);
    case TnsPacketType::Data: {
        const TTCStatus result = dispatchPacket(expect, outputs);
        // A decoder's failure is still the read buffer's sticky status; every other failure has been recorded.
        if (failed(result) && result == readBuffer.status()) {
            return reportStatus(result);
        }
        return result;
    }
    default:
        return unexpected();
    }
}

TTCStatus TTCBuffer::readConnectReply(TnsReplyStart& start) {
    switch (readBuffer.packetType()) {
    case TnsPacketType::Accept:
        return start.readAccept();
    case TnsPacketType::Redirect:
    case TnsPacketType::Resend:
        return TTCStatus::Ok;
    default:
        session_->breakLine();
        return session_->fail(TTCStatus::Error, static_cast<std::int32_t>(TnsMessage::UnexpectedConnectReply));
    }
}

TTCStatus TTCBuffer::dispatchPacket(TTCExpectation expect, const TTCReplyOutputs& outputs) {
    if (readBuffer.packetType() != TnsPacketType::Data) {
        return unexpected();
    }
    std::uint8_t received = 0;
    ignoreOutcome(readBuffer.skip(2));
    RETURN_IF_FAILED(readNextType(received));
    return dispatchMessage(expect, received, outputs);
}

TTCStatus TTCBuffer::dispatchMessage(TTCExpectation expect, std::uint8_t received, const TTCReplyOutputs& outputs) {
    // Return parameters that this layer reads itself hand over to the next expectation.
    while (expect.first() == typeByte(Type::ReturnParameters) && received == expect.first() && expect.next() != 0) {
        RETURN_IF_FAILED(readReturnParameters(expect, outputs));
        RETURN_IF_FAILED(readNextType(received));
        expect = expect.afterReturnParameters();
    }
    switch (static_cast<Type>(expect.first())) {
    case Type::Warning:
    case Type::Status:
        return dispatchToStatus(expect.first(), received, outputs);
    case Type::DescribeInformation:
        return dispatchDescribe(received, outputs);
    default:
        return dispatchBody(expect, received, outputs);
    }
}

// A warning, when one is expected, and notifications may come ahead of the status record.
TTCStatus TTCBuffer::dispatchToStatus(std::uint8_t expected, std::uint8_t received, const TTCReplyOutputs& outputs) {
    if (expected == typeByte(Type::Warning) && received == expected) {
        RETURN_IF_FAILED(readWarning());
        RETURN_IF_FAILED(readNextType(received));
    }
    if (received == typeByte(Type::Notification)) {
        RETURN_IF_FAILED(readPiggyback());
        RETURN_IF_FAILED(readNextType(received));
    }
    return readStatusOrFail(received, outputs);
}

// The describe information, return parameters or a row header go to the caller, behind any notifications.
TTCStatus TTCBuffer::dispatchDescribe(std::uint8_t received, const TTCReplyOutputs& outputs) {
    for (;;) {
        if (received == typeByte(Type::DescribeInformation) || received == typeByte(Type::ReturnParameters) ||
            received == typeByte(Type::RowHeader)) {
            return TTCStatus::Ok;
        }
        if (received != typeByte(Type::Notification)) {
            return readStatusOrFail(received, outputs);
        }
        RETURN_IF_FAILED(readPiggyback());
        RETURN_IF_FAILED(readNextType(received));
    }
}

// A body that the caller reads, or the status record that ends the call in its place.
TTCStatus TTCBuffer::dispatchBody(TTCExpectation expect, std::uint8_t received, const TTCReplyOutputs& outputs) {
    const std::uint8_t expected = expect.first();
    const bool returnParametersForCaller = expected == typeByte(Type::ReturnParameters) && expect.next() == 0;
    if (!endsWithTypeItself(expected) && !returnParametersForCaller) {
        return readStatusOrFail(received, outputs);
    }
    if (received == expected) {
        if (expected == typeByte(Type::EndOfCall) && session_->serverVersion >= TTCSession::versionWithCallEndValue) {
            return readBuffer.skipVarSb4();
        }
        return TTCStatus::Ok;
    }
    if (received == typeByte(Type::ReturnParameters) && expected == typeByte(Type::RowHeader)) {
        RETURN_IF_FAILED(skipReturnParameters());
        RETURN_IF_FAILED(readNextType(received));
    }
    if (received == typeByte(Type::Notification) && carriesNotification(expected)) {
        RETURN_IF_FAILED(readPiggyback());
        RETURN_IF_FAILED(readNextType(received));
        if (received == typeByte(Type::EndOfCall)) {
            return session_->serverVersion >= TTCSession::versionWithCallEndValue ? readBuffer.skipVarSb4()
                                                                                  : TTCStatus::Ok;
        }
    } else if (received == typeByte(Type::Warning) && expected == typeByte(Type::ReturnParameters)) {
        return TTCStatus::Ok;
    }
    return readStatusOrFail(received, outputs);
}

TTCStatus TTCBuffer::readStatusOrFail(std::uint8_t received, const TTCReplyOutputs& outputs) {
    if (received != typeByte(Type::Status)) {
        return unexpected();
    }
    return readStatusRecord(outputs);
}

TTCStatus TTCBuffer::readReturnParameters(TTCExpectation, const TTCReplyOutputs& outputs) {
    RETURN_IF_FAILED(readReturnNumbers(outputs.cursor));
    if (!session_->returnParametersGoOn()) {
        return TTCStatus::Ok;
    }
    if (outputs.cursor != nullptr) {
        std::uint16_t skipped = 0;
        RETURN_IF_FAILED(readBuffer.getVarUb2(skipped));
        RETURN_IF_FAILED(readBuffer.skip(skipped));
        RETURN_IF_FAILED(readKeyValuePairs(outputs));
    }
    return skipTrailer();
}

TTCStatus TTCBuffer::skipTrailer() {
    if (!returnTrailer || session_->serverVersion < TTCSession::versionWithReturnTrailer) {
        return TTCStatus::Ok;
    }
    std::uint16_t count = 0;
    RETURN_IF_FAILED(readBuffer.getVarUb2(count));
    return readBuffer.skip(count);
}

TTCStatus TTCBuffer::readKeyValuePairs(const TTCReplyOutputs&) {
    std::uint16_t pairs = 0;
    RETURN_IF_FAILED(readBuffer.getVarUb2(pairs));
    for (std::uint16_t pair = 0; pair < pairs; ++pair) {
        std::uint32_t keyLength = 0;
        std::array<std::byte, 255> key{};
        std::size_t keySize = 0;
        RETURN_IF_FAILED(readBuffer.getVarUb4(keyLength));
        if (keyLength != 0) {
            std::uint8_t size = 0;
            RETURN_IF_FAILED(readBuffer.getUb1(size));
            RETURN_IF_FAILED(readBuffer.getBytes(ByteSpan(key).first(size)));
            keySize = size;
        }
        std::uint32_t valueLength = 0;
        std::vector<std::byte> value;
        RETURN_IF_FAILED(readBuffer.getVarUb4(valueLength));
        if (valueLength != 0) {
            std::array<std::byte, timeZoneValueSize + 1> kept{};
            std::size_t stored = 0;
            RETURN_IF_FAILED(readBuffer.getChunked(kept, stored));
            value.assign(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(stored));
        }
        std::uint16_t keyword = 0;
        RETURN_IF_FAILED(readBuffer.getVarUb2(keyword));
        if (serverValues == nullptr) {
            continue;
        }
        if (keyword == static_cast<std::uint16_t>(ReturnKeyword::ServerTimeZone)) {
            if (keySize != 0 || value.size() != timeZoneValueSize) {
                postError(Error::General).appendText(u" Missing time zone");
                return TTCStatus::Error;
            }
            TTCTimeZone& zone = serverValues->timeZone;
            zone.serverHours = static_cast<std::int8_t>(static_cast<int>(value[timeZoneHoursByte]) - timeZoneBias);
            zone.serverMinutes = static_cast<std::int8_t>(static_cast<int>(value[timeZoneMinutesByte]) - timeZoneBias);
            zone.updateTimeZoneDelta();
        } else if (keyword == static_cast<std::uint16_t>(ReturnKeyword::EditionName)) {
            if (keySize == 0 || !value.empty()) {
                postError(Error::General).appendText(u" Missing edition name");
                return TTCStatus::Error;
            }
            RETURN_IF_FAILED(convertEditionName(ByteView(key).first(keySize)));
        }
    }
    return TTCStatus::Ok;
}

TTCStatus TTCBuffer::convertEditionName(ByteView name) {
    CharacterConverter* converter = readBuffer.converter();
    // No more units than bytes, and one more for the converter's terminator.
    std::u16string converted(name.size() + 1, u'\0');
    std::size_t written = 0;
    std::size_t consumed = 0;
    if (converter == nullptr ||
        failed(converter->wnAnsiToUCS2(converted, charsOf(name), written, consumed, std::abs(readBuffer.codePage()))) ||
        consumed != name.size() || written >= converted.size()) {
        return TTCStatus::Error;
    }
    converted.resize(written);
    serverValues->editionName = std::move(converted);
    return TTCStatus::Ok;
}

TTCStatus TTCBuffer::skipReturnParameters() {
    RETURN_IF_FAILED(readReturnNumbers(nullptr));
    return skipReturnParameterTail();
}

TTCStatus TTCBuffer::skipReturnParameterTail() {
    if (!session_->returnParametersGoOn()) {
        return TTCStatus::Ok;
    }
    std::uint16_t skipped = 0;
    RETURN_IF_FAILED(readBuffer.getVarUb2(skipped));
    RETURN_IF_FAILED(readBuffer.skip(skipped));
    std::uint16_t pairs = 0;
    RETURN_IF_FAILED(readBuffer.getVarUb2(pairs));
    for (std::uint16_t pair = 0; pair < pairs; ++pair) {
        std::uint32_t length = 0;
        RETURN_IF_FAILED(readBuffer.getVarUb4(length));
        if (length != 0) {
            RETURN_IF_FAILED(readBuffer.skipChunked());
        }
        RETURN_IF_FAILED(readBuffer.getVarUb4(length));
        if (length != 0) {
            RETURN_IF_FAILED(readBuffer.skipChunked());
        }
        RETURN_IF_FAILED(readBuffer.skipVarUb2());
    }
    return skipTrailer();
}

TTCStatus TTCBuffer::readWarning() {
    std::int16_t number = 0;
    std::int16_t length = 0;
    ignoreOutcome(readBuffer.getVarSb2(number));
    ignoreOutcome(readBuffer.getVarSb2(length));
    RETURN_IF_FAILED(readBuffer.skipVarSb2());
    std::vector<std::byte> text;
    if (chunkedTexts) {
        text.resize(longestWarningText);
        std::size_t stored = 0;
        RETURN_IF_FAILED(readBuffer.getChunked(text, stored));
        text.resize(stored);
    } else if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        RETURN_IF_FAILED(readBuffer.getBytes(text));
    }
    // The text ends with a byte that is not part of it.
    if (!text.empty()) {
        text.pop_back();
    }
    postWarningText8(Error::GeneralWarning, number, ZoSubString(charsOf(text), zoCPType::Locale));
    return TTCStatus::Ok;
}

} // namespace vantorel
