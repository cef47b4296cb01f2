#include "tests/tds/readers/reader_fixture.h"

#include "framework/connection/driver_traits.h"
#include "tds/packet/net_source.h"
#include "tds/readers/column_metadata.h"
#include "tds/readers/utf16_converter.h"

namespace vantorel {

const DriverTraits& driverTraits() {
    static constexpr DriverTraits traits{
        .identifier = DriverId::Tds,
        .module = {"readers", "01.00.0000"},
        .createConnection = [](BaseEnv& environment) -> std::unique_ptr<BaseConnection> {
            return std::make_unique<test::ReaderConnection>(environment);
        },
    };
    return traits;
}

namespace test {

std::unique_ptr<BaseStatement> ReaderConnection::createStatement() {
    auto statement = std::make_unique<ReaderStatement>(*this);
    if (failed(statement->postCreate())) {
        return nullptr;
    }
    return statement;
}

std::unique_ptr<ZoDataSource> ReaderConnection::createLobSource() {
    return std::make_unique<TdsNetSource>();
}

std::unique_ptr<ZoDataConverter> ReaderConnection::createDataConverter() {
    return std::make_unique<UTF16Converter>();
}

std::string tdsPacket(const std::string& data, bool last) {
    std::byte length[2];
    storeBigEndian<std::uint16_t>(length, static_cast<std::uint16_t>(8 + data.size() / 2));
    return std::string("04") + (last ? "01" : "00") + hexFromBytes(length) + "00330100" + data;
}

std::string le(std::uint64_t value, std::size_t bytes) {
    std::vector<std::byte> out(bytes);
    for (std::size_t index = 0; index < bytes; ++index) {
        out[index] = static_cast<std::byte>(value >> (8 * index));
    }
    return hexFromBytes(out);
}

std::string utf16(std::u16string_view text) {
    std::string hex;
    for (const char16_t unit : text) {
        hex += le(unit, 2);
    }
    return hex;
}

std::string byteText(std::u16string_view text) {
    return le(text.size(), 1) + utf16(text);
}

std::string shortText(std::u16string_view text) {
    return le(text.size(), 2) + utf16(text);
}

std::string columnOf(std::string_view typeInfo, std::u16string_view name, std::uint16_t flags) {
    return le(0, 4) + le(flags, 2) + std::string(typeInfo) + byteText(name);
}

std::string localeCollation(std::uint32_t localeId) {
    return le(localeId, 4) + "00";
}

ReaderTest::ReaderTest() {
    connection.settings.tdsVersion = tds74;
    connection.conversion.applicationCodePage = 2252;
    connection.applicationCodePage = 2252;
    EXPECT_EQ(reader.attach(connection), Status::Ok);
    EXPECT_EQ(connection.writer.attach(connection), Status::Ok);
}

void ReaderTest::reply(const std::string& data) {
    connection.wire.arrives(tdsPacket("81" + data));
    ASSERT_EQ(reader.beginReply(), Status::Ok) << errors.describe();
}

void ReaderTest::replyCut(const std::string& data, const std::vector<std::size_t>& cuts) {
    const std::string whole = "81" + data;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        connection.wire.arrives(tdsPacket(whole.substr(2 * from, 2 * (cut + 1 - from)), false));
        from = cut + 1;
    }
    connection.wire.arrives(tdsPacket(whole.substr(2 * from)));
    ASSERT_EQ(reader.beginReply(), Status::Ok) << errors.describe();
}

Status ReaderTest::describe(std::uint16_t count, bool compute) {
    statement.rows().setDescCount(count);
    statement.result.columnCount = count;
    statement.fetchPlan.reset();
    return tdsReadColMetadata(statement, statement.rows(), reader, count, compute);
}

Status ReaderTest::fetch(SQLSMALLINT cType, Output& output, std::size_t number) {
    statement.reading.reset();
    RETURN_IF_FAILED(readerOf(number).readToCache());
    return readerOf(number).convertCached(cType, output.out());
}

} // namespace test
} // namespace vantorel
