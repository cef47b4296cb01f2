#include "tests/framework/connection/scripted_connection.h"

#include <array>

namespace vantorel::test {
namespace {

using testing::ElementsAre;

class Info : public ConnectionTest {
protected:
    /// A number reads as its digits with its width in bytes: "3/2".
    std::string info(SQLUSMALLINT type, bool isText = true) {
        std::array<char16_t, 64> buffer{};
        SQLSMALLINT length = 0;
        if (SQLGetInfoW(&handle, type, buffer.data(), sizeof buffer, &length) != SQL_SUCCESS) {
            return states().at(0);
        }
        if (isText) {
            return {buffer.data(), buffer.data() + length / sizeof(char16_t)};
        }
        return std::to_string(buffer[0] | buffer[1] << 16) + "/" + std::to_string(length);
    }

    std::string number(SQLUSMALLINT type) { return info(type, false); }
};

TEST_F(Info, BeforeConnectingTheFrameworksTableAnswers) {
    EXPECT_EQ(info(SQL_DRIVER_ODBC_VER), "03.52");
    EXPECT_EQ(number(SQL_MAX_CURSOR_NAME_LEN), "18/2");
    EXPECT_EQ(info(4321), "");
}

TEST_F(Info, DriversTableComesBeforeTheFrameworks) {
    ScriptedConnection& connection = connect();
    connection.session.databaseName = u"pubs";
    connection.answer({textInfo(SQL_KEYWORDS, u"TOP"), driverInfo(SQL_DBMS_VER), driverInfo(SQL_DATABASE_NAME),
                       resourceInfo(SQL_TABLE_TERM, standardTextOf(Error::Timeout)),
                       smallIntInfo(SQL_MAX_SCHEMA_NAME_LEN, 30)});

    EXPECT_EQ(info(SQL_XOPEN_CLI_YEAR), "1995");
    EXPECT_EQ(number(SQL_GETDATA_EXTENSIONS), "11/4");
    EXPECT_EQ(info(1011), "TOP");
    EXPECT_EQ(info(SQL_DBMS_VER), "from the server");
    EXPECT_EQ(info(SQL_DATABASE_NAME), "pubs");
    EXPECT_EQ(info(SQL_TABLE_TERM), "The time-out expired.");
    EXPECT_EQ(number(SQL_MAX_USER_NAME_LEN), "30/2");
    EXPECT_EQ(info(SQL_DRIVER_NAME), "alltexts.so");
    EXPECT_EQ(info(4321), "HYC00");
}

TEST_F(Info, WhatTheServerLacksIsDeniedInEveryAnswer) {
    ScriptedConnection& connection = connect();
    connection.answer({smallIntInfo(SQL_MAX_CATALOG_NAME_LEN, 30), textInfo(SQL_OUTER_JOINS, u"N")});
    EXPECT_EQ(info(SQL_PROCEDURES), "N");
    EXPECT_EQ(number(SQL_SCHEMA_USAGE), "0/4");
    EXPECT_EQ(number(SQL_QUOTED_IDENTIFIER_CASE), "0/2");
    EXPECT_EQ(number(SQL_OJ_CAPABILITIES), "0/4");
    EXPECT_EQ(info(SQL_CATALOG_NAME) + info(SQL_CATALOG_NAME_SEPARATOR), "Y.");

    connection.options.workarounds.first = 2;
    EXPECT_EQ(info(SQL_CATALOG_NAME) + info(SQL_CATALOG_NAME_SEPARATOR), "N");
    EXPECT_EQ(number(SQL_CATALOG_LOCATION), "0/2");
}

TEST_F(Info, WorkaroundsChangeWhatTheApplicationIsToldButNotWhatTheFrameworkKnows) {
    ScriptedConnection& connection = connect();
    connection.answer({smallIntInfo(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_DELETE), textInfo(SQL_MULT_RESULT_SETS, u"Y")});
    connection.options.workarounds = {0x101, 0x401};

    EXPECT_EQ(number(SQL_CURSOR_COMMIT_BEHAVIOR), "1/2");
    EXPECT_EQ(number(SQL_MAX_DRIVER_CONNECTIONS), "0/2");
    EXPECT_EQ(info(SQL_MULT_RESULT_SETS) + info(SQL_IDENTIFIER_QUOTE_CHAR), "N`");

    std::uint32_t known = 9;
    EXPECT_EQ(connection.getInfoNumber(SQL_CURSOR_COMMIT_BEHAVIOR, known), Status::Ok);
    EXPECT_EQ(known, 0U);
    EXPECT_EQ(connection.getInfoNumber(SQL_MAX_DRIVER_CONNECTIONS, known), Status::Ok);
    EXPECT_EQ(known, 1U);
}

TEST_F(Info, EmulatedCursorFeaturesAreReportedAsTheDrivers) {
    ScriptedConnection& connection = connect();
    connection.driver.emulatesStaticCursors = true;
    connection.session.cursors.staticCursor.bits = 0xFF0000;

    EXPECT_EQ(number(SQL_SCROLL_OPTIONS), "17/4");
    EXPECT_EQ(number(SQL_FETCH_DIRECTION), "191/4");
    EXPECT_EQ(number(SQL_POS_OPERATIONS), "31/4");
    EXPECT_EQ(number(SQL_LOCK_TYPES), "1/4");
    EXPECT_EQ(number(SQL_BOOKMARK_PERSISTENCE), "80/4");
    EXPECT_EQ(number(SQL_STATIC_CURSOR_ATTRIBUTES1), std::to_string(0x1FE4F) + "/4");
    EXPECT_EQ(number(SQL_STATIC_CURSOR_ATTRIBUTES2), std::to_string(0x9009) + "/4");
    EXPECT_EQ(number(SQL_KEYSET_CURSOR_ATTRIBUTES1), "0/4");
}

TEST_F(Info, UserNameIsTheStoredOneUnlessTheDriverKnowsBetter) {
    ScriptedConnection& connection = connect();
    ASSERT_EQ(connection.credentials.letters.draw(), Status::Ok);
    ASSERT_EQ(connection.setUserName(u"scott"), Status::Ok);
    EXPECT_EQ(info(SQL_USER_NAME), "scott");
    connection.answer({driverInfo(SQL_USER_NAME)});
    EXPECT_EQ(info(SQL_USER_NAME), "from the server");
}

TEST_F(Info, TextIsCutToTheBufferInEitherWidth) {
    ScriptedConnection& connection = connect();
    std::vector<char16_t> wide(3);
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfoW(&handle, SQL_XOPEN_CLI_YEAR, wide.data(), 6, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(wide, ElementsAre(u'1', u'9', 0));
    EXPECT_EQ(length, 8);

    connection.driver.narrowDriverInfoTexts = true;
    std::vector<char> narrow(4);
    EXPECT_EQ(SQLGetInfoW(&handle, 1023, narrow.data(), 4, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(states(), ElementsAre("01004"));
    EXPECT_STREQ(narrow.data(), "FOR");
    EXPECT_EQ(SQLGetInfoW(&handle, 1023, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 13);
}

} // namespace
} // namespace vantorel::test
