#include "oracle/logon/logon.h"

#include "framework/connect/socket.h"
#include "framework/diag/errors.h"
#include "oracle/logon/character_sets.h"
#include "oracle/logon/data_type_table.h"
#include "oracle/logon/messages.h"
#include "oracle/logon/password_verifier.h"
#include "oracle/logon/session_keys.h"
#include "oracle/tns/messages.h"
#include "oracle/ttc/messages.h"
#include "support/base/scope_exit.h"
#include "support/codepage/character_converter.h"
#include "support/crypto/cipher_mapper.h"
#include "support/os/process.h"

#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace vantorel {

namespace {

// The client's protocol versions and its banner.
constexpr std::uint8_t protocolVersions[] = {0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00};
constexpr std::string_view clientBanner{"Java_TTC-8.2.0\0", 15};
constexpr std::string_view defaultProgramName = "KORVA ODBC Oracle";

// Capability indexes that the logon reads or changes.
constexpr std::size_t capabilityTypeRepresentation = 1;
constexpr std::size_t capabilityVersion11Level = 4;
constexpr std::size_t capabilityTypeTable = 7;
constexpr std::size_t capabilityExtendedStatus = 15;
constexpr std::size_t capabilityLevel11 = 27;
constexpr std::size_t capabilityTimeZone = 37;
constexpr std::size_t runtimeTimeZone = 1;
constexpr std::size_t runtimeCapabilitySix = 6;
constexpr std::uint8_t bitLevel11 = 0x08;
constexpr std::uint8_t bitTimeZone = 0x02;
constexpr std::uint8_t bitRuntimeTimeZone = 0x01;
constexpr std::uint8_t bitExtendedStatus = 0x01;
constexpr std::uint8_t extendedStatusRequested = 0x29;
constexpr std::uint8_t extendedStatusPlain = 0x28;
constexpr std::uint8_t shortTypeTable = 5;
constexpr std::uint8_t formatBlockMarker = 0x21;
constexpr std::size_t nationalIdWithMarker = 57;
constexpr std::size_t nationalIdOtherwise = 60;
constexpr std::size_t formatMarkerPosition = 5;
constexpr std::uint8_t flagConverted = 0x02;

constexpr std::size_t longestServerSessionKey = 96;
constexpr std::int32_t oracleNotAvailable = 1034;
constexpr std::int32_t version10gR2 = 101009;
constexpr std::int32_t version9iLast = 92039;
constexpr std::int32_t authenticationPasswordMode = 0x101;
constexpr std::int32_t versionBannerLength = 256;

constexpr std::string_view keySessionKey = "AUTH_SESSKEY";
constexpr std::string_view keyVerifierData = "AUTH_VFR_DATA";

std::int32_t level(WireProtocolVersion version) {
    return static_cast<std::int32_t>(version);
}

std::uint8_t typeByte(TTCMessageType type) {
    return static_cast<std::uint8_t>(type);
}

} // namespace

bool continuesInNextPacket(ByteView packet) {
    return packet.size() >= tnsDataPayloadOffset && (loadBigEndian<std::uint16_t>(&packet[tnsHeaderSize]) &
                                                     static_cast<std::uint16_t>(TnsDataFlags::Continued)) != 0;
}

std::int32_t serverVersionNumber(std::uint32_t word) {
    return static_cast<std::int32_t>((word & 0xF) + 10 * ((word >> 8) & 0xF) + 100 * ((word >> 12) & 0xF) +
                                     1000 * ((word >> 20) & 0xF) + 10000 * ((word >> 24) & 0xFF));
}

TTCStatus TTCServer::beginSession(LogonKind kind) {
    if (socket) {
        socket->useLoginTimeout();
    }
    const ScopeExit restore([this] {
        if (socket) {
            socket->useConnectionTimeout();
        }
        transform.acceptServicePacket = false;
    });
    return TTCLogon(*this, kind).run();
}

TTCStatus TTCLogon::run() {
    if (needsNativeServices()) {
        RETURN_IF_FAILED(negotiateServices());
    }
    TTCServerProtocol protocol;
    RETURN_IF_FAILED(negotiateProtocol(protocol));
    decideCapabilities(protocol);
    RETURN_IF_FAILED(checkCryptoLibrary());
    RETURN_IF_FAILED(negotiateDataTypes());
    RETURN_IF_FAILED(queryVersion(true, protocol));
    RETURN_IF_FAILED(authenticate());
    return queryVersion(false, protocol);
}

// Protocol negotiation.

TTCStatus TTCLogon::negotiateProtocol(TTCServerProtocol& protocol) {
    // From here on every DATA packet goes through the negotiated transform.
    server_.serviceKeys.applyTo(server_.transform);
    server_.writeBuffer.reserveTrailer();

    startMessage();
    TTCNetWriteBuffer& out = server_.writeBuffer;
    ignoreOutcome(out.putUb1(typeByte(TTCMessageType::ProtocolNegotiation)));
    ignoreOutcome(out.putBytes(bytesOf(protocolVersions, sizeof protocolVersions)));
    ignoreOutcome(out.putBytes(bytesOf(clientBanner)));
    if (failed(out.status())) {
        return server_.reportStatus(out.status());
    }
    // The server may answer this one request with a native services packet, which carries no digest.
    server_.transform.acceptServicePacket = true;
    const TTCStatus exchanged = server_.exchange(expectProtocolNegotiation);
    server_.transform.acceptServicePacket = false;
    if (failed(exchanged)) {
        return reportProtocolFailure(exchanged);
    }
    TTCNetReadBuffer& in = server_.readBuffer;
    std::uint8_t version = 0;
    ignoreOutcome(in.getUb1(version));
    ignoreOutcome(in.skip(1));
    RETURN_IF_FAILED(readFailure());
    std::vector<std::byte> answer;
    RETURN_IF_FAILED(readRestOfMessage(answer));
    return parseProtocolAnswer(answer, version, protocol);
}

TTCStatus TTCLogon::readRestOfMessage(std::vector<std::byte>& message) {
    // The answer may come in several DATA packets; all but the last are marked as continued.
    constexpr std::size_t longestMessage = 4 * tnsLargestSdu;
    TTCNetReadBuffer& in = server_.readBuffer;
    for (;;) {
        const ByteView packet = in.packet();
        const ByteView rest = packet.subspan(std::min(in.position(), packet.size()));
        if (message.size() + rest.size() > longestMessage) {
            return protocolError();
        }
        message.insert(message.end(), rest.begin(), rest.end());
        in.consume(rest.size());
        if (!continuesInNextPacket(packet)) {
            return TTCStatus::Ok;
        }
        ByteView next;
        ignoreOutcome(in.peekRest(next));
        RETURN_IF_FAILED(readFailure());
    }
}

TTCStatus TTCLogon::reportProtocolFailure(TTCStatus status) {
    const ByteView packet = server_.readBuffer.packet();
    // Behind the magic, the length, the version and the number of services.
    constexpr std::size_t errorFlagsOffset = tnsDataPayloadOffset + 12;
    constexpr std::size_t errorCodeOffset = errorFlagsOffset + 1 + 6;
    if (packet.size() > tnsDataPayloadOffset && packet[tnsDataPayloadOffset] == tnsServicePacketMagic) {
        if (packet.size() <= errorFlagsOffset) {
            return TTCStatus::Error;
        }
        if (packet[errorFlagsOffset] == std::byte{0}) {
            server_.markLatestAsConnectFailure();
            return TTCStatus::Error;
        }
        if (packet.size() < errorCodeOffset + 2) {
            return TTCStatus::Error;
        }
        const std::uint16_t code = loadBigEndian<std::uint16_t>(&packet[errorCodeOffset]);
        LogonMessage message = LogonMessage::ServiceAuthenticationRefused;
        if (code == 12631) {
            message = LogonMessage::ServiceCredentialsExpired;
        } else if (code == 12638) {
            message = LogonMessage::ServiceCredentialsMissing;
        } else if (code == 2516) {
            message = LogonMessage::ServiceNotAvailable;
        }
        if (server_.errorHandler() != nullptr) {
            server_.errorHandler()->dropLatestError();
        }
        postErrorMsg(Error::UnableToConnect, message).setNativeError(code);
        return TTCStatus::Error;
    }
    if (status == TTCStatus::ConnectionLost && !usesSecurityToken(data_.authenticationMethod) &&
        data_.encryptionTypes.empty() && data_.integrityTypes.empty()) {
        if (server_.errorHandler() != nullptr) {
            server_.errorHandler()->dropLatestError();
        }
        postErrorMsg(Error::UnableToConnect, LogonMessage::ConnectionLostInNegotiation)
            .setNativeError(statusValue(TTCStatus::ConnectionLost));
        return TTCStatus::Error;
    }
    server_.markLatestAsConnectFailure();
    return TTCStatus::Error;
}

TTCStatus TTCLogon::parseProtocolAnswer(ByteView rest, std::uint8_t version, TTCServerProtocol& protocol) {
    protocol.version = version;
    const auto banner = std::find(rest.begin(), rest.end(), std::byte{0});
    std::size_t at = static_cast<std::size_t>(banner - rest.begin()) + 1;
    if (banner == rest.end() || rest.size() - at < 3) {
        return protocolError();
    }
    const auto serverCharset = static_cast<std::int16_t>(loadLittleEndian<std::uint16_t>(&rest[at]));
    const auto serverFlags = std::to_integer<std::uint8_t>(rest[at + 2]);
    at += 3;
    server_.selectCharacterSets(serverCharset, serverFlags);
    constexpr std::uint8_t versionWithFormat = 4;
    constexpr std::uint8_t versionWithCapabilities = 5;
    if (version <= versionWithFormat) {
        return TTCStatus::Ok;
    }
    if (rest.size() - at < 2) {
        return protocolError();
    }
    const std::size_t elements = loadLittleEndian<std::uint16_t>(&rest[at]);
    at += 2;
    constexpr std::size_t elementSize = 5;
    if (rest.size() - at < elements * elementSize + 2) {
        return protocolError();
    }
    at += elements * elementSize;
    const std::size_t formatLength = loadBigEndian<std::uint16_t>(&rest[at]);
    at += 2;
    if (rest.size() - at < formatLength) {
        return protocolError();
    }
    const ByteView format = rest.subspan(at, formatLength);
    at += formatLength;
    const std::size_t nationalAt =
        format.size() > formatMarkerPosition && format[formatMarkerPosition] == std::byte{formatBlockMarker}
            ? nationalIdWithMarker
            : nationalIdOtherwise;
    if (format.size() < nationalAt + 2) {
        return protocolError();
    }
    data_.nationalCharsetId = static_cast<std::int16_t>(loadBigEndian<std::uint16_t>(&format[nationalAt]));
    data_.nationalCodePage = oracleCharsetToCodePage(data_.nationalCharsetId);
    if (version <= versionWithCapabilities) {
        return TTCStatus::Ok;
    }
    // Capability arrays that are missing at the end count as empty, and bytes that were not sent as 0.
    for (std::vector<std::uint8_t>* array : {&protocol.compileTime, &protocol.runtime}) {
        if (at >= rest.size()) {
            break;
        }
        const std::size_t length = std::to_integer<std::size_t>(rest[at++]);
        const std::size_t present = std::min(length, rest.size() - at);
        for (std::size_t index = 0; index < present; ++index) {
            array->push_back(std::to_integer<std::uint8_t>(rest[at + index]));
        }
        at += present;
        if (present < length) {
            // Count the length that the server announced; the rest reads as 0.
            array->resize(length, 0);
        }
    }
    return TTCStatus::Ok;
}

void TTCLogon::decideCapabilities(const TTCServerProtocol& protocol) {
    TTCCapabilities& client = server_.clientCapabilities;
    const std::size_t ls = protocol.compileTime.size();
    const std::size_t lr = protocol.runtime.size();
    if (ls <= 2) {
        data_.wireProtocolVersion = WireProtocolVersion::Level8;
        return;
    }
    if (data_.wireProtocolVersion == WireProtocolVersion::Level8) {
        return;
    }
    const bool level11 = ls > capabilityLevel11 && protocol.compileTimeAt(capabilityLevel11) != 0 &&
                         (protocol.compileTimeAt(capabilityVersion11Level) & bitLevel11) != 0;
    if (!level11) {
        data_.wireProtocolVersion = WireProtocolVersion::Level10;
    }
    client.runtime(runtimeCapabilitySix) |= 0x01;
    if (!(lr > 0 && (protocol.runtimeAt(runtimeTimeZone) & bitRuntimeTimeZone) != 0)) {
        client.runtime(runtimeTimeZone) &= static_cast<std::uint8_t>(~bitRuntimeTimeZone);
    }
    if (!(ls > capabilityTimeZone && (protocol.compileTimeAt(capabilityTimeZone) & bitTimeZone) != 0)) {
        client.compileTime(capabilityTimeZone) &= static_cast<std::uint8_t>(~bitTimeZone);
        client.runtime(runtimeTimeZone) &= static_cast<std::uint8_t>(~bitRuntimeTimeZone);
    }
    typeTableLong_ = !(ls > capabilityTypeTable && protocol.compileTimeAt(capabilityTypeTable) == shortTypeTable);
    if (data_.wireProtocolVersion == WireProtocolVersion::Level10) {
        client.compileTime(capabilityLevel11) = 0;
        if ((protocol.compileTimeAt(capabilityVersion11Level) & bitLevel11) == 0) {
            client.compileTime(capabilityVersion11Level) = 0;
        }
    }
}

TTCStatus TTCLogon::checkCryptoLibrary() {
    if (level(data_.wireProtocolVersion) <= level(WireProtocolVersion::Level8)) {
        return TTCStatus::Ok;
    }
    // The newer verifiers need the crypto library; a logon never falls back to the weaker proof without it.
    ZoCipherCallMapper library;
    if (failed(encryptorInitialize(library))) {
        server_.breakLine();
        return TTCStatus::Error;
    }
    return TTCStatus::Ok;
}

// Data-type negotiation.

TTCStatus TTCLogon::negotiateDataTypes() {
    TTCCapabilities& client = server_.clientCapabilities;
    startMessage();
    TTCNetWriteBuffer& out = server_.writeBuffer;
    const auto charset = static_cast<std::uint16_t>(server_.clientCharsetId);
    const std::uint8_t charsetBytes[] = {static_cast<std::uint8_t>(charset), static_cast<std::uint8_t>(charset >> 8)};
    ignoreOutcome(out.putUb1(typeByte(TTCMessageType::DataTypeNegotiation)));
    ignoreOutcome(out.putBytes(bytesOf(charsetBytes, sizeof charsetBytes)));
    ignoreOutcome(out.putBytes(bytesOf(charsetBytes, sizeof charsetBytes)));
    ignoreOutcome(out.putUb1(server_.charsetFlags));
    if (data_.wireProtocolVersion == WireProtocolVersion::Level8) {
        const std::vector<std::uint8_t> block = level8DataTypeBlock();
        ignoreOutcome(out.putBytes(bytesOf(block.data(), block.size())));
    } else {
        if (encryptionChosen_ && client.compileTime(capabilityExtendedStatus) == extendedStatusPlain) {
            client.compileTime(capabilityExtendedStatus) = extendedStatusRequested;
        }
        ignoreOutcome(out.putBytes(bytesOf(client.bytes.data(), client.bytes.size())));
        if ((client.runtime(runtimeTimeZone) & bitRuntimeTimeZone) != 0) {
            const auto hours = static_cast<std::uint8_t>(data_.clientTimeZoneHours + 60);
            const auto minutes = static_cast<std::uint8_t>(data_.clientTimeZoneMinutes + 60);
            putLiteral({0x80, 0x00, 0x00, 0x00, hours, minutes, 0x80, 0x00, 0x00, 0x00, 0x00});
            if ((client.compileTime(capabilityTimeZone) & bitTimeZone) != 0) {
                putLiteral({0x00, 0x00, 0x00, 0x00});
            }
        }
        const bool twoBytes = client.compileTime(capabilityLevel11) != 0;
        const std::vector<std::uint8_t> table =
            dataTypeTable(typeTableLong_ ? TTCDataTypeTableSize::Long : TTCDataTypeTableSize::Short, twoBytes);
        ignoreOutcome(out.putBytes(bytesOf(table.data(), table.size())));
        ignoreOutcome(out.putFill(0, twoBytes ? 2 : 1));
    }
    if (failed(out.status())) {
        return server_.reportStatus(out.status());
    }
    if (failed(server_.exchange(expectDataTypeNegotiation))) {
        server_.markLatestAsConnectFailure();
        return TTCStatus::Error;
    }
    return skipDataTypeAnswer();
}

TTCStatus TTCLogon::skipDataTypeAnswer() {
    TTCNetReadBuffer& in = server_.readBuffer;
    TTCCapabilities& client = server_.clientCapabilities;
    constexpr std::size_t timeZoneFields = 11;
    constexpr std::size_t timeZoneExtra = 4;
    if (client.compileTime(capabilityTypeRepresentation) == 1) {
        ignoreOutcome(in.skip(timeZoneFields));
    }
    if ((client.compileTime(capabilityTimeZone) & bitTimeZone) != 0) {
        ignoreOutcome(in.skip(timeZoneExtra));
    }
    RETURN_IF_FAILED(readFailure());
    const std::size_t zerosWanted =
        data_.wireProtocolVersion != WireProtocolVersion::Level8 && client.compileTime(capabilityLevel11) != 0 ? 4 : 2;
    std::size_t zeros = 0;
    while (zeros < zerosWanted) {
        ByteView rest;
        ignoreOutcome(in.peekRest(rest));
        RETURN_IF_FAILED(readFailure());
        if (rest.empty()) {
            server_.record(TTCStatus::Error);
            return TTCStatus::Error;
        }
        std::size_t used = 0;
        while (used < rest.size() && zeros < zerosWanted) {
            zeros = rest[used++] == std::byte{0} ? zeros + 1 : 0;
        }
        in.consume(used);
    }
    return TTCStatus::Ok;
}

// Version query.

TTCStatus TTCLogon::queryVersion(bool first, const TTCServerProtocol& protocol) {
    TTCNetWriteBuffer& out = server_.writeBuffer;
    ignoreOutcome(server_.startCall(TTCFunction::Version));
    ignoreOutcome(out.putUb1(1));
    ignoreOutcome(out.putVarSb4(versionBannerLength));
    ignoreOutcome(out.putUb1(1));
    ignoreOutcome(out.putUb1(1));
    if (failed(out.status())) {
        return server_.reportStatus(out.status());
    }
    if (const TTCStatus exchanged = server_.exchange(expectReturnParameters); failed(exchanged)) {
        server_.markLatestAsConnectFailure();
        server_.record(exchanged);
        return TTCStatus::Error;
    }
    TTCNetReadBuffer& in = server_.readBuffer;
    std::uint16_t bannerLength = 0;
    std::int32_t word = 0;
    ignoreOutcome(in.getVarUb2(bannerLength));
    if (server_.chunkedTexts) {
        ignoreOutcome(in.skipChunked());
    } else {
        ignoreOutcome(in.skip(bannerLength));
    }
    ignoreOutcome(in.getVarSb4(word));
    RETURN_IF_FAILED(readFailure());
    const std::int32_t version = serverVersionNumber(static_cast<std::uint32_t>(word));
    RETURN_IF_FAILED(readCallEnd(version));
    data_.serverVersion = version;
    server_.serverVersion = version;
    if ((server_.charsetFlags & flagConverted) != 0) {
        server_.maxColumnCharacters = TTCServer::defaultBindLimit / std::max<std::uint32_t>(data_.serverWidthClass, 1);
        const std::int16_t national = data_.nationalCharsetId;
        if (version > version9iLast) {
            server_.maxNationalColumnCharacters = TTCServer::defaultBindLimit;
        } else if (national >= 870 && national <= 873) {
            server_.maxNationalColumnCharacters = 1333;
        } else if (national == 1000 || national == 2000) {
            server_.maxNationalColumnCharacters = 2000;
        } else {
            server_.maxNationalColumnCharacters = TTCServer::defaultBindLimit / oracleCharsetWidthClass(national);
        }
    } else {
        server_.maxColumnCharacters = server_.maxNationalColumnCharacters = TTCServer::defaultBindLimit;
    }
    if (version > version10gR2) {
        server_.objectValueLimit = TTCServer::defaultBindLimit;
    }
    if (first) {
        server_.extendedStatus = data_.wireProtocolVersion != WireProtocolVersion::Level8 && encryptionChosen_ &&
                                 protocol.compileTime.size() > capabilityExtendedStatus &&
                                 (protocol.compileTimeAt(capabilityExtendedStatus) & bitExtendedStatus) != 0;
    }
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::readCallEnd(std::int32_t version) {
    // What follows the values in the same packet: an end of call, or a status record.
    TTCNetReadBuffer& in = server_.readBuffer;
    if (in.position() >= in.length() && !continuesInNextPacket(in.packet())) {
        return TTCStatus::Ok;
    }
    std::uint8_t next = 0;
    ignoreOutcome(in.getUb1(next));
    if (next == typeByte(TTCMessageType::Notification)) {
        RETURN_IF_FAILED(server_.readPiggyback());
        ignoreOutcome(in.getUb1(next));
    }
    RETURN_IF_FAILED(readFailure());
    if (next == typeByte(TTCMessageType::EndOfCall)) {
        if (version >= TTCSession::versionWithCallEndValue) {
            ignoreOutcome(in.skipVarSb4());
        }
        return readFailure();
    }
    if (next != typeByte(TTCMessageType::Status)) {
        return protocolError();
    }
    return server_.readStatus();
}

// Authentication.

TTCStatus TTCLogon::sessionText(std::u16string_view text, std::string& converted) {
    converted.clear();
    if (text.empty()) {
        return TTCStatus::Ok;
    }
    CharacterConverter* converter = server_.writeBuffer.converter();
    const std::int32_t codePage = std::abs(server_.sessionCodePage);
    converted.resize(4 * text.size() + 4);
    std::size_t written = 0;
    if (converter == nullptr || failed(converter->wnUCS2ToAnsi(converted, text, written, codePage))) {
        converted.clear();
        return server_.reportStatus(TTCStatus::Error);
    }
    converted.resize(written);
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::clearUserName(std::string& name) {
    name.clear();
    if (data_.userName.empty()) {
        return TTCStatus::Ok;
    }
    ZoMemoryBuffer clear;
    if (failed(data_.getUserName(clear))) {
        return server_.reportStatus(TTCStatus::Error);
    }
    RETURN_IF_FAILED(sessionText(clear.text(), name));
    if (data_.userNameQuoted) {
        name.insert(name.begin(), '"');
        name.push_back('"');
    }
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::writeAuthPair(std::string_view key, std::string_view value, std::int32_t flags) {
    if (value.empty()) {
        return TTCStatus::Ok;
    }
    TTCNetWriteBuffer& out = server_.writeBuffer;
    ignoreOutcome(out.putVarSb4(static_cast<std::int32_t>(key.size())));
    ignoreOutcome(out.putChunkedString(key));
    ignoreOutcome(out.putVarSb4(static_cast<std::int32_t>(value.size())));
    ignoreOutcome(out.putChunkedString(value));
    return out.putVarSb4(flags);
}

TTCStatus TTCLogon::sendAuthRequest(TTCFunction function) {
    std::string user;
    RETURN_IF_FAILED(clearUserName(user));
    if (data_.authenticationMethod == AuthenticationMethod::KerberosWithPassword && user.empty()) {
        return sessionError(static_cast<std::int32_t>(LogonMessage::KerberosNeedsUserName));
    }
    if (data_.clientHostName.empty()) {
        std::array<char16_t, 1025> machine{};
        if (succeeded(bosGetFullMachineName(machine))) {
            data_.clientHostName = std::u16string_view(machine.data());
        }
    }
    if (data_.programId.empty()) {
        const std::string pid = std::to_string(::getpid()) + ":" + std::to_string(::gettid());
        data_.programId.assign(pid.begin(), pid.end());
    }
    if (data_.applicationName.empty()) {
        data_.applicationName.assign(defaultProgramName.begin(), defaultProgramName.end());
    }
    constexpr std::size_t longestMachine = 1024;
    constexpr std::size_t longestProgramId = 128;
    constexpr std::size_t longestProgramName = 260;
    std::string machine;
    std::string pid;
    std::string program;
    RETURN_IF_FAILED(sessionText(std::u16string_view(data_.clientHostName).substr(0, longestMachine), machine));
    RETURN_IF_FAILED(sessionText(std::u16string_view(data_.programId).substr(0, longestProgramId), pid));
    RETURN_IF_FAILED(sessionText(std::u16string_view(data_.applicationName).substr(0, longestProgramName), program));
    const std::string_view terminal = data_.connect.machineName;

    TTCNetWriteBuffer& out = server_.writeBuffer;
    ignoreOutcome(server_.startCall(function));
    if (function == TTCFunction::AuthenticateRequest && data_.userName.empty()) {
        return sessionError(static_cast<std::int32_t>(TnsMessage::ConnectDataUnavailable));
    }
    const std::string_view values[] = {program, terminal, machine, pid};
    const auto pairs = static_cast<std::int32_t>(
        std::count_if(std::begin(values), std::end(values), [](std::string_view v) { return !v.empty(); }));
    ignoreOutcome(out.putOptVarSb4(static_cast<std::int32_t>(user.size())));
    ignoreOutcome(out.putVarSb4(1));
    ignoreOutcome(out.putUb1(1));
    ignoreOutcome(out.putVarSb4(pairs));
    ignoreOutcome(out.putVarSb4(1));
    ignoreOutcome(out.putString(user, server_.chunkedTexts));
    ignoreOutcome(writeAuthPair("AUTH_PROGRAM_NM", program, 0));
    ignoreOutcome(writeAuthPair("AUTH_TERMINAL", terminal, 0));
    ignoreOutcome(writeAuthPair("AUTH_MACHINE", machine, 0));
    ignoreOutcome(writeAuthPair("AUTH_PID", pid, 0));
    return out.status();
}

TTCStatus TTCLogon::sendAuthPassword() {
    std::string user;
    RETURN_IF_FAILED(clearUserName(user));
    if (user.empty()) {
        return sessionError(static_cast<std::int32_t>(TnsMessage::ConnectDataUnavailable));
    }
    TTCNetWriteBuffer& out = server_.writeBuffer;
    ignoreOutcome(server_.startCall(TTCFunction::AuthenticatePassword));
    const auto pairs = static_cast<std::int32_t>(!server_.passwordData.empty() + !server_.sessionKeyData.empty());
    ignoreOutcome(out.putOptVarSb4(static_cast<std::int32_t>(user.size())));
    ignoreOutcome(out.putVarSb4(authenticationPasswordMode));
    ignoreOutcome(out.putUb1(1));
    ignoreOutcome(out.putVarSb4(pairs));
    ignoreOutcome(out.putVarSb4(1));
    ignoreOutcome(out.putString(user, server_.chunkedTexts));
    ignoreOutcome(writeAuthPair("AUTH_PASSWORD", server_.passwordData, 0));
    ignoreOutcome(writeAuthPair("AUTH_SESSKEY", server_.sessionKeyData, 1));
    return out.status();
}

TTCStatus TTCLogon::authenticate() {
    const AuthenticationMethod method = data_.authenticationMethod;
    const bool twoCalls =
        kind_ == LogonKind::User && method != AuthenticationMethod::Client && method != AuthenticationMethod::Kerberos;
    TTCNetWriteBuffer& out = server_.writeBuffer;
    const ScopeExit wipe([&out] { out.wipe(); });
    if (twoCalls) {
        if (const TTCStatus built = sendAuthRequest(TTCFunction::AuthenticateRequest); failed(built)) {
            out.wipe();
            return built == out.status() ? server_.reportStatus(built) : built;
        }
        const TTCStatus exchanged = server_.exchange(expectReturnParameters);
        out.wipe();
        if (failed(exchanged)) {
            const TTCError* latest =
                server_.errorHandler() != nullptr ? server_.errorHandler()->getLatestError() : nullptr;
            if (latest != nullptr && latest->status == oracleNotAvailable) {
                server_.markLatestAsConnectFailure();
            }
            return exchanged;
        }
        RETURN_IF_FAILED(readAuthChallenge());
        if (const TTCStatus built = sendAuthPassword(); failed(built)) {
            out.wipe();
            return built == out.status() ? server_.reportStatus(built) : built;
        }
    } else if (kind_ == LogonKind::External || method == AuthenticationMethod::Kerberos) {
        if (const TTCStatus built = sendAuthRequest(TTCFunction::AuthenticatePassword); failed(built)) {
            out.wipe();
            return built == out.status() ? server_.reportStatus(built) : built;
        }
    } else {
        server_.record(TTCStatus::BadArgument).messageNumber =
            static_cast<std::int32_t>(LogonMessage::LogonKindNotSupported);
        return TTCStatus::Error;
    }
    const TTCStatus exchanged = server_.exchange(expectReturnParameters);
    out.wipe();
    if (failed(exchanged)) {
        return exchanged;
    }
    return readFinalReply();
}

TTCStatus TTCLogon::readFinalReply() {
    TTCNetReadBuffer& in = server_.readBuffer;
    // The dispatcher stops behind the type byte of a warning or of the return parameters.
    const ByteView packet = in.packet();
    std::uint8_t type = in.position() > 0 && in.position() <= packet.size()
                            ? std::to_integer<std::uint8_t>(packet[in.position() - 1])
                            : 0;
    if (type == typeByte(TTCMessageType::Warning)) {
        std::int32_t number = 0;
        std::int32_t length = 0;
        ignoreOutcome(in.getVarSb4(number));
        ignoreOutcome(in.getVarSb4(length));
        ignoreOutcome(in.skipVarSb4());
        RETURN_IF_FAILED(readFailure());
        if (length > 0) {
            // Read across packets: a text that ends in the next packet is still one warning.
            std::string text(static_cast<std::size_t>(length), '\0');
            ignoreOutcome(in.getBytes(writableBytesOf(text.data(), text.size())));
            RETURN_IF_FAILED(readFailure());
            postWarningText8(Error::GeneralWarning, number, ZoSubString(text.data(), text.size()));
        }
        ignoreOutcome(in.getUb1(type));
        RETURN_IF_FAILED(readFailure());
    }
    if (type != typeByte(TTCMessageType::ReturnParameters)) {
        return protocolError();
    }
    server_.writeBuffer.wipe();
    std::int32_t pairs = 0;
    ignoreOutcome(in.getVarSb4(pairs));
    for (std::int32_t index = 0; index < pairs && in.status() == TTCStatus::Ok; ++index) {
        std::int16_t keyLength = 0;
        std::int16_t valueLength = 0;
        ignoreOutcome(in.getVarSb2(keyLength));
        if (keyLength > 0) {
            ignoreOutcome(in.skipChunked());
        }
        ignoreOutcome(in.getVarSb2(valueLength));
        if (valueLength > 0) {
            ignoreOutcome(in.skipChunked());
        }
        ignoreOutcome(in.skipVarSb4());
    }
    ignoreOutcome(in.getUb1(type));
    RETURN_IF_FAILED(readFailure());
    if (type == typeByte(TTCMessageType::Notification)) {
        RETURN_IF_FAILED(server_.readPiggyback());
        ignoreOutcome(in.getUb1(type));
        RETURN_IF_FAILED(readFailure());
    }
    if (type != typeByte(TTCMessageType::Status)) {
        return protocolError();
    }
    return server_.readStatus();
}

TTCStatus TTCLogon::readAuthChallenge() {
    TTCNetReadBuffer& in = server_.readBuffer;
    const bool chunkedFlag = server_.chunkedTexts;
    std::uint16_t pairs = 0;
    ignoreOutcome(in.getVarUb2(pairs));
    serverSessionKey_.clear();
    verifierData_.clear();
    verifierDataReceived_ = false;
    bool sessionKeyReceived = false;
    const auto skipValue = [&in, chunkedFlag] {
        std::uint16_t length = 0;
        ignoreOutcome(in.getVarUb2(length, chunkedFlag));
        if (length != 0) {
            ignoreOutcome(chunkedFlag ? in.skip(length) : in.skipChunked());
        }
        ignoreOutcome(in.skipVarSb4());
    };
    for (std::uint16_t index = 0; index < pairs && in.status() == TTCStatus::Ok; ++index) {
        std::uint16_t keyLength = 0;
        ignoreOutcome(in.getVarUb2(keyLength, chunkedFlag));
        RETURN_IF_FAILED(readFailure());
        if (keyLength != keySessionKey.size() && keyLength != keyVerifierData.size()) {
            ignoreOutcome(chunkedFlag ? in.skip(keyLength) : in.skipChunked());
            skipValue();
            continue;
        }
        std::array<std::byte, 13> keyBytes{};
        std::size_t stored = keyLength;
        if (chunkedFlag) {
            ignoreOutcome(in.getBytes(ByteSpan(keyBytes).first(keyLength)));
        } else {
            ignoreOutcome(in.getChunked(keyBytes, stored));
        }
        RETURN_IF_FAILED(readFailure());
        const std::string_view key = charsOf(ByteView(keyBytes).first(stored));
        if (key == keySessionKey) {
            std::uint16_t length = 0;
            ignoreOutcome(in.getVarUb2(length));
            RETURN_IF_FAILED(readFailure());
            if (chunkedFlag) {
                // A value in several chunks announces its length in characters of the session's character set.
                const ByteView rest = in.packet().subspan(std::min(in.position(), in.packet().size()));
                if (!rest.empty() && rest[0] == std::byte{0xFE}) {
                    length = static_cast<std::uint16_t>(length / std::max<std::size_t>(in.maxCharSize(), 1));
                } else if (!rest.empty()) {
                    length = std::to_integer<std::uint16_t>(rest[0]);
                }
            }
            if (length > longestServerSessionKey) {
                return protocolError();
            }
            std::array<std::byte, longestServerSessionKey> value{};
            std::size_t valueStored = 0;
            ignoreOutcome(in.getChunked(ByteSpan(value).first(length), valueStored));
            ignoreOutcome(in.skipVarSb4());
            RETURN_IF_FAILED(readFailure());
            serverSessionKey_.assign(charsOf(ByteView(value).first(valueStored)));
            sessionKeyReceived = true;
        } else if (key == keyVerifierData) {
            std::uint16_t length = 0;
            ignoreOutcome(in.getVarUb2(length, chunkedFlag));
            RETURN_IF_FAILED(readFailure());
            if (length != 0) {
                std::string value(length, '\0');
                std::size_t valueStored = length;
                if (chunkedFlag) {
                    ignoreOutcome(in.getBytes(writableBytesOf(value.data(), value.size())));
                } else {
                    ignoreOutcome(in.getChunked(writableBytesOf(value.data(), value.size()), valueStored));
                }
                value.resize(valueStored);
                verifierData_ = std::move(value);
            }
            ignoreOutcome(in.getVarSb4(verifierType_));
            verifierDataReceived_ = true;
        } else {
            skipValue();
        }
    }
    RETURN_IF_FAILED(readFailure());
    std::uint8_t type = 0;
    ignoreOutcome(in.getUb1(type));
    RETURN_IF_FAILED(readFailure());
    if (type != typeByte(TTCMessageType::Status)) {
        return protocolError();
    }
    RETURN_IF_FAILED(server_.readStatus());
    if (!sessionKeyReceived) {
        return protocolError();
    }

    // The password, in the clear for as long as the proof takes.
    ZoMemoryBuffer userName;
    ZoMemoryBuffer password;
    if (failed(data_.getUserName(userName)) || failed(data_.getPassword(password))) {
        return server_.reportStatus(TTCStatus::Error);
    }
    std::string passwordText;
    const ScopeExit wipePassword([&passwordText] { ramWipe(passwordText.data(), passwordText.size()); });
    RETURN_IF_FAILED(sessionText(password.text(), passwordText));
    const ByteView passwordBytes = bytesOf(std::string_view(passwordText));
    server_.sessionKeyData.clear();

    std::u16string upperUser(userName.text());
    for (char16_t& unit : upperUser) {
        unit = static_cast<char16_t>(u_toupper(unit));
    }
    const ScopeExit wipeUser([&upperUser] { ramWipe(upperUser.data(), upperUser.size() * sizeof(char16_t)); });
    const WireProtocolVersion wire = data_.wireProtocolVersion;
    if (wire == WireProtocolVersion::Level8) {
        return proveLegacy(userName.text(), password.text(), passwordBytes, serverSessionKey_);
    }
    if (wire == WireProtocolVersion::Level10 && !verifierDataReceived_) {
        return proveVersion10(upperUser, password.text(), passwordBytes, serverSessionKey_);
    }
    if (!verifierDataReceived_) {
        postError(Error::General).appendText(std::string_view(" Invalid verifierType"));
        server_.breakLine();
        return TTCStatus::Error;
    }
    SessionKeyAnswer answer;
    if (failed(concatKeys(verifierType_, verifierData_, upperUser, password.text(), passwordBytes, serverSessionKey_,
                          answer))) {
        server_.breakLine();
        return TTCStatus::Error;
    }
    server_.sessionKeyData = std::move(answer.sessionKey);
    server_.passwordData = std::move(answer.password);
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::proveLegacy(std::u16string_view user, std::u16string_view, ByteView passwordBytes,
                                std::string_view serverKey) {
    const bool fold = server_.clientCharsetId > 798;
    // The legacy verifier hashes the password's bytes, each as the unit of the same value.
    std::u16string widened(passwordBytes.size(), u'\0');
    std::transform(passwordBytes.begin(), passwordBytes.end(), widened.begin(),
                   [](std::byte b) { return static_cast<char16_t>(std::to_integer<std::uint8_t>(b)); });
    const ScopeExit wipe([&widened] { ramWipe(widened.data(), widened.size() * sizeof(char16_t)); });
    const PasswordVerifier verifier = passwordHash(user, widened, fold);
    const SecretBytes sessionKey = decryptSessionKey(verifier, serverKey);
    if (sessionKey.empty()) {
        return protocolError();
    }
    server_.passwordData = encryptPassword(passwordBytes, sessionKey, PasswordPadding::ToBlock);
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::proveVersion10(std::u16string_view user, std::u16string_view password, ByteView passwordBytes,
                                   std::string_view serverKey) {
    const bool fold = server_.clientCharsetId > 798;
    const PasswordVerifier verifier = passwordHash(user, password, fold);
    const SecretBytes sessionKey = decryptSessionKey(verifier, serverKey);
    if (sessionKey.empty()) {
        return protocolError();
    }
    server_.passwordData = encryptPassword(passwordBytes, sessionKey, PasswordPadding::AlwaysSome);
    return TTCStatus::Ok;
}

} // namespace vantorel
