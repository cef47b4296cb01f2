/*
 * Supplies the driver traits, the connection's factories and the reply builders that the column
 * reader tests share. A test scripts a reply, describes its columns and then fetches values, in
 * that order, because all three steps consume the same stream.
 */
#include "tests/tds/readers/reader_fixture.h"

#include "tds/packet/net_source.h"
#include "tds/readers/column_metadata.h"
#include "tds/readers/utf16_converter.h"
#include "tests/tds/harness/test_driver_traits.h"

namespace vantorel {

const DriverTraits& driverTraits() {
    static constexpr DriverTraits traits = test::testDriverTraits<test::ReaderConnection>({"readers", "01.00.0000"});
    return traits;
}

namespace test {

std::unique_ptr<BaseStatement> ReaderConnection::createStatement() {
    return createScriptedStatement(*this);
}

std::unique_ptr<ZoDataSource> ReaderConnection::createLobSource() {
    return std::make_unique<TdsNetSource>();
}

std::unique_ptr<ZoDataConverter> ReaderConnection::createDataConverter() {
    return std::make_unique<UTF16Converter>();
}

std::string columnOf(std::string_view typeInfo, std::u16string_view name, std::uint16_t flags) {
    // The default flags and the type "A5FFFF" give 00000000, 0100, A5FFFF and then the name.
    return le(0, 4) + le(flags, 2) + std::string(typeInfo) + byteText(name);
}

std::string localeCollation(std::uint32_t localeId) {
    return le(localeId, 4) + "00";
}

ReaderTest::ReaderTest() {
    connection.settings.tdsVersion = tds74;
    connection.conversion.applicationCodePage = 2252;
    connection.applicationCodePage = 2252;
    // EXPECT is used because a constructor cannot contain ASSERT, which returns from the function.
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
        // Offsets count data bytes, but the token byte stands in front, hence the one added; the
        // factor 2 turns bytes into hex digits. A cut at 3 sends the token and three data bytes,
        // and the rest starts at digit 8. The cuts must ascend, or the unsigned length would wrap.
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
    // A failed read returns before the conversion, so the output keeps its initial length of
    // 12345.
    RETURN_IF_FAILED(readerOf(number).readToCache());
    return readerOf(number).convertCached(cType, output.out());
}

} // namespace test
} // namespace vantorel
