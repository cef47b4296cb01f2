/*
 * Applies what the server says about the connection itself: changes of its environment and the
 * acknowledgement of the login. Each token handler reads a 16-bit length, opens a TokenBody of
 * that length and stores the decoded values in the connection and its `server` state. Environment
 * changes are told apart by a type byte, and what a change leaves unread in the body is left to
 * `finish()`. Failures come back as a Status, with an unknown collation also posted as a
 * diagnostic.
 */
#include "framework/diag/errors.h"
#include "tds/packet/packet_reader.h"
#include "tds/packet/packet_writer.h"
#include "tds/tokens/token_body.h"
#include "tds/tokens/token_handlers.h"
#include "tds/types/code_pages.h"
#include "tds/types/engine_state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>

namespace vantorel {
namespace {

/// The kinds of ENVCHANGE that the engine acts on; the others are skipped.
enum class EnvChangeType : std::uint8_t {
    Database = 1,
    PacketSize = 4,
    Collation = 7,
    BeginTransaction = 8,
    CommitTransaction = 9,
    RollbackTransaction = 10,
    EnlistTransaction = 11,
    DefectTransaction = 12,
    TransactionEnded = 17,
    Routing = 20,
};

constexpr std::size_t transactionDescriptorSize = 8;

// The size comes as decimal digits in UTF-16. `from_chars` must use up the whole text: "4096"
// gives 4096, while "4096x", an empty text and "70000", which does not fit 16 bits, are protocol
// errors.
Status readPacketSize(TdsEngineConnection& connection, TokenBody& body, std::uint8_t characters) {
    std::u16string text;
    RETURN_IF_FAILED(body.readText(characters, text));
    std::string digits(text.begin(), text.end());
    std::uint16_t size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return connection.protocolError(u" The server granted a packet size that is not a number.");
    }
    return connection.setPacketSize(size);
}

Status readCollation(TdsEngineStatement& statement, TokenBody& body, std::uint8_t length) {
    TdsServerState& server = statement.engineConnection().server;
    // A longer collation than the five bytes of the protocol keeps its first five.
    const std::size_t kept = std::min<std::size_t>(length, TdsServerState::collationSize);
    // Cleared first, so that a collation shorter than five bytes leaves zeros behind it and no
    // bytes of the former one.
    server.collation = {};
    RETURN_IF_FAILED(body.readBytes(ByteSpan(server.collation).first(kept)));
    RETURN_IF_FAILED(body.skip(length - kept));
    server.hasCollation = true;
    server.sortId = std::to_integer<std::uint8_t>(server.collation[tdsCollationSortIdOffset]);
    // The collation is stored by now even if its code page is unknown; `codePage` then keeps its
    // former value and the reply is marked as having seen an error.
    const std::optional<std::int32_t> codePage = tdsCollationCodePage(server.collation.data());
    if (!codePage) {
        statement.reply.errorSeen = true;
        return tdsReportUnknownCollation(server.collation.data());
    }
    server.codePage = *codePage;
    return Status::Ok;
}

// The descriptor is held twice, in the server state and in the request writer, and both must
// change together. Callers pass 0 once a transaction has ended.
void setTransactionDescriptor(TdsEngineConnection& connection, std::uint64_t descriptor) {
    connection.server.transactionDescriptor = descriptor;
    connection.requestWriter().setTransactionDescriptor(descriptor);
}

Status readRouting(TdsEngineConnection& connection, TokenBody& body) {
    std::uint16_t valueLength = 0;
    std::uint8_t protocol = 0;
    std::uint16_t port = 0;
    std::u16string server;
    RETURN_IF_FAILED(body.read(valueLength));
    RETURN_IF_FAILED(body.read(protocol));
    RETURN_IF_FAILED(body.read(port));
    RETURN_IF_FAILED(body.readShortText(server));
    // Stored only after all four fields have been read, so a broken body does not leave a port
    // without its server. Nothing here opens the new connection.
    connection.server.routingPort = port;
    connection.server.routingServer = std::move(server);
    return Status::Ok;
}

Status readEnvChangeBody(TdsEngineStatement& statement, TokenBody& body) {
    TdsEngineConnection& connection = statement.engineConnection();
    std::uint8_t type = 0;
    RETURN_IF_FAILED(body.read(type));
    // Routing is taken out before the length byte is read, because its value has a 16-bit length;
    // the read below would take only half of it.
    if (static_cast<EnvChangeType>(type) == EnvChangeType::Routing) {
        return readRouting(connection, body);
    }
    std::uint8_t length = 0;
    RETURN_IF_FAILED(body.read(length));
    switch (static_cast<EnvChangeType>(type)) {
    case EnvChangeType::Database: {
        std::u16string database;
        RETURN_IF_FAILED(body.readText(length, database));
        connection.server.currentDatabase = std::move(database);
        return Status::Ok;
    }
    case EnvChangeType::PacketSize:
        return readPacketSize(connection, body, length);
    case EnvChangeType::Collation:
        return readCollation(statement, body, length);
    case EnvChangeType::BeginTransaction:
    case EnvChangeType::EnlistTransaction:
        // A value of another length leaves the descriptor as it was, and its bytes unread.
        if (length == transactionDescriptorSize) {
            std::uint64_t descriptor = 0;
            RETURN_IF_FAILED(body.read(descriptor));
            setTransactionDescriptor(connection, descriptor);
        }
        return Status::Ok;
    case EnvChangeType::CommitTransaction:
    case EnvChangeType::RollbackTransaction:
    case EnvChangeType::DefectTransaction:
    case EnvChangeType::TransactionEnded:
        setTransactionDescriptor(connection, 0);
        return Status::Ok;
    default:
        return Status::Ok;
    }
}

} // namespace

// A sort id, in the fifth byte, is reported in preference to the locale, which is the low 20 bits
// of the first four bytes: 09 04 D0 00 loads as 0x00D00409 and is reported as 1033. Needs at least
// five bytes, and returns Failed so that callers can return its result directly.
Status tdsReportUnknownCollation(const std::byte* collation) {
    constexpr std::uint32_t localeIdMask = 0xFFFFF;
    const auto decimal = [](std::uint32_t value) {
        const std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    };
    const auto sortId = std::to_integer<std::uint8_t>(collation[4]);
    if (sortId != 0) {
        postError(Error::General).appendText(u" Invalid collation: ").appendText(decimal(sortId));
    } else {
        const std::uint32_t localeId = loadLittleEndian<std::uint32_t>(collation) & localeIdMask;
        postError(Error::General).appendText(u" Invalid LCID: ").appendText(decimal(localeId));
    }
    return Status::Failed;
}

Status tdsReadEnvChange(TdsEngineStatement& statement) {
    TdsNetReadBuffer& reader = *statement.reader;
    std::uint16_t length = 0;
    RETURN_IF_FAILED(reader.readNumber(length));
    TokenBody body(reader, statement.engineConnection(), length);
    RETURN_IF_FAILED(readEnvChangeBody(statement, body));
    return body.finish();
}

Status tdsReadLoginAck(TdsEngineStatement& statement) {
    TdsNetReadBuffer& reader = *statement.reader;
    TdsEngineConnection& connection = statement.engineConnection();
    std::uint16_t length = 0;
    RETURN_IF_FAILED(reader.readNumber(length));
    TokenBody body(reader, connection, length);
    std::uint8_t interface = 0;
    std::array<std::byte, sizeof(std::uint32_t)> version{};
    std::u16string programName;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::array<std::byte, sizeof(std::uint16_t)> build{};
    RETURN_IF_FAILED(body.read(interface));
    RETURN_IF_FAILED(body.readBytes(version));
    RETURN_IF_FAILED(body.readByteText(programName));
    RETURN_IF_FAILED(body.read(major));
    RETURN_IF_FAILED(body.read(minor));
    RETURN_IF_FAILED(body.readBytes(build));
    // The body is finished before anything is stored, so a broken token leaves the connection
    // unchanged.
    RETURN_IF_FAILED(body.finish());

    // The version and the build number travel big-endian.
    const auto tdsVersion = loadBigEndian<std::uint32_t>(version.data());
    if (connection.engineOptions.snapshotSerializable && tdsVersion <= TdsPacketSettings::lastVersionBeforeTds72) {
        postWarning(Error::NotImplemented)
            .appendText(u" SnapshotSerializable is only valid for 2005 databases and above. Option set to FALSE.");
        // Only a warning is posted, so the login goes on with the option off.
        connection.engineOptions.snapshotSerializable = false;
    }
    connection.setTdsVersion(tdsVersion);
    connection.server.programName = std::move(programName);
    connection.setServerMajorVersion(major);
    connection.setServerMinorVersion(minor);
    // Bytes 10 07 give 0x1007, build 4103.
    connection.setServerBuild(loadBigEndian<std::uint16_t>(build.data()));
    return Status::Ok;
}

} // namespace vantorel
