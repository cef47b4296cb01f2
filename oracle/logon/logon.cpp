/*
 * Takes an attached session through its logon: optional native services, protocol negotiation,
 * data types, a version query, authentication and a second version query, stopping at the first
 * step that fails. Requests are built in the session's write buffer, exchanged, and answered in
 * its read buffer, which the steps read in wire order. The protocol answer is parsed into a local
 * record, from which the wire level and the client's capabilities are lowered to what the server
 * supports. Those decisions fix the form of the data-type message and how its answer is skipped,
 * so the order of the steps cannot change. Later results, such as the server version and the
 * column limits, stay in the session and its connection data.
 */
#include "oracle/logon/logon.h"

#include "framework/connect/socket.h"
#include "framework/diag/errors.h"
#include "oracle/logon/character_sets.h"
#include "oracle/logon/data_type_table.h"
#include "oracle/logon/messages.h"
#include "oracle/tns/messages.h"
#include "oracle/ttc/messages.h"
#include "support/base/scope_exit.h"
#include "support/crypto/cipher_mapper.h"

#include <algorithm>

namespace vantorel {

namespace {

// The client's protocol versions and its banner.
constexpr std::uint8_t protocolVersions[] = {0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00};
// The length is given explicitly because the text has 14 characters and the terminating zero must
// be sent as the 15th.
constexpr std::string_view clientBanner{"Java_TTC-8.2.0\0", 15};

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

constexpr std::int32_t version10gR2 = 101009;
constexpr std::int32_t version9iLast = 92039;
constexpr std::int32_t versionBannerLength = 256;

std::int32_t level(WireProtocolVersion version) {
    return static_cast<std::int32_t>(version);
}

// Codes outside the three named ones are still valid values of the enumeration's 16-bit type and
// end in the default message.
LogonMessage serviceErrorMessage(std::uint16_t code) {
    switch (static_cast<ServiceErrorCode>(code)) {
    case ServiceErrorCode::CredentialsExpired:
        return LogonMessage::ServiceCredentialsExpired;
    case ServiceErrorCode::NoCredentials:
        return LogonMessage::ServiceCredentialsMissing;
    case ServiceErrorCode::ServiceNotAvailable:
        return LogonMessage::ServiceNotAvailable;
    default:
        return LogonMessage::ServiceAuthenticationRefused;
    }
}

} // namespace

// The size is tested first, so that the flags are not read from a packet that ends before its
// payload; such a packet counts as the last one.
bool continuesInNextPacket(ByteView packet) {
    return packet.size() >= tnsDataPayloadOffset && (loadBigEndian<std::uint16_t>(&packet[tnsHeaderSize]) &
                                                     static_cast<std::uint16_t>(TnsDataFlags::Continued)) != 0;
}

// Packs the version fields into one decimal number that can be compared with `<` and `>`. Bits 4
// to 7 and 16 to 19 are dropped. For example, 0x0A200100 has the fields 10, 2, 0, 1 and 0 and
// gives 100000 + 2000 + 0 + 10 + 0 = 102010.
std::int32_t serverVersionNumber(std::uint32_t word) {
    return static_cast<std::int32_t>((word & 0xF) + 10 * ((word >> 8) & 0xF) + 100 * ((word >> 12) & 0xF) +
                                     1000 * ((word >> 20) & 0xF) + 10000 * ((word >> 24) & 0xFF));
}

TTCStatus TTCServer::beginSession(LogonKind kind) {
    if (socket) {
        socket->useLoginTimeout();
    }
    // Runs on success and on every early return alike, so the login timeout and the permission for
    // a service packet do not outlive the logon. The socket is tested again at that point, not
    // assumed from the test above.
    const ScopeExit restore([this] {
        if (socket) {
            socket->useConnectionTimeout();
        }
        transform.acceptServicePacket = false;
    });
    return TTCLogon(*this, kind).run();
}

// The crypto check needs the wire level that `decideCapabilities` settles, and the first version
// query needs the data types agreed. That query stores the server version before `authenticate`
// runs; the second one refreshes it but leaves the extended-status decision alone.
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

    // The outcomes of the single puts are ignored here and in the other requests; the buffer's
    // status is asked once, after the last put and before anything is sent.
    startMessage();
    TTCNetWriteBuffer& out = server_.writeBuffer;
    ignoreOutcome(out.putUb1(messageTypeByte(TTCMessageType::ProtocolNegotiation)));
    ignoreOutcome(out.putBytes(bytesOf(protocolVersions, sizeof protocolVersions)));
    ignoreOutcome(out.putBytes(bytesOf(clientBanner)));
    if (failed(out.status())) {
        return server_.reportStatus(out.status());
    }
    // The server may answer this one request with a native services packet, which carries no digest.
    server_.transform.acceptServicePacket = true;
    const TTCStatus exchanged = server_.exchange(expectProtocolNegotiation);
    // Withdrawn before the outcome is tested, so that a failed exchange does not leave the
    // permission standing.
    server_.transform.acceptServicePacket = false;
    if (failed(exchanged)) {
        return reportProtocolFailure(exchanged);
    }
    TTCNetReadBuffer& in = server_.readBuffer;
    // Two bytes come before the banner. Both are kept in the session, but only the first, the
    // version, decides how the rest is parsed.
    std::uint8_t version = 0;
    std::uint8_t versionLow = 0;
    ignoreOutcome(in.getUb1(version));
    ignoreOutcome(in.getUb1(versionLow));
    server_.protocolVersionBytes = {version, versionLow};
    RETURN_IF_FAILED(readFailure());
    std::vector<std::byte> answer;
    RETURN_IF_FAILED(readRestOfMessage(answer));
    return parseProtocolAnswer(answer, version, protocol);
}

TTCStatus TTCLogon::readRestOfMessage(std::vector<std::byte>& message) {
    // The answer may come in several DATA packets; all but the last are marked as continued.
    constexpr std::size_t longestMessage = 4 * tnsLargestSdu;
    // Each pass takes what is left of the current packet and, if that packet is marked as
    // continued, has the buffer bring in the next. The parser therefore sees one contiguous
    // answer, wherever the packet borders fall.
    TTCNetReadBuffer& in = server_.readBuffer;
    for (;;) {
        const ByteView packet = in.packet();
        // The position is capped at the packet's size, since `subspan` must not start beyond the
        // end.
        const ByteView rest = packet.subspan(std::min(in.position(), packet.size()));
        // Tested before the bytes are added, so an endless chain of continued packets cannot grow
        // the vector beyond the limit. An answer of exactly that length still passes.
        if (message.size() + rest.size() > longestMessage) {
            return protocolError();
        }
        message.insert(message.end(), rest.begin(), rest.end());
        in.consume(rest.size());
        if (!continuesInNextPacket(packet)) {
            return TTCStatus::Ok;
        }
        ByteView next;
        // The view itself is not used: the peek makes the buffer move on, and the next pass takes
        // the packet from the buffer again.
        ignoreOutcome(in.peekRest(next));
        RETURN_IF_FAILED(readFailure());
    }
}

TTCStatus TTCLogon::reportProtocolFailure(TTCStatus status) {
    // Turns a failed exchange into the most telling error, and answers `Error` whatever the status
    // was. A native services packet is recognised by its magic at the start of the payload and
    // gives its own error code; a bare loss of connection may get its own message; anything else
    // keeps the latest error, marked as a connect failure.
    const ByteView packet = server_.readBuffer.packet();
    // Behind the magic, the length, the version and the number of services.
    constexpr std::size_t errorFlagsOffset = tnsDataPayloadOffset + 12;
    // Counted from the payload, the flag is byte 12 and the code is bytes 19 and 20, so a packet
    // needs 21 payload bytes before the code may be read.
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
        const LogonMessage message = serviceErrorMessage(code);
        // The older error goes before the new one is posted; in the reverse order the new one
        // would be dropped.
        if (server_.errorHandler() != nullptr) {
            server_.errorHandler()->dropLatestError();
        }
        postErrorMsg(Error::UnableToConnect, message).setNativeError(code);
        return TTCStatus::Error;
    }
    // The special message is for a connection that asked for neither a security token nor
    // encryption or integrity types. With any of these set, the general path below applies.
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

// Reads the protocol answer within its bytes; every step says whether the answer held what it needs.
class ProtocolAnswerReader {
public:
    explicit ProtocolAnswerReader(ByteView answer) : answer_(answer) {}

    // Searches from the start of the answer, not from the current position, so it has to be the
    // first step.
    bool skipBanner() {
        const auto end = std::find(answer_.begin(), answer_.end(), std::byte{0});
        if (end == answer_.end()) {
            return false;
        }
        at_ = static_cast<std::size_t>(end - answer_.begin()) + 1;
        return true;
    }

    // `at_` never exceeds the answer's size, so the subtraction cannot wrap, and no sum with a
    // large `count` is needed. On failure neither the position nor `bytes` changes.
    bool take(std::size_t count, ByteView& bytes) {
        if (answer_.size() - at_ < count) {
            return false;
        }
        bytes = answer_.subspan(at_, count);
        at_ += count;
        return true;
    }

    // A length byte and as many capability bytes; bytes announced but missing count as 0, and an array missing at
    // the end as empty.
    void takeCapabilities(std::vector<std::uint8_t>& array) {
        if (at_ >= answer_.size()) {
            return;
        }
        const std::size_t length = std::to_integer<std::size_t>(answer_[at_++]);
        // With a length byte of 7 and 3 bytes left, 3 are copied and the resize adds four zeros.
        // The array has to come in empty, because the resize counts what it already holds.
        const std::size_t present = std::min(length, answer_.size() - at_);
        for (const std::byte byte : answer_.subspan(at_, present)) {
            array.push_back(std::to_integer<std::uint8_t>(byte));
        }
        at_ += present;
        array.resize(length, 0);
    }

private:
    ByteView answer_;
    std::size_t at_ = 0;
};

namespace {

// Both are the last versions without the part in question, as the comparisons are strict: the
// format block comes from version 5 on, the capabilities from version 6 on.
constexpr std::uint8_t versionWithFormat = 4;
constexpr std::uint8_t versionWithCapabilities = 5;
constexpr std::size_t formatElementSize = 5;

} // namespace

// The answer is a zero-terminated banner, a character set id with its flag byte, the format block
// and two capability arrays. Up to version 5 the arrays stay empty, which `decideCapabilities`
// later takes as a level-8 server.
TTCStatus TTCLogon::parseProtocolAnswer(ByteView rest, std::uint8_t version, TTCServerProtocol& protocol) {
    protocol.version = version;
    ProtocolAnswerReader answer(rest);
    ByteView charset;
    if (!answer.skipBanner() || !answer.take(3, charset)) {
        return protocolError();
    }
    // This id is little-endian: the bytes 0x69 0x03 give 873. The national id in the format block
    // is big-endian.
    server_.selectCharacterSets(static_cast<std::int16_t>(loadLittleEndian<std::uint16_t>(&charset[0])),
                                std::to_integer<std::uint8_t>(charset[2]));
    if (version <= versionWithFormat) {
        return TTCStatus::Ok;
    }
    RETURN_IF_FAILED(readFormatBlock(answer));
    if (version > versionWithCapabilities) {
        answer.takeCapabilities(protocol.compileTime);
        answer.takeCapabilities(protocol.runtime);
    }
    return TTCStatus::Ok;
}

TTCStatus TTCLogon::readFormatBlock(ProtocolAnswerReader& answer) {
    ByteView count;
    ByteView elements;
    ByteView length;
    ByteView format;
    // The order of evaluation matters: each `take` moves the reader on, and the two counts must
    // have been read before they size the next part. Two counted elements, for instance, skip 10
    // bytes.
    if (!answer.take(2, count) ||
        !answer.take(loadLittleEndian<std::uint16_t>(&count[0]) * formatElementSize, elements) ||
        !answer.take(2, length) || !answer.take(loadBigEndian<std::uint16_t>(&length[0]), format)) {
        return protocolError();
    }
    // The sixth byte of the block decides where the national id stands. With the marker the block
    // needs at least 59 bytes, without it 62.
    const std::size_t nationalAt =
        format.size() > formatMarkerPosition && format[formatMarkerPosition] == std::byte{formatBlockMarker}
            ? nationalIdWithMarker
            : nationalIdOtherwise;
    if (format.size() < nationalAt + 2) {
        return protocolError();
    }
    data_.nationalCharsetId = static_cast<std::int16_t>(loadBigEndian<std::uint16_t>(&format[nationalAt]));
    data_.nationalCodePage = oracleCharsetToCodePage(data_.nationalCharsetId);
    return TTCStatus::Ok;
}

// The wire level is only ever lowered here. On both level-8 returns the client's capabilities stay
// untouched, because `negotiateDataTypes` then sends a fixed block instead of them.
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
    // Takes at least 28 capability bytes, a non-zero byte 27 and the bit in byte 4. If one is
    // missing, the session goes on at level 10.
    const bool level11 = ls > capabilityLevel11 && protocol.compileTimeAt(capabilityLevel11) != 0 &&
                         (protocol.compileTimeAt(capabilityVersion11Level) & bitLevel11) != 0;
    if (!level11) {
        data_.wireProtocolVersion = WireProtocolVersion::Level10;
    }
    client.runtime(runtimeCapabilitySix) |= 0x01;
    if (!(lr > 0 && (protocol.runtimeAt(runtimeTimeZone) & bitRuntimeTimeZone) != 0)) {
        client.runtime(runtimeTimeZone) &= static_cast<std::uint8_t>(~bitRuntimeTimeZone);
    }
    // Without the server's compile-time bit both client bits go, so the request carries no time
    // zone fields and the answer is not expected to hold the extra ones.
    if (!(ls > capabilityTimeZone && (protocol.compileTimeAt(capabilityTimeZone) & bitTimeZone) != 0)) {
        client.compileTime(capabilityTimeZone) &= static_cast<std::uint8_t>(~bitTimeZone);
        client.runtime(runtimeTimeZone) &= static_cast<std::uint8_t>(~bitRuntimeTimeZone);
    }
    // A server that sends no such byte gets the long table; only the exact value 5 selects the
    // short one.
    typeTableLong_ = !(ls > capabilityTypeTable && protocol.compileTimeAt(capabilityTypeTable) == shortTypeTable);
    if (data_.wireProtocolVersion == WireProtocolVersion::Level10) {
        // Clearing this byte has effects further on: the type table goes out in its 1-byte form
        // with a single closing zero, and the answer's end is recognised by two zeros instead of
        // four.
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
    // The mapper is local and gone on return, so this is purely a test that the library can be
    // initialised. It comes before the data types and the password steps, and a failure breaks the
    // line.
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
    // Low byte first, and sent twice: the id 873 goes out as 0x69 0x03 0x69 0x03.
    const std::uint8_t charsetBytes[] = {static_cast<std::uint8_t>(charset), static_cast<std::uint8_t>(charset >> 8)};
    ignoreOutcome(out.putUb1(messageTypeByte(TTCMessageType::DataTypeNegotiation)));
    ignoreOutcome(out.putBytes(bytesOf(charsetBytes, sizeof charsetBytes)));
    ignoreOutcome(out.putBytes(bytesOf(charsetBytes, sizeof charsetBytes)));
    ignoreOutcome(out.putUb1(server_.charsetFlags));
    if (data_.wireProtocolVersion == WireProtocolVersion::Level8) {
        const std::vector<std::uint8_t> block = level8DataTypeBlock();
        ignoreOutcome(out.putBytes(bytesOf(block.data(), block.size())));
    } else {
        // Has to happen before the capability bytes are written below, or the server would not see
        // the change. A byte that no longer has the plain value is left as it is.
        if (encryptionChosen_ && client.compileTime(capabilityExtendedStatus) == extendedStatusPlain) {
            client.compileTime(capabilityExtendedStatus) = extendedStatusRequested;
        }
        ignoreOutcome(out.putBytes(bytesOf(client.bytes.data(), client.bytes.size())));
        if ((client.runtime(runtimeTimeZone) & bitRuntimeTimeZone) != 0) {
            // The offset of 60 keeps negative zones within an unsigned byte: -5 hours becomes 55,
            // and +5:30 becomes 65 and 90.
            const auto hours = static_cast<std::uint8_t>(data_.clientTimeZoneHours + 60);
            const auto minutes = static_cast<std::uint8_t>(data_.clientTimeZoneMinutes + 60);
            putLiteral({0x80, 0x00, 0x00, 0x00, hours, minutes, 0x80, 0x00, 0x00, 0x00, 0x00});
            if ((client.compileTime(capabilityTimeZone) & bitTimeZone) != 0) {
                putLiteral({0x00, 0x00, 0x00, 0x00});
            }
        }
        // One capability byte governs both the width of the table's numbers and that of the
        // terminator, so the two cannot disagree.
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
    // Nothing in the answer is kept. The optional time zone fields are skipped by the client's own
    // capabilities, and then the bytes are searched for the row of zeros that ends the list.
    TTCNetReadBuffer& in = server_.readBuffer;
    TTCCapabilities& client = server_.clientCapabilities;
    constexpr std::size_t timeZoneFields = 11;
    constexpr std::size_t timeZoneExtra = 4;
    // The fields must be passed over by their size, because zeros within them would otherwise
    // count towards the terminator.
    if (client.compileTime(capabilityTypeRepresentation) == 1) {
        ignoreOutcome(in.skip(timeZoneFields));
    }
    if ((client.compileTime(capabilityTimeZone) & bitTimeZone) != 0) {
        ignoreOutcome(in.skip(timeZoneExtra));
    }
    RETURN_IF_FAILED(readFailure());
    const std::size_t zerosWanted =
        data_.wireProtocolVersion != WireProtocolVersion::Level8 && client.compileTime(capabilityLevel11) != 0 ? 4 : 2;
    // Kept outside the loop, so that a row of zeros may begin in one packet and end in the next.
    std::size_t zeros = 0;
    while (zeros < zerosWanted) {
        ByteView rest;
        ignoreOutcome(in.peekRest(rest));
        RETURN_IF_FAILED(readFailure());
        // Without new bytes the loop could not advance, so an empty view ends the logon instead of
        // repeating the peek forever.
        if (rest.empty()) {
            server_.record(TTCStatus::Error);
            return TTCStatus::Error;
        }
        std::size_t used = 0;
        while (used < rest.size() && zeros < zerosWanted) {
            // A non-zero byte starts the count afresh: with two zeros wanted, 05 00 07 00 00
            // counts 0, 1, 0, 1, 2 and stops. Only the bytes looked at are consumed; what follows
            // stays in the buffer.
            zeros = rest[used++] == std::byte{0} ? zeros + 1 : 0;
        }
        in.consume(used);
    }
    return TTCStatus::Ok;
}

// Version query.

TTCStatus TTCLogon::queryVersion(bool first, const TTCServerProtocol& protocol) {
    // Asks for the banner and the version word, of which only the word is used. The banner still
    // has to be skipped in the form the session uses, chunked or plain, to reach the word behind
    // it.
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
    // The new version is passed on because it decides whether the end of call carries a value. It
    // is stored only after the reply has been read to its end, so a broken reply leaves the former
    // version in place.
    RETURN_IF_FAILED(readCallEnd(version));
    data_.serverVersion = version;
    server_.serverVersion = version;
    if ((server_.charsetFlags & flagConverted) != 0) {
        // The `max` keeps a width class of 0 from becoming a division by zero.
        server_.maxColumnCharacters = TTCServer::defaultBindLimit / std::max<std::uint32_t>(data_.serverWidthClass, 1);
        const std::int16_t national = data_.nationalCharsetId;
        // Newer servers get the full limit whatever the national set. For versions up to 92039 it
        // depends on the set: 871 gives 1333, and 2000 gives 2000.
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
    // Extended status needs a level above 8, chosen encryption and the server's bit in byte 15. It
    // is decided in the first query alone, so the second cannot change it after authentication.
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
    // An exhausted packet ends the reply only if it is not marked as continued; otherwise the next
    // byte is fetched from the packet that follows.
    if (in.position() >= in.length() && !continuesInNextPacket(in.packet())) {
        return TTCStatus::Ok;
    }
    std::uint8_t next = 0;
    ignoreOutcome(in.getUb1(next));
    // One notification may precede the real end. It is read in full, and the byte behind it then
    // takes its place in the tests below.
    if (next == messageTypeByte(TTCMessageType::Notification)) {
        RETURN_IF_FAILED(server_.readPiggyback());
        ignoreOutcome(in.getUb1(next));
    }
    RETURN_IF_FAILED(readFailure());
    if (next == messageTypeByte(TTCMessageType::EndOfCall)) {
        // Older servers send no value here, and skipping one regardless would read beyond their
        // reply.
        if (version >= TTCSession::versionWithCallEndValue) {
            ignoreOutcome(in.skipVarSb4());
        }
        return readFailure();
    }
    if (next != messageTypeByte(TTCMessageType::Status)) {
        return protocolError();
    }
    return server_.readStatus();
}

} // namespace vantorel
