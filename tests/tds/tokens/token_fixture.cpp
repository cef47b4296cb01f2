#include "tests/tds/tokens/token_fixture.h"

#include "framework/connection/driver_traits.h"

namespace vantorel {

const DriverTraits& driverTraits() {
    static constexpr DriverTraits traits{
        .identifier = DriverId::Tds,
        .module = {"tokens", "01.00.0000"},
        .createConnection = [](BaseEnv& environment) -> std::unique_ptr<BaseConnection> {
            return std::make_unique<test::TokenConnection>(environment);
        },
    };
    return traits;
}

namespace test {

std::unique_ptr<BaseStatement> TokenConnection::createStatement() {
    auto statement = std::make_unique<TokenStatement>(*this);
    if (failed(statement->postCreate())) {
        return nullptr;
    }
    return statement;
}

std::string tdsPacket(std::string_view status, const std::string& data) {
    std::byte length[2];
    storeBigEndian<std::uint16_t>(length, static_cast<std::uint16_t>(8 + data.size() / 2));
    return "04" + std::string(status) + hexFromBytes(length) + "00330100" + data;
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
