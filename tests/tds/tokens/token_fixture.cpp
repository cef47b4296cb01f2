#include "tests/tds/tokens/token_fixture.h"

#include "tests/tds/harness/test_driver_traits.h"

namespace vantorel {

const DriverTraits& driverTraits() {
    static constexpr DriverTraits traits = test::testDriverTraits<test::TokenConnection>({"tokens", "01.00.0000"});
    return traits;
}

namespace test {

std::string withLength(std::string_view token, const std::string& body) {
    return std::string(token) + le(body.size() / 2, 2) + body;
}

std::string doneToken(std::string_view token, std::uint16_t status, std::uint16_t command, std::uint64_t count,
                      bool tds72) {
    return std::string(token) + le(status, 2) + le(command, 2) + le(count, tds72 ? 8 : 4);
}

std::string errorToken(std::string_view token, std::int32_t number, std::u16string_view text) {
    return withLength(token, le(static_cast<std::uint32_t>(number), 4) + "0110" + shortText(text) + byteText(u"srv") +
                                 byteText(u"") + le(7, 4));
}

TokenTest::TokenTest() {
    connection.settings.tdsVersion = tds74;
    EXPECT_EQ(reader.attach(connection), Status::Ok);
    EXPECT_EQ(connection.writer.attach(connection), Status::Ok);
}

void TokenTest::reply(const std::string& data) {
    connection.wire.arrives(tdsPacket("01", data));
    statement.reply = {};
    connection.pendingStatement = static_cast<TdsEngineStatement*>(&statement);
    ASSERT_EQ(tdsBeginReply(statement), Status::Ok) << errors.describe();
}

Status TokenTest::processAll() {
    while (statement.reader->currentToken != 0) {
        std::uint8_t next = 0;
        RETURN_IF_FAILED(tdsProcessToken(statement, next));
        EXPECT_EQ(next, statement.reader->currentToken);
    }
    return Status::Ok;
}

} // namespace test
} // namespace vantorel
