// The element sizes and code pages of character binds, on a logged-on session whose settings each case sets: UTF-8
// sessions that count characters, the CHAR and VARCHAR bounds, and the wide types with and without national text.

#include "framework/connection/environment.h"
#include "framework/connection/stub_connection.h"
#include "oracle/connection/connection.h"
#include "oracle/statement/parameter_types.h"
#include "oracle/statement/statement.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/oracle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;

// Code pages and character set ids are two separate numberings. These two are code pages, for the
// session, the database and the application; the 16-bit constants below are character set ids.
constexpr std::int32_t utf8 = 106;
constexpr std::int32_t latin1 = 4;
constexpr std::int16_t al32utf8 = 873;
/// A multi-byte database character set other than UTF-8's.
constexpr std::int16_t otherMultiByte = 850;
constexpr std::int16_t al16utf16 = 2000;
constexpr std::int16_t utf8National = 871;
constexpr std::int32_t countsBytes = TTCServer::lengthsCountBytes;
constexpr std::int32_t countsCharacters = TTCServer::lengthsCountCharacters;

// Logs a real connection object on to a server that runs inside the test. The tests then overwrite
// the settings of the live session directly and ask chooseBindType for the form of one parameter,
// so no case needs a server set up in its own way.
class BindSizes : public ErrorTest {
protected:
    void SetUp() override {
        connection.ora.host.text = u"127.0.0.1";
        // The port is asked of the running server and widened digit by digit, which is enough
        // because digits are ASCII.
        const std::string port = std::to_string(server.port());
        connection.ora.port.text = std::u16string(port.begin(), port.end());
        connection.ora.serviceName.text = u"ORCL";
        connection.ora.localTimeZoneOffset.clear();
        ASSERT_EQ(connection.setUserName(u"scott"), Status::Ok);
        ASSERT_EQ(connection.setPassword(u"tiger"), Status::Ok);
        ASSERT_EQ(connection.connectSession(), Status::Ok) << errors.describe();
        // The tests write through this pointer without a check of their own, so a missing session
        // has to stop them here.
        ASSERT_NE(connection.server(), nullptr);
    }

    // GoogleTest runs this also after a SetUp that failed, when there may be no session to end, so
    // the outcome is ignored.
    void TearDown() override { ignoreOutcome(connection.disconnectSession()); }

    // Members are destroyed in reverse order. The server comes first so that it outlives the
    // connection, and the environment precedes the handle that is built on it.
    OracleServer server;
    DummyEnv environment;
    BaseStubConnection handle{environment};
    // The cast is not checked at run time: it relies on the environment creating an Or8Connection.
    // The reference stays valid because the handle it is attached to lives as long as the fixture.
    Or8Connection& connection = static_cast<Or8Connection&>(handle.attachConnection(environment.createConnection()));
};

/// The session and connection settings that a character bind reads.
struct Session {
    // The defaults describe a UTF-8 session that counts bytes, on a UTF-8 database. A case
    // therefore names only the settings in which it differs, and `{}` is the plain session.
    std::int32_t level = countsBytes;
    std::int32_t codePage = utf8;
    std::int16_t databaseCharset = al32utf8;
    std::int32_t databaseCodePage = utf8;
    std::int16_t nationalCharset = al16utf16;
    bool sizeAsCharacters = false;
    bool nationalText = false;
    bool ignoreCharLength = false;
    // Not a setting by itself: the loop turns it into wireProtocolOptimizations, 31 for true and
    // 15 for false.
    bool secondCallForm = false;
};

// One parameter with the settings it is bound under and the form expected for it. The name is
// printed when a check fails.
struct Case {
    const char* name;
    Session session;
    SQLSMALLINT sqlType;
    // The size as the application gives it. Whether it counts bytes or characters depends on the
    // session, which is what the cases vary.
    SQLLEN columnSize;
    OracleType type;
    // Room for one value in bytes, with the extra that its type needs: one byte for a CHAR as
    // CharZ and two for a VARCHAR. Ten bytes give 11 and 12.
    std::uint32_t elementSize;
    // Stays 0 except for national text, which expects 2.
    std::uint8_t charsetForm = 0;
};

// Differs from the default session only in counting characters. As its database is UTF-8 too, the
// lower CHAR and VARCHAR bounds do not apply to it.
constexpr Session level2{.level = countsCharacters};
/// A session that counts characters in UTF-8 for a database whose character set is another multi-byte one.
constexpr Session clamped{.level = countsCharacters, .databaseCharset = otherMultiByte};

// In UTF-8 a character takes three bytes: CHAR of 10 gives 10 * 3 + 1 = 31 and VARCHAR of 10 gives
// 32. The wide CHAR multiplies its terminator as well, (10 + 1) * 3 = 33, or 22 for national text
// in UTF-16. A VARCHAR of size 0 gets room for one character, 3 + 2 = 5, and one of 1500 would
// need 4500 bytes but is held to 4000 + 2.
TEST_F(BindSizes, CharacterBindsTakeTheRoomThatTheSessionsCharactersNeed) {
    // Here the connection's own option asks for characters while the session still counts bytes.
    // The wide CHAR then has no upper bound: 2000 gives 2001 * 3 = 6003, where a session that
    // counts characters stops at 4000.
    constexpr Session wideAsCharacters{.sizeAsCharacters = true};
    // National text is measured in the national character set, not the session's. In UTF-16 a
    // WVARCHAR of 3000 takes 3000 * 2 + 2 = 6002 bytes and is not cut to 4000.
    constexpr Session nationalAsCharacters{.sizeAsCharacters = true, .nationalText = true};
    // In the clamped session a CHAR stops at 1999 bytes: 666 characters need 666 * 3 + 1 = 1999
    // and just fit, while 667 would need 2002 and are cut. A column size of 2000 is itself beyond
    // the bound and keeps its 6001. A VARCHAR is cut to 2000 + 2 up to size 2000; at 2001 the
    // general limit of 4000 + 2 applies.
    const Case cases[] = {
        {"CHAR counting bytes", {}, SQL_CHAR, 10, OracleType::CharZ, 11},
        {"CHAR counting characters in UTF-8", level2, SQL_CHAR, 10, OracleType::CharZ, 31},
        {"CHAR with ColumnSizeAsCharacter", {.sizeAsCharacters = true}, SQL_CHAR, 10, OracleType::CharZ, 31},
        {"CHAR counting characters, another code page",
         {.level = countsCharacters, .codePage = latin1},
         SQL_CHAR,
         10,
         OracleType::CharZ,
         11},
        {"VARCHAR counting characters", level2, SQL_VARCHAR, 10, OracleType::Varchar, 32},
        {"VARCHAR of size 0", level2, SQL_VARCHAR, 0, OracleType::Varchar, 5},
        {"VARCHAR within 4000 bytes", level2, SQL_VARCHAR, 1500, OracleType::Varchar, 4002},
        {"CHAR beyond 4000 with IgnoreCharLength",
         {.level = countsCharacters, .ignoreCharLength = true},
         SQL_CHAR,
         5000,
         OracleType::CharZ,
         4000},
        {"VARCHAR beyond 4000 with IgnoreCharLength",
         {.level = countsCharacters, .ignoreCharLength = true},
         SQL_VARCHAR,
         5000,
         OracleType::Varchar,
         4002},
        // The CHAR and VARCHAR bounds, and each of the conditions that keeps a size from them.
        {"CHAR clamped", clamped, SQL_CHAR, 1000, OracleType::CharZ, 1999},
        {"CHAR just within the bound", clamped, SQL_CHAR, 666, OracleType::CharZ, 1999},
        {"CHAR just beyond it", clamped, SQL_CHAR, 667, OracleType::CharZ, 1999},
        {"CHAR whose size is beyond the bound", clamped, SQL_CHAR, 2000, OracleType::CharZ, 6001},
        {"CHAR of a UTF-8 database", level2, SQL_CHAR, 1000, OracleType::CharZ, 3001},
        {"CHAR of a database below the range",
         {.level = countsCharacters, .databaseCharset = 798},
         SQL_CHAR,
         1000,
         OracleType::CharZ,
         3001},
        {"CHAR with ColumnSizeAsCharacter, not clamped",
         {.level = countsCharacters, .databaseCharset = otherMultiByte, .sizeAsCharacters = true},
         SQL_CHAR,
         1000,
         OracleType::CharZ,
         3001},
        {"CHAR in the second call form",
         {.level = countsCharacters, .databaseCharset = otherMultiByte, .secondCallForm = true},
         SQL_CHAR,
         1000,
         OracleType::CharZ,
         3001},
        {"CHAR counting bytes, not clamped",
         {.databaseCharset = otherMultiByte},
         SQL_CHAR,
         1000,
         OracleType::CharZ,
         1001},
        {"VARCHAR clamped", clamped, SQL_VARCHAR, 1000, OracleType::Varchar, 2002},
        {"VARCHAR of the bound's size", clamped, SQL_VARCHAR, 2000, OracleType::Varchar, 2002},
        {"VARCHAR beyond the bound", clamped, SQL_VARCHAR, 2001, OracleType::Varchar, 4002},
        {"VARCHAR of a UTF-8 database", level2, SQL_VARCHAR, 1000, OracleType::Varchar, 3002},
        // The wide types.
        {"WCHAR counting bytes", {}, SQL_WCHAR, 10, OracleType::CharZ, 11},
        {"WCHAR counting characters", level2, SQL_WCHAR, 10, OracleType::CharZ, 33},
        {"WCHAR counting characters, bounded", level2, SQL_WCHAR, 2000, OracleType::CharZ, 4000},
        {"WCHAR counting characters, another code page",
         {.level = countsCharacters, .codePage = latin1},
         SQL_WCHAR,
         10,
         OracleType::CharZ,
         11},
        {"WCHAR as characters of a UTF-8 database", wideAsCharacters, SQL_WCHAR, 10, OracleType::CharZ, 33},
        {"WCHAR as characters, unbounded", wideAsCharacters, SQL_WCHAR, 2000, OracleType::CharZ, 6003},
        {"WCHAR as characters of another database",
         {.databaseCharset = 31, .databaseCodePage = latin1, .sizeAsCharacters = true},
         SQL_WCHAR,
         10,
         OracleType::CharZ,
         11},
        {"national WCHAR in UTF-16", nationalAsCharacters, SQL_WCHAR, 10, OracleType::CharZ, 22, 2},
        {"national WCHAR in UTF-8",
         {.nationalCharset = utf8National, .sizeAsCharacters = true, .nationalText = true},
         SQL_WCHAR,
         10,
         OracleType::CharZ,
         33,
         2},
        {"national WCHAR in UTF-8, bounded",
         {.nationalCharset = utf8National, .sizeAsCharacters = true, .nationalText = true},
         SQL_WCHAR,
         2000,
         OracleType::CharZ,
         4000,
         2},
        {"national WCHAR without ColumnSizeAsCharacter",
         {.nationalText = true},
         SQL_WCHAR,
         10,
         OracleType::CharZ,
         11,
         2},
        {"WCHAR beyond 4000 with IgnoreCharLength",
         {.ignoreCharLength = true},
         SQL_WCHAR,
         5000,
         OracleType::CharZ,
         4000},
        {"WVARCHAR counting bytes", {}, SQL_WVARCHAR, 10, OracleType::Varchar, 12},
        {"WVARCHAR counting characters", level2, SQL_WVARCHAR, 10, OracleType::Varchar, 32},
        {"WVARCHAR of size 0", level2, SQL_WVARCHAR, 0, OracleType::Varchar, 5},
        {"WVARCHAR as characters", wideAsCharacters, SQL_WVARCHAR, 10, OracleType::Varchar, 32},
        {"WVARCHAR as characters, bounded", wideAsCharacters, SQL_WVARCHAR, 2000, OracleType::Varchar, 4002},
        {"national WVARCHAR in UTF-16", nationalAsCharacters, SQL_WVARCHAR, 10, OracleType::Varchar, 22, 2},
        {"national WVARCHAR in UTF-16, unbounded", nationalAsCharacters, SQL_WVARCHAR, 3000, OracleType::Varchar, 6002,
         2},
    };
    TTCServer& session = *connection.server();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // All settings of Session are written for each case, also those left at their defaults,
        // because the connection is shared and would otherwise carry values over from the case
        // before.
        session.characterLengthSemantics = test.session.level;
        session.sessionCodePage = test.session.codePage;
        connection.connData.serverCharsetId = test.session.databaseCharset;
        connection.connData.serverCodePage = test.session.databaseCodePage;
        connection.connData.nationalCharsetId = test.session.nationalCharset;
        connection.conversion.columnSizeAsCharacter = test.session.sizeAsCharacters;
        connection.ora.enableNcharSupport = test.session.nationalText;
        connection.ora.ignoreCharLength = test.session.ignoreCharLength;
        connection.ora.wireProtocolOptimizations = test.session.secondCallForm ? 31 : 15;
        // A new statement for each case, made after the settings are in place, so that nothing
        // chosen for an earlier parameter can remain.
        Or8Statement statement{connection};
        ASSERT_EQ(statement.postCreate(), Status::Ok);
        // The record's number and the number passed to chooseBindType below both name parameter 1
        // and have to agree.
        Or8IPDRecord parameter(statement.ipd(), 1);
        parameter.setType(test.sqlType);
        parameter.length = test.columnSize;
        OracleBindForm form;
        ASSERT_EQ(chooseBindType(statement, parameter, {.sqlType = test.sqlType, .number = 1}, form), Status::Ok)
            << errors.describe();
        EXPECT_EQ(form.type, test.type);
        EXPECT_EQ(form.elementSize, test.elementSize);
        // The form also decides which code page the next check expects: 2 stands for the national
        // one.
        EXPECT_EQ(form.charsetForm, test.charsetForm);
        // National text goes in the national character set's code page, every other in the session's.
        EXPECT_EQ(form.valueCodePage,
                  test.charsetForm == 2 ? connection.connData.nationalCodePage : test.session.codePage);
    }
}

// The application's code page is used only when the override is -1 and the session counts bytes.
// With -1 and a session that counts characters the text goes in the session's code page, as it
// does with the other overrides tried.
TEST_F(BindSizes, UnderTheOverrideMinusOneTextGoesAsTheApplicationWroteIt) {
    struct OverrideCase {
        std::int32_t codePageOverride;
        std::int32_t level;
        // The code page expected for the value, not a setting.
        std::int32_t codePage;
    };
    const OverrideCase cases[] = {
        {-999, countsBytes, utf8},
        {-1, countsBytes, latin1},
        {-1, countsCharacters, utf8},
        {106, countsBytes, utf8},
    };
    // Session and application get different code pages, so that the result shows which of the two
    // was taken.
    connection.server()->sessionCodePage = utf8;
    connection.conversion.applicationCodePage = latin1;
    for (const OverrideCase& test : cases) {
        // Each override is tried with narrow and wide types, as the choice must not depend on the
        // type.
        for (const SQLSMALLINT type : {SQL_CHAR, SQL_VARCHAR, SQL_WVARCHAR}) {
            SCOPED_TRACE(std::to_string(test.codePageOverride) + " " + std::to_string(test.level) + " " +
                         std::to_string(type));
            connection.ora.codePageOverride = test.codePageOverride;
            connection.server()->characterLengthSemantics = test.level;
            Or8Statement statement{connection};
            ASSERT_EQ(statement.postCreate(), Status::Ok);
            Or8IPDRecord parameter(statement.ipd(), 1);
            parameter.setType(type);
            // A small size, well within the bounds, so that only the code page is in question
            // here.
            parameter.length = 10;
            OracleBindForm form;
            ASSERT_EQ(chooseBindType(statement, parameter, {.sqlType = type, .number = 1}, form), Status::Ok)
                << errors.describe();
            EXPECT_EQ(form.valueCodePage, test.codePage);
        }
    }
}

// The counterpart of the IgnoreCharLength cases above, where 5000 characters are cut to 4000
// bytes. Without that option the bind is refused.
TEST_F(BindSizes, ACharacterSizeBeyondEveryBindFailsWithoutIgnoreCharLength) {
    connection.server()->characterLengthSemantics = countsCharacters;
    for (const SQLSMALLINT type : {SQL_CHAR, SQL_VARCHAR, SQL_WCHAR, SQL_WVARCHAR}) {
        SCOPED_TRACE(type);
        Or8Statement statement{connection};
        ASSERT_EQ(statement.postCreate(), Status::Ok);
        Or8IPDRecord parameter(statement.ipd(), 1);
        parameter.setType(type);
        // One more than 4000, the smallest size that is beyond the limit.
        parameter.length = 4001;
        OracleBindForm form;
        // A mere expectation, so that a type which is wrongly accepted does not keep the remaining
        // types from being tried.
        EXPECT_EQ(chooseBindType(statement, parameter, {.sqlType = type, .number = 1}, form), Status::Failed);
        // HY104 is ODBC's state for an invalid precision or scale. Exactly one error is expected
        // for each type.
        EXPECT_THAT(errors.states(), ElementsAre("HY104"));
        // Without this the error of one type would still be listed for the next, and the check for
        // a single state would fail.
        errors.clear();
    }
}

} // namespace
} // namespace vantorel::test
