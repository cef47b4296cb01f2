#include "oracle/cursor/messages.h"
#include "oracle/cursor/statement.h"
#include "support/codepage/character_converter.h"
#include "tests/error_fixture/error_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantorel::test {

namespace {

constexpr auto refused = std::nullopt;

struct SizingCase {
    OracleType type;
    std::uint32_t bufferLength;
    std::optional<std::uint32_t> bindLength;
    std::optional<std::uint32_t> defineLength;
    OracleType storedAs = OracleType::None;
};

TEST(EntrySizing, EachTypeGetsItsWireLength) {
    const SizingCase cases[] = {
        {OracleType::Varchar2, 100, 100, 100},
        {OracleType::Number, 8, 22, 22},
        {OracleType::Integer, 0, 4, 4},
        {OracleType::Float, 0, 8, 8},
        {OracleType::VarNum, 30, 22, 30},
        {OracleType::Varchar, 1, 0, 1},
        {OracleType::Varchar, 4002, 4000, 4002},
        {OracleType::Varchar, 100, 98, 100},
        {OracleType::Rowid, 0, 20, 20},
        {OracleType::Date, 0, 7, 7},
        {OracleType::Char, 5000, 4000, 5000},
        {OracleType::BinaryFloat, 0, 4, 4},
        {OracleType::BinaryDouble, 0, 8, 8},
        {OracleType::RowidDescriptor, 0, 20, 20, OracleType::Rowid},
        {OracleType::Object, 300, 300, 4000},
        {OracleType::Clob, 85, 112, 88},
        {OracleType::Timestamp, 0, 11, 11},
        {OracleType::TimestampTz, 57, 13, 57},
        {OracleType::Urowid, 0, 20, 20},
        {OracleType::TimestampLtz, 0, 11, 11},
        {static_cast<OracleType>(7), 10, refused, refused},
        {static_cast<OracleType>(250), 10, refused, refused},
    };
    for (const SizingCase& sizing : cases) {
        SCOPED_TRACE(static_cast<int>(sizing.type));
        const OracleType stored = sizing.storedAs == OracleType::None ? sizing.type : sizing.storedAs;
        TTCBind bind(nullptr);
        bind.precision = 9;
        bind.scale = 3;
        const TTCStatus bound = bind.setType(sizing.type, sizing.bufferLength);
        ASSERT_EQ(bound == TTCStatus::Ok, sizing.bindLength.has_value());
        if (sizing.bindLength) {
            EXPECT_EQ(bind.maxLength, *sizing.bindLength);
            EXPECT_EQ(bind.oracleType, stored);
            EXPECT_EQ(bind.precision, 0);
            EXPECT_EQ(bind.scale, 0);
        }
        TTCDefine define(nullptr);
        const TTCStatus defined = define.setType(sizing.type, sizing.bufferLength);
        ASSERT_EQ(defined == TTCStatus::Ok, sizing.defineLength.has_value());
        if (sizing.defineLength) {
            EXPECT_EQ(define.maxLength, *sizing.defineLength);
        }
    }
}

TEST(EntrySizing, AnEmptyLocatorIsItsLengthAndZeros) {
    LobLocator locator;
    locator.fill(std::byte{0xFF});
    initLobLocator(locator);
    EXPECT_EQ(locator[0], std::byte{0x00});
    EXPECT_EQ(locator[1], std::byte{0x54});
    for (std::size_t index = 2; index < locator.size(); ++index) {
        ASSERT_EQ(locator[index], std::byte{0}) << index;
    }
}

TEST(EntrySizing, PointerElementsAreAlignedForPointers) {
    TTCDefine define(nullptr);
    ASSERT_EQ(define.setType(OracleType::ResultSet, 1), TTCStatus::Ok);
    define.bufferLength = 1;
    EXPECT_EQ(define.elementStride(true) % alignof(void*), 0U);
    EXPECT_GE(define.elementStride(true), sizeof(void*));
    ASSERT_EQ(define.setType(OracleType::Varchar2, 21), TTCStatus::Ok);
    EXPECT_EQ(define.elementStride(false), 24U);
}

TEST(SelectListKey, KeepsTheTextUpToTheEndOfTheFromList) {
    const std::pair<std::u16string_view, std::optional<std::u16string_view>> cases[] = {
        {u"SELECT A, B FROM T WHERE A = 1", u"SELECT A, B FROM T"},
        {u"select a from t order by a", u"select a from t"},
        {u"SELECT A FROM T GROUP BY A", u"SELECT A FROM T"},
        {u"SELECT A FROM T FOR UPDATE", u"SELECT A FROM T"},
        {u"SELECT A FROM T", u"SELECT A FROM T"},
        {u"SELECT A FROM T  ", u"SELECT A FROM T"},
        {u"SELECT ORDER_NO FROM T ORDER BY 1", u"SELECT ORDER_NO FROM T"},
        // Words in comments and q-quoted literals end nothing.
        {u"SELECT A /* WHERE */, B FROM T WHERE A = 1", u"SELECT A /* WHERE */, B FROM T"},
        {u"SELECT q'[it's UNION]' A FROM T -- ORDER BY\n", u"SELECT q'[it's UNION]' A FROM T"},
        {u"SELECT A FROM T UNION SELECT B FROM U", std::nullopt},
        {u"SELECT A FROM (SELECT A FROM T)", std::nullopt},
        {u"SELECT A FROM T WHERE A IN (SELECT B FROM U)", std::nullopt},
        {u"UPDATE T SET A = 1", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& [text, key] : cases) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        const std::optional<std::u16string> made = selectListKey(text);
        ASSERT_EQ(made.has_value(), key.has_value());
        if (key) {
            EXPECT_TRUE(*made == *key);
        }
    }
}

/// A statement on a session that was never attached: the entry operations need no server.
class DetachedStatement : public ErrorTest {
protected:
    CharacterConverter converter;
    TTCErrorHandler handler{&converter};
    TTCServer session{&handler, 4, 0};
    TTCStmt statement{session, nullptr};

    std::int32_t latestMessage() const {
        const TTCError* latest = handler.getLatestError();
        return latest != nullptr ? latest->messageNumber : 0;
    }
};

TEST_F(DetachedStatement, RebindingDecidesWhatTheNextExecuteSends) {
    std::array<std::byte, 200> buffer{};
    TTCBind* slot = nullptr;
    ASSERT_EQ(
        statement.bindParameter(slot, 1, buffer.data(), 50, OracleType::Varchar2, nullptr, nullptr, nullptr, nullptr),
        TTCStatus::Ok);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(statement.bindCount, 1U);
    statement.execState = TTCExecState::Executed;
    statement.bindMetaSent = true;

    ASSERT_EQ(
        statement.bindParameter(slot, 1, buffer.data(), 40, OracleType::Varchar2, nullptr, nullptr, nullptr, nullptr),
        TTCStatus::Ok);
    EXPECT_TRUE(statement.bindMetaSent) << "a smaller buffer keeps the descriptions";
    ASSERT_EQ(
        statement.bindParameter(slot, 1, buffer.data(), 120, OracleType::Varchar2, nullptr, nullptr, nullptr, nullptr),
        TTCStatus::Ok);
    EXPECT_FALSE(statement.bindMetaSent) << "a larger buffer sends them again";
    EXPECT_EQ(statement.execState, TTCExecState::Executed);

    statement.bindMetaSent = true;
    ASSERT_EQ(statement.bindParameter(slot, 1, buffer.data(), 8, OracleType::BinaryDouble, nullptr, nullptr, nullptr,
                                      nullptr),
              TTCStatus::Ok);
    EXPECT_EQ(statement.execState, TTCExecState::MustParse) << "another type parses again";
    EXPECT_FALSE(statement.bindMetaSent);
    EXPECT_EQ(statement.bindCount, 1U);

    TTCBind* none = nullptr;
    EXPECT_EQ(statement.bindParameter(none, 0, buffer.data(), 8, OracleType::Date, nullptr, nullptr, nullptr, nullptr),
              TTCStatus::Error);
    EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(CursorMessage::BadColumnNumber));
    EXPECT_EQ(statement.bindParameter(none, 2, buffer.data(), 8, static_cast<OracleType>(7), nullptr, nullptr, nullptr,
                                      nullptr),
              TTCStatus::Error);
    EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(CursorMessage::UnknownOracleType));
    EXPECT_EQ(statement.bindCount, 1U);
}

TEST_F(DetachedStatement, DefinesComeInColumnOrder) {
    std::array<std::byte, 64> buffer{};
    std::array<TTCDefine*, 4> slots{};
    for (std::uint32_t column = 1; column <= 2; ++column) {
        ASSERT_EQ(statement.defineColumn(slots[column - 1], column, buffer.data(), 10, OracleType::Varchar2, 0, 1,
                                         nullptr, nullptr, nullptr, nullptr, {}),
                  TTCStatus::Ok);
    }
    EXPECT_EQ(statement.defineColumn(slots[3], 4, buffer.data(), 10, OracleType::Varchar2, 0, 1, nullptr, nullptr,
                                     nullptr, nullptr, {}),
              TTCStatus::Error);
    EXPECT_EQ(latestMessage(), static_cast<std::int32_t>(CursorMessage::BadColumnNumber));
    const std::array<std::byte, 33> longTypeId{};
    EXPECT_EQ(statement.defineColumn(slots[2], 3, buffer.data(), 10, OracleType::Object, 0, 1, nullptr, nullptr,
                                     nullptr, nullptr, longTypeId),
              TTCStatus::Error);
    EXPECT_EQ(handler.getLatestError()->status, statusValue(TTCStatus::ProtocolError));
    EXPECT_EQ(statement.defineCount, 2U);
    EXPECT_EQ(statement.defineColumn(slots[2], 3, buffer.data(), 10, OracleType::Clob, 0, 1, nullptr, nullptr, nullptr,
                                     nullptr, {}),
              TTCStatus::Error)
        << "a LOB column needs its handle";
    TTCLob lob(&statement);
    ASSERT_EQ(statement.defineColumn(slots[2], 3, buffer.data(), 10, OracleType::Blob, 0, 1, nullptr, nullptr, &lob,
                                     nullptr, {}),
              TTCStatus::Ok);
    EXPECT_EQ(lob.lobType, OracleType::Blob);
    EXPECT_EQ(statement.defineCount, 3U);
}

TEST_F(DetachedStatement, ReleasingWithoutASessionForgetsTheCursor) {
    std::array<std::byte, 16> buffer{};
    TTCDefine* slot = nullptr;
    ASSERT_EQ(statement.defineColumn(slot, 1, buffer.data(), 10, OracleType::Varchar2, 0, 1, nullptr, nullptr, nullptr,
                                     nullptr, {}),
              TTCStatus::Ok);
    statement.cursorId = 12;
    statement.execState = TTCExecState::Executed;
    statement.resultOpen = true;
    statement.defineMetaSent = true;
    EXPECT_EQ(statement.releaseCursor(), TTCStatus::Ok);
    EXPECT_EQ(statement.cursorId, 0);
    EXPECT_EQ(statement.execState, TTCExecState::MustParse);
    EXPECT_FALSE(statement.resultOpen);
    EXPECT_EQ(statement.defineCount, 0U);
    EXPECT_TRUE(statement.defines.empty());
    EXPECT_EQ(statement.columnCount, -1);
    EXPECT_TRUE(statement.defineMetaSent) << "the descriptions-sent marks stay";
    EXPECT_TRUE(session.deferredCloses.empty()) << "nothing goes to a session that is not attached";
}

} // namespace

} // namespace vantorel::test
