/*
 * Tests when a connection attribute takes effect and what is remembered about it. An attribute set
 * before there is a connection is buffered on the handle, and is then applied either when a
 * connection is attached or when it connects. Later changes go to the connection and, where
 * failover may need them, into its event log. The tests move through attach, connect and
 * destroyConnection to check that values are applied, kept, adjusted or refused at the right
 * point.
 */
#include "tests/framework/connection/scripted_connection.h"

#include <array>

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using ConnectionAttribute = ConnectionTest;

TEST_F(ConnectionAttribute, SetBeforeConnectingIsAppliedInItsPhase) {
    SQLUINTEGER value = 0;
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    EXPECT_EQ(set(SQL_ATTR_LOGIN_TIMEOUT, 3), SQL_SUCCESS);
    EXPECT_EQ(set(SQL_ATTR_LOGIN_TIMEOUT, 4), SQL_SUCCESS);
    // The value is only buffered so far, so there is nothing to report yet.
    EXPECT_EQ(SQLGetConnectAttrW(&handle, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr), SQL_NO_DATA);

    // Attaching already applies the login timeout, with the later 4 winning over 3, because the
    // logon needs it. Autocommit waits until there is a session.
    const ScriptedConnection& connection = attach();
    EXPECT_EQ(connection.options.timeouts.login, 4U);
    EXPECT_TRUE(connection.attributes.autocommit);

    connect();
    EXPECT_EQ(get(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
}

TEST_F(ConnectionAttribute, SetBetweenTwoConnectsSurvivesTheResetOfAnAttempt) {
    ScriptedConnection& connection = attach();
    EXPECT_EQ(set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    // Empties the log so that a replay cannot be what brings the value through the connect.
    connection.events.clear();

    connect();
    EXPECT_EQ(get(SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
}

TEST_F(ConnectionAttribute, BufferedOneThatFailsIsDroppedWithWarnings) {
    // An unknown attribute is accepted here because no driver is present to judge it. The connect
    // drops it with a warning, and only the access mode stays buffered.
    EXPECT_EQ(set(9999, 1), SQL_SUCCESS);
    EXPECT_EQ(set(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_SUCCESS);
    connect();

    EXPECT_THAT(errors.states(), ElementsAre("HYC00", "IM006"));
    EXPECT_TRUE(errors.isWarningOnly());
    EXPECT_EQ(handle.bufferedAttributes().size(), 1U);
    EXPECT_EQ(get(SQL_ATTR_ACCESS_MODE), SQL_MODE_READ_ONLY);
}

TEST_F(ConnectionAttribute, OneThatFailsBeforeTheLogonIsLeftForTheConnectToReport) {
    EXPECT_EQ(set(attributeWideEncoding, 2), SQL_SUCCESS);
    attach();
    // Attaching has already tried the attribute. Clearing the list shows that the connect reports
    // the failure itself.
    errors.clear();

    connect();
    EXPECT_THAT(errors.states(), ElementsAre("HYC00", "IM006"));
}

TEST_F(ConnectionAttribute, CallThatWaitedThroughAFailoverIsIssuedAgainOnTheReplacement) {
    ScriptedConnection& lost = connect();
    // The handle now has a newer connection. A call still aimed at the old one must ask to be
    // issued again and must not be recorded there.
    attach();
    EXPECT_EQ(lost.sqlSetConnectAttr(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, 0), sqlReissueCall);
    EXPECT_EQ(lost.events.size(), 0U);
}

TEST_F(ConnectionAttribute, DriversOwnTextIsCopiedWhereverItIsKept) {
    // The text is taken by value and is gone when the call returns, so a kept pointer would
    // dangle; only a copy gives the right name later.
    const auto setText = [this](std::u16string text, SQLINTEGER length) {
        return SQLSetConnectAttrW(&handle, attributeClientName, text.data(), length);
    };
    EXPECT_EQ(setText(u"buffered before the connect", SQL_NTS), SQL_SUCCESS);
    ScriptedConnection& first = connect();
    EXPECT_EQ(first.clientName, u"buffered before the connect");

    // The length counts bytes: 16 bytes are 8 UTF-16 units, which is just "recorded".
    EXPECT_EQ(setText(u"recorded in the event log", 16), SQL_SUCCESS);
    // Must come before the connection is destroyed, since the next one gets the name from what is
    // saved here.
    first.saveBufferedAttributes();
    handle.destroyConnection(first);
    EXPECT_EQ(connect().clientName, u"recorded");

    // -1 is neither SQL_NTS nor a valid byte count.
    EXPECT_EQ(setText(u"x", -1), SQL_ERROR);
    EXPECT_THAT(states(), ElementsAre("HY090"));
}

TEST_F(ConnectionAttribute, PoolControlIsNeverRepeated) {
    const auto closeAll = static_cast<SQLULEN>(PoolControl::CloseAllPools);
    EXPECT_EQ(set(attributePoolControl, closeAll), SQL_SUCCESS);
    const ScriptedConnection& connection = connect();
    EXPECT_EQ(set(attributePoolControl, closeAll), SQL_SUCCESS);

    // The command was given both before and after connecting. Neither the buffer nor the log may
    // hold it, or a later connect would close the pools again.
    EXPECT_TRUE(handle.bufferedAttributes().empty());
    EXPECT_EQ(connection.events.size(), 0U);

    // The nines show that the zeros are written by the call.
    std::array<std::int32_t, 6> figures{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(SQLGetConnectAttrW(&handle, attributePoolInfo, figures.data(), sizeof figures, nullptr), SQL_SUCCESS);
    EXPECT_THAT(figures, ElementsAre(1, 0, 0, 0, 0, 0));
}

TEST_F(ConnectionAttribute, LogKeepsEveryChangeOnlyForFailover) {
    ScriptedConnection& connection = connect();
    // The log is shared by both passes. In Connection mode two changes of one attribute leave a
    // single event; ExtendedConnection then adds one for each change, making 3.
    for (const auto& [mode, events] :
         {std::pair{FailoverMode::Connection, 1U}, {FailoverMode::ExtendedConnection, 3U}}) {
        connection.options.failover.mode = mode;
        EXPECT_EQ(set(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_SUCCESS);
        EXPECT_EQ(set(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_WRITE), SQL_SUCCESS);
        EXPECT_EQ(connection.events.size(), events);
    }
}

TEST_F(ConnectionAttribute, RefusalsNameTheirReason) {
    struct Case {
        SQLINTEGER attribute;
        SQLULEN value;
        std::string state;
    };
    // HY011 stands for attributes that can no longer be set, HY024 for a bad value, HY092 for one
    // that does not belong on a connection, and HYC00 for what the driver does not offer. Two
    // isolation levels at once are also refused with HYC00.
    const Case cases[] = {
        {SQL_ATTR_LOGIN_TIMEOUT, 5, "HY011"},
        {SQL_ATTR_PACKET_SIZE, 512, "HY011"},
        {attributePoolInfo, 0, "HY011"},
        {SQL_ROWSET_SIZE, 0, "HY024"},
        {SQL_ATTR_ROW_ARRAY_SIZE, 2, "HY092"},
        {SQL_ATTR_APP_ROW_DESC, 0, "HY092"},
        {SQL_ATTR_TXN_ISOLATION, SQL_TXN_REPEATABLE_READ, "HYC00"},
        {SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED | SQL_TXN_SERIALIZABLE, "HYC00"},
        {SQL_ATTR_CONNECTION_TIMEOUT, 5, "HYC00"},
        {SQL_ATTR_ENLIST_IN_XA, 1, "HYC00"},
        {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, "HYC00"},
        {attributeWideEncoding, 2, "HYC00"},
        {attributeAnsiApplication, 1, "HYC00"},
        {9999, 0, "HYC00"},
    };
    const ScriptedConnection& connection = connect();
    for (const Case& test : cases) {
        EXPECT_EQ(set(test.attribute, test.value), SQL_ERROR) << test.attribute;
        EXPECT_THAT(states(), ElementsAre(test.state)) << test.attribute;
    }
    // A refused attribute must not be logged, because a failover would then repeat the failure.
    EXPECT_EQ(connection.events.size(), 0U);
    EXPECT_TRUE(connection.attributes.ansiApplication);
}

TEST_F(ConnectionAttribute, CursorSettingsBecomeTheNearestThatTheDriverOffers) {
    struct Case {
        SQLINTEGER attribute;
        std::uint32_t offered;
        SQLULEN wanted;
        SQLULEN granted;
    };
    // A replacement goes down the scale and not up: a dynamic request becomes keyset-driven, but a
    // static one with only keyset cursors on offer becomes forward-only. ROWVER and VALUES can
    // stand in for a lock, but a lock does not stand in for ROWVER.
    const Case cases[] = {
        {SQL_ATTR_CURSOR_TYPE, SQL_SO_MIXED, SQL_CURSOR_DYNAMIC, SQL_CURSOR_DYNAMIC},
        {SQL_ATTR_CURSOR_TYPE, SQL_SO_KEYSET_DRIVEN | SQL_SO_STATIC, SQL_CURSOR_DYNAMIC, SQL_CURSOR_KEYSET_DRIVEN},
        {SQL_ATTR_CURSOR_TYPE, SQL_SO_STATIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC},
        {SQL_ATTR_CURSOR_TYPE, SQL_SO_KEYSET_DRIVEN, SQL_CURSOR_STATIC, SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CONCURRENCY, SQL_SCCO_OPT_ROWVER | SQL_SCCO_OPT_VALUES, SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER},
        {SQL_ATTR_CONCURRENCY, SQL_SCCO_OPT_ROWVER, SQL_CONCUR_VALUES, SQL_CONCUR_ROWVER},
        {SQL_ATTR_CONCURRENCY, SQL_SCCO_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_READ_ONLY},
    };
    ScriptedConnection& connection = connect();
    for (const Case& test : cases) {
        connection.answer(
            {integerInfo(SQL_SCROLL_OPTIONS, test.offered), integerInfo(SQL_SCROLL_CONCURRENCY, test.offered)});
        EXPECT_EQ(set(test.attribute, test.wanted), test.wanted == test.granted ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
        const BaseStmtOptions& defaults = connection.statementDefaults;
        EXPECT_EQ(test.attribute == SQL_ATTR_CURSOR_TYPE ? defaults.cursorType : defaults.concurrency, test.granted);
    }
}

TEST_F(ConnectionAttribute, StatementDefaultIsCappedAndReachesOnlyTheApplicationsStatements) {
    ScriptedConnection& connection = connect();
    connection.driver.maxima.maxRows = 100;
    allocateStatement(connection);
    const ScriptedStatement internal(connection);

    EXPECT_EQ(set(SQL_ATTR_MAX_ROWS, 500), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(states(), ElementsAre("01S02"));
    EXPECT_EQ(connection.statementDefaults.maxRows, 100U);
    // Two statements exist, but only one call arrives, and it carries the capped 100 instead of
    // 500. The driver's internal statement keeps its own setting.
    EXPECT_THAT(connection.calls, ElementsAre("1=100"));

    // With query timeouts disabled the request still succeeds without a warning, but 0 is stored.
    connection.options.timeouts.queryDisabled = true;
    EXPECT_EQ(set(SQL_ATTR_QUERY_TIMEOUT, 9), SQL_SUCCESS);
    EXPECT_EQ(connection.statementDefaults.queryTimeout, 0U);
}

TEST_F(ConnectionAttribute, WideEncodingStartsAsUtf16AndCanBeChanged) {
    ScriptedConnection& connection = connect();
    // Without this the encoding attributes are refused with HYC00.
    connection.driver.supportsEncodingAttributes = true;
    EXPECT_EQ(get(attributeWideEncoding), 1U);

    EXPECT_EQ(set(attributeWideEncoding, 2), SQL_SUCCESS);
    EXPECT_EQ(connection.conversion.wideCodePage, 106);
    EXPECT_EQ(connection.encodings.wideUnitSize, 1U);
    // An unknown value is accepted and not kept: 7 reads back as 0, and 5 for the SQL text
    // encoding reads back as 1.
    EXPECT_EQ(set(attributeWideEncoding, 7), SQL_SUCCESS);
    EXPECT_EQ(get(attributeWideEncoding), 0U);
    EXPECT_EQ(set(attributeSqlTextEncoding, 5), SQL_SUCCESS);
    EXPECT_EQ(get(attributeSqlTextEncoding), 1U);
}

TEST_F(ConnectionAttribute, SecretOutlivesANewConnectString) {
    std::u16string secret = u"s3cret";
    EXPECT_EQ(SQLSetConnectAttrW(&handle, attributeSecret, secret.data(), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(handle.storeConnectString(u"DSN=a"), Status::Ok);

    ZoMemoryBuffer clear;
    EXPECT_EQ(handle.storedAttributeSecret().reveal(clear), Status::Ok);
    EXPECT_EQ(clear.text(), secret);
    // The secret is stored apart from the ordinary buffered attributes, which therefore stay
    // empty.
    EXPECT_TRUE(handle.bufferedAttributes().empty());
}

} // namespace
} // namespace vantorel::test
