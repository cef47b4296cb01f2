/*
 * Builds a connection, engine and statement without a server, and turns what a writer sends into a
 * hexadecimal string that tests can compare. The constructor leaves an RPC message open, so a
 * writer can be called at once. Ending a message extracts its payload and opens the next one, and
 * a failed write drops the partial message, so one test can run several writers in turn.
 */
#include "tests/tds/writers/writer_fixture.h"

#include "tests/tds/harness/test_driver_traits.h"

namespace vantorel {

const DriverTraits& driverTraits() {
    static constexpr DriverTraits traits = test::testDriverTraits<test::WriterConnection>({"tdswriters", "01.00.0000"});
    return traits;
}

namespace test {
namespace {

constexpr std::size_t headerDigits = 16;
// Counted in hexadecimal digits, two to a byte: 44 digits are 22 bytes.
constexpr std::size_t allHeadersDigits = 44;

} // namespace

std::string messagePayload(const std::vector<std::string>& packets, bool hasAllHeaders) {
    std::string joined;
    for (const std::string& sent : packets) {
        joined += sent;
    }
    std::string payload;
    std::size_t at = 0;
    while (at + headerDigits <= joined.size()) {
        // The length field is bytes 2 and 3 of the packet header and includes the header itself.
        // For 000B, 11 bytes make 22 digits, of which 22 - 16 = 6 are payload, and the next packet
        // starts 22 digits on.
        const std::size_t length = std::stoul(joined.substr(at + 4, 4), nullptr, 16);
        payload += joined.substr(at + headerDigits, 2 * length - headerDigits);
        at += 2 * length;
    }
    return hasAllHeaders ? payload.substr(allHeadersDigits) : payload;
}

WriterTest::WriterTest() {
    connection = &static_cast<WriterConnection&>(handle.attachConnection(environment.createConnection()));
    connection->session.connected = true;
    connection->conversion.applicationCodePage = 2252;
    engine = std::make_unique<WriterEngineConnection>(*connection);
    engine->settings.tdsVersion = 0x74000004;
    engine->server.collation = {std::byte{0x09}, std::byte{0x04}, std::byte{0xD0}, std::byte{0x00}, std::byte{0x34}};
    engine->server.codePage = 2252;
    engine->applicationCodePage = 2252;
    EXPECT_EQ(engine->reader.attach(*engine), Status::Ok);
    EXPECT_EQ(engine->writer.attach(*engine), Status::Ok);
    auto created = std::make_unique<WriterStatement>(*connection, *engine);
    // Keeps a plain pointer for the tests, since ownership moves to the connection below.
    statement = created.get();
    EXPECT_EQ(statement->postCreate(), Status::Ok);
    BaseConnection::adoptStatement(std::move(created));
    beginMessage();
}

WriterTest::~WriterTest() = default;

SswpIPDRecord& WriterTest::bind(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                                SQLSMALLINT digits, SQLSMALLINT direction) {
    statement->apd().ensureRecord(number);
    BaseAXDRecord& binding = statement->apd().record(number);
    binding.setType(cType);
    auto& parameter = static_cast<SswpIPDRecord&>(statement->getParamRecord(number));
    parameter.setType(sqlType);
    parameter.length = parameter.boundColumnSize = static_cast<SQLLEN>(columnSize);
    parameter.setPrecision(static_cast<SQLSMALLINT>(columnSize));
    parameter.setScale(digits);
    parameter.parameterType = parameter.effectiveParameterType = direction;
    return parameter;
}

void WriterTest::useOdbc2(bool odbc2) {
    connection->conversion.odbc2 = odbc2;
}

void WriterTest::useTdsVersion(std::uint32_t version) {
    engine->settings.tdsVersion = version;
    // Restarts the message so that it begins under the same version endMessage consults when
    // deciding whether to strip ALL_HEADERS.
    beginMessage();
}

void WriterTest::beginMessage() {
    // Drops packets of earlier messages, which messagePayload would otherwise join to the new
    // ones.
    engine->wire.sent.clear();
    EXPECT_EQ(engine->writer.beginMessage(TdsPacketType::Rpc), Status::Ok);
}

std::string WriterTest::endMessage() {
    EXPECT_EQ(engine->writer.endMessage(), Status::Ok);
    std::string payload = messagePayload(engine->wire.sent, engine->settings.isTds72OrLater());
    beginMessage();
    return payload;
}

std::string WriterTest::parameterBytes(DataWriter& writer) {
    if (failed(writer.writeParameter())) {
        beginMessage();
        return {};
    }
    return endMessage();
}

std::string WriterTest::rowBytes(DataWriter& writer) {
    if (failed(writer.writeValue())) {
        beginMessage();
        return {};
    }
    return endMessage();
}

} // namespace test
} // namespace vantorel
