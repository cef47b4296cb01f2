#include "oracle/cursor/bind_values.h"
#include "oracle/cursor/statement.h"
#include "oracle/logon/connection_data.h"
#include "support/codepage/character_converter.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/oracle/tns/loopback_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

/// A statement whose requests are only built: the values are read back from its write buffer.
class BindValues : public ErrorTest {
protected:
    void SetUp() override {
        session.sessionCodePage = 106;
        session.maxBytesPerCharacter = 3;
        ASSERT_EQ(session.writeBuffer.attach(&converter, 106, 8192), TTCStatus::Ok);
        ASSERT_EQ(session.readBuffer.attach(&converter, 106, 8192), TTCStatus::Ok);
        session.sdu = 8192;
        ASSERT_EQ(statement.attachBuffers(), TTCStatus::Ok);
    }

    /// Binds parameter `number` to `rows` elements of `length` bytes, which the test fills.
    std::vector<std::byte>& bind(std::uint32_t number, OracleType type, std::uint32_t length, std::size_t rows = 1) {
        buffers.emplace_back(length * rows);
        indicators.emplace_back(rows, 0);
        TTCBind* slot = nullptr;
        EXPECT_EQ(statement.bindParameter(slot, number, buffers.back().data(), length, type, indicators.back().data(),
                                          nullptr, nullptr, nullptr),
                  TTCStatus::Ok);
        return buffers.back();
    }

    /// What one row of values writes.
    std::string row(BindValueForm form = BindValueForm::Mode2, TTCStatus expected = TTCStatus::Ok) {
        ignoreOutcome(statement.startCall(TTCFunction::ExecuteMode2));
        const std::size_t start = statement.writeBuffer.position();
        EXPECT_EQ(statement.writeBindRows(0, 1, form), expected);
        const ByteView packet = statement.writeBuffer.packet();
        return std::string(reinterpret_cast<const char*>(packet.data()) + start, packet.size() - start);
    }

    template <typename Value>
    static void store(std::vector<std::byte>& buffer, Value value, std::size_t at = 0) {
        std::memcpy(buffer.data() + at, &value, sizeof value);
    }

    /// Outlives the session that may point at it.
    TTCConnData connectionData;
    CharacterConverter converter;
    TTCErrorHandler handler{&converter};
    TTCServer session{&handler, 4, 0};
    TTCTimeouts timeouts;
    TTCStmt statement{session, &timeouts};
    std::vector<std::vector<std::byte>> buffers;
    std::vector<std::vector<std::int16_t>> indicators;
};

std::string chunked(const std::string& value) {
    std::string form = "\xfe";
    for (std::size_t at = 0; at < value.size(); at += 255) {
        const std::string part = value.substr(at, 255);
        form += static_cast<char>(part.size());
        form += part;
    }
    return form + std::string(1, '\0');
}

TEST_F(BindValues, TextTakesTheShortOrTheChunkedForm) {
    struct Case {
        OracleType type;
        std::size_t length;
        bool chunks;
    };
    for (const Case& sample : {Case{OracleType::Varchar2, 0, false}, Case{OracleType::Varchar2, 252, false},
                               Case{OracleType::Varchar2, 253, true}, Case{OracleType::Varchar2, 600, true},
                               Case{OracleType::Raw, 10, false}}) {
        SCOPED_TRACE(sample.length);
        statement.binds.clear();
        statement.bindCount = 0;
        const std::string value(sample.length, 'v');
        std::vector<std::byte>& buffer =
            bind(1, sample.type, static_cast<std::uint32_t>(std::max<std::size_t>(1, value.size())));
        std::memcpy(buffer.data(), value.data(), value.size());
        statement.binds[0]->rowLengths.reset();
        std::vector<std::uint16_t> lengths{static_cast<std::uint16_t>(value.size())};
        statement.binds[0]->lengths = lengths.data();
        const std::string expected = value.empty()
                                         ? std::string(1, '\0')
                                         : (sample.chunks ? chunked(value) : static_cast<char>(value.size()) + value);
        EXPECT_EQ(row(), "\x07" + expected);
    }
}

TEST_F(BindValues, A600ByteValueGoesInChunksOf255255And90) {
    std::vector<std::byte>& buffer = bind(1, OracleType::Varchar2, 600);
    std::memset(buffer.data(), 'x', 600);
    const std::string form = row();
    EXPECT_EQ(form.substr(0, 2), "\x07\xfe");
    EXPECT_EQ(static_cast<std::uint8_t>(form[2]), 255);
    EXPECT_EQ(static_cast<std::uint8_t>(form[2 + 256]), 255);
    EXPECT_EQ(static_cast<std::uint8_t>(form[2 + 512]), 90);
    EXPECT_EQ(form.size(), 2 + 256 + 256 + 91 + 1U);
    EXPECT_EQ(form.back(), '\0');
}

TEST_F(BindValues, FixedFormsOfNumbersFloatsDatesAndCursors) {
    store(bind(1, OracleType::Integer, 4), std::int32_t{-1});
    store(bind(2, OracleType::Float, 8), 0.0);
    store(bind(3, OracleType::BinaryDouble, 8), 1.5);
    store(bind(4, OracleType::BinaryFloat, 4), -1.0F);
    std::vector<std::byte>& timestamp = bind(5, OracleType::Timestamp, 11);
    const std::string noFraction = fromHex("786802 1d 08 24 07 00000000");
    std::memcpy(timestamp.data(), noFraction.data(), noFraction.size());
    bind(6, OracleType::ResultSet, 1);
    std::vector<std::byte>& longValue = bind(7, OracleType::Long, 14);
    store(longValue, std::uint32_t{10});
    std::memcpy(longValue.data() + 4, "0123456789", 10);
    EXPECT_EQ(row(), fromHex("07 03 3e6466  01 80  08 bff8000000000000  04 407fffff  07 786802 1d 08 24 07  01 00"
                             "fe 0a 30313233343536373839 00"));
}

TEST_F(BindValues, NullsAndOutputOnlyBinds) {
    bind(1, OracleType::Varchar2, 4);
    indicators[0][0] = -1;
    bind(2, OracleType::Object, 8);
    indicators[1][0] = -1;
    bind(3, OracleType::Number, 22);
    statement.binds[2]->direction = TTCBind::directionOutput;
    EXPECT_EQ(row(BindValueForm::Mode2), fromHex("07 00 00000000000101 00")) << "a placeholder for the output";
    EXPECT_EQ(row(BindValueForm::Mode1), fromHex("07 00 00000000000101"));
}

TEST_F(BindValues, LongBindsFollowAllOthers) {
    std::vector<std::byte>& text = bind(1, OracleType::Varchar2, 4001);
    std::memset(text.data(), 't', text.size());
    store(bind(2, OracleType::Integer, 4), std::int32_t{1});
    const std::string form = row();
    EXPECT_EQ(form.substr(0, 4), fromHex("07 02 c102")) << "the NUMBER first";
    EXPECT_EQ(form.substr(4), chunked(std::string(4001, 't')));
}

TEST_F(BindValues, AValueThatCannotBeSentFailsBeforeAnyOfTheRequest) {
    struct Case {
        OracleType type;
        double value;
        TTCStatus result;
        std::int32_t message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const Case& sample : {Case{OracleType::Float, 1e200, TTCStatus::ValueOutOfRange, 64110},
                               Case{OracleType::Float, nan, TTCStatus::ValueOutOfRange, 64110},
                               Case{OracleType::Float, -infinity, TTCStatus::ValueOutOfRange, 64110},
                               Case{OracleType::Clob, 0, TTCStatus::ProtocolError, 10695}}) {
        SCOPED_TRACE(sample.message);
        statement.binds.clear();
        statement.bindCount = 0;
        handler.clear();
        std::vector<std::byte>& buffer = bind(1, sample.type, sample.type == OracleType::Float ? 8 : 112);
        if (sample.type == OracleType::Float) {
            store(buffer, sample.value);
        } else {
            // A locator whose length field claims more than the 112 bytes of its element.
            buffer[0] = std::byte{0x01};
        }
        EXPECT_EQ(checkBindValues(statement, 0, 1), sample.result);
        ASSERT_NE(handler.getLatestError(), nullptr);
        EXPECT_EQ(handler.getLatestError()->messageNumber, sample.message);
        EXPECT_EQ(row(BindValueForm::Mode2, sample.result), "") << "not even the row's first byte";
    }
}

TEST_F(BindValues, ABoundLocatorGoesWithItsLength) {
    std::vector<std::byte>& locator = bind(1, OracleType::Blob, 112);
    const std::string bytes = fromHex("0004 01020304");
    std::memcpy(locator.data(), bytes.data(), bytes.size());
    EXPECT_EQ(row(), fromHex("07 0106 06 0004 01020304"));
}

TEST_F(BindValues, ABindTakenAgainForALargerArrayHasALengthForEachRow) {
    std::vector<std::byte> values(5 * 4, std::byte{'x'});
    std::vector<std::int16_t> nulls(5, 0);
    TTCBind* slot = nullptr;
    statement.paramArraySize = 2;
    ASSERT_EQ(statement.bindParameter(slot, 1, values.data(), 4, OracleType::Varchar2, nulls.data(), nullptr, nullptr,
                                      nullptr),
              TTCStatus::Ok);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->rowLengthCount, 2U);
    statement.paramArraySize = 5;
    ASSERT_EQ(statement.bindParameter(slot, 1, values.data(), 4, OracleType::Varchar2, nulls.data(), nullptr, nullptr,
                                      nullptr),
              TTCStatus::Ok);
    ASSERT_EQ(slot->rowLengthCount, 5U);
    for (std::uint32_t row = 0; row < 5; ++row) {
        EXPECT_EQ(slot->rowLengths[row], 4U) << "row " << row;
    }
    ignoreOutcome(statement.startCall(TTCFunction::ExecuteMode2));
    const std::size_t start = statement.writeBuffer.position();
    ASSERT_EQ(statement.writeBindRows(0, 5, BindValueForm::Mode2), TTCStatus::Ok);
    EXPECT_EQ(statement.writeBuffer.position() - start, 5U * 6U) << "each row sends its four bytes behind two";
}

TEST_F(BindValues, TheTextGoesInTheSessionsCodePage) {
    // The server's character set is a single-byte one; the session declared UTF-8.
    TTCConnData& data = connectionData;
    data.serverCharsetId = 31;
    data.serverCodePage = 4;
    data.clientCodePage = 106;
    session.setConnectionData(data);
    ASSERT_EQ(statement.setSqlText(u"SELECT '\u00e9' FROM DUAL", false), TTCStatus::Ok);
    EXPECT_EQ(statement.serverSqlText, "SELECT '\xc3\xa9' FROM DUAL");

    // With the code page override -1 the text goes as the application wrote it, in its own code page.
    data.clientCodePage = -1;
    data.applicationCodePage = 4;
    data.applicationMaxBytesPerCharacter = 1;
    ASSERT_EQ(statement.setSqlText(u"SELECT '\u00e9' FROM DUAL", false), TTCStatus::Ok);
    EXPECT_EQ(statement.serverSqlText, "SELECT '\xe9' FROM DUAL");
    data.clientCodePage = 106;
    ASSERT_EQ(statement.setSqlText(u"SELECT '\u00e9' FROM DUAL", false), TTCStatus::Ok);
    EXPECT_FALSE(statement.hasSqlText) << "without a describe cache no UTF-16 copy is kept";
    EXPECT_EQ(statement.execState, TTCExecState::MustParse);

    EXPECT_EQ(statement.setSqlText(u"", true), TTCStatus::BadArgument);
    ASSERT_NE(handler.getLatestError(), nullptr);
    EXPECT_EQ(handler.getLatestError()->messageNumber, 10725);
    EXPECT_EQ(statement.serverSqlText, "SELECT '\xc3\xa9' FROM DUAL") << "the previous text stays";

    TTCServer cached{&handler, 4, 8};
    ASSERT_EQ(cached.writeBuffer.attach(&converter, 106, 8192), TTCStatus::Ok);
    TTCStmt keyed{cached, &timeouts};
    ASSERT_EQ(keyed.attachBuffers(), TTCStatus::Ok);
    ASSERT_EQ(keyed.setSqlText(u"SELECT 1 FROM DUAL", false), TTCStatus::Ok);
    EXPECT_TRUE(keyed.hasSqlText);
    EXPECT_FALSE(keyed.hasServerSqlText) << "made when a call needs it";
}

} // namespace
} // namespace vantorel::test
