/*
 * Tests what a connection holds after connecting, failing, disconnecting and connecting again.
 * Most tests script the driver's answers or options on the ProbeConnection, call an exported
 * connect function through the fixture, and then look at both the return code and the state left
 * on the connection. Scripted answers have to be in place before the connect, since the session's
 * capabilities are worked out during it.
 */
#include "tests/framework/connect/probe_connection.h"

namespace vantorel::test {
namespace {

using testing::HasSubstr;

class Session : public ProbeTest {
protected:
    // Refers to the live session state, so each read after a reconnect sees the capabilities of
    // the newest session.
    const CursorCapabilities& cursors = connection.session.cursors;
};

TEST_F(Session, EachCursorTypeGetsItsOwnFeatures) {
    connection.answer({integerInfo(SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_POS_UPDATE | SQL_CA1_BOOKMARK),
                       integerInfo(SQL_KEYSET_CURSOR_ATTRIBUTES2, SQL_CA2_CRC_EXACT)});
    reconnect(u"");
    EXPECT_EQ(cursors.keysetDriven.bits, 0x3E0241U);
    EXPECT_EQ(cursors.staticCursor.bits, 0U);
    EXPECT_EQ(cursors.dynamic.bits, 0U);
    EXPECT_EQ(cursors.forwardOnly.bits, 0x700000U);

    connection.driver.emulatesStaticCursors = true;
    // Drops the keyset answers of the first round, so the keyset bits must fall back to zero
    // instead of lingering from the earlier session.
    connection.answer({});
    reconnect(u"");
    EXPECT_EQ(cursors.keysetDriven.bits, 0U);
    EXPECT_EQ(cursors.staticCursor.bits, 0xFF0000U);

    // Emulation is still on here; a read-only data source alone narrows the static cursor's bits
    // from 0xFF0000 to 0x400000.
    connection.answer({textInfo(SQL_DATA_SOURCE_READ_ONLY, u"Y")});
    reconnect(u"");
    EXPECT_EQ(cursors.staticCursor.bits, 0x400000U);
}

TEST_F(Session, CursorTypeSetBeforeConnectingIsNegotiatedAgainstTheServersCursors) {
    connection.driver.emulatesStaticCursors = true;
    // No session exists yet, so the wish can only be checked against the server's cursors during
    // the connect that follows.
    ASSERT_EQ(SQLSetConnectAttrW(&handle, SQL_ATTR_CURSOR_TYPE, integerAsAttribute(SQL_CURSOR_STATIC), 0), SQL_SUCCESS);
    reconnect(u"");
    EXPECT_EQ(connection.statementDefaults.cursorType, SQLULEN{SQL_CURSOR_STATIC});
}

TEST_F(Session, FailureBehindTheLogonLeavesNoSessionAndNoPassword) {
    // The answer is neither Y nor N, and it is judged only after the logon has gone through.
    connection.answer({textInfo(SQL_NEED_LONG_DATA_LEN, u"maybe")});
    EXPECT_EQ(connect(u"UID=u;PWD=p"), SQL_ERROR);
    EXPECT_THAT(messages(), HasSubstr("SQL_NEED_LONG_DATA_LEN returned maybe"));
    // connectSession sets hasSession for this host, so finding it false means that the session was
    // ended again after the failure.
    EXPECT_FALSE(connection.hasSession);
    EXPECT_TRUE(connection.credentials.password.empty());
}

// A driver's own barrier leaves the condition on the list with no record beside it; the application still learns why.
TEST_F(Session, MemoryRunningOutInTheSessionReachesTheApplication) {
    for (const SQLUSMALLINT completion : {SQL_DRIVER_NOPROMPT, SQL_DRIVER_COMPLETE}) {
        EXPECT_EQ(connect(u"HostName=exhausted", completion), SQL_ERROR);
        // Record number 0 addresses the diagnostic header. The count read there has to agree with
        // the one record that diagnosticsOf then finds.
        SQLINTEGER count = 0;
        EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, &handle, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(count, 1);
        const std::vector<Diagnostic> records = diagnosticsOf(SQL_HANDLE_DBC, &handle);
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records.front().state, "HY001");
        EXPECT_FALSE(connection.session.connected);
    }
}

TEST_F(Session, CancelledPromptConnectsNothing) {
    // The probe's completeConnectInfoW returns Ok without connecting, which the application sees
    // as SQL_NO_DATA. The password from the string must not stay behind either.
    EXPECT_EQ(connect(u"PWD=p", SQL_DRIVER_PROMPT), SQL_NO_DATA);
    EXPECT_EQ(connection.connects, 0);
    EXPECT_TRUE(connection.credentials.password.empty());
}

TEST_F(Session, AttributesInTheLogSurviveTheMoveToAnotherServer) {
    // Both values are put straight into the event log, so only a replay of the log can bring them
    // into the options and attributes.
    connection.recordEvent(EventKind::ConnectionAttribute, SQL_ATTR_LOGIN_TIMEOUT, AttributeValue::ofInteger(3));
    connection.recordEvent(EventKind::ConnectionAttribute, SQL_ATTR_AUTOCOMMIT, AttributeValue::ofInteger(0));
    // The first host is refused and the alternate one accepts, hence success with information
    // instead of plain success.
    ASSERT_EQ(connect(u"HostName=down;ASRV=(HostName=up)"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(connection.options.timeouts.login, 3U);
    EXPECT_FALSE(connection.attributes.autocommit);
}

TEST_F(Session, KeptSessionServesOnlyTheSameLogon) {
    sandbox.writeUserDataSources("[kept]\nDriver=x\nWorkArounds=4096\n");
    reconnect(u"DSN=kept;PWD=p");
    reconnect(u"DSN=kept;PWD=p");
    // The second logon has the same string and takes over the kept session, so the count stays at
    // 1. The changed password then forces a new session and makes it 2.
    EXPECT_EQ(connection.connects, 1);
    EXPECT_EQ(completed, u"DSN=kept;PWD=p");
    reconnect(u"DSN=kept;PWD=q");
    EXPECT_EQ(connection.connects, 2);

    // Logging on through SQLConnectW as u needs a third session, repeating it reuses that one, and
    // user v needs a fourth.
    for (const auto& [user, connects] : {std::pair{u"u", 3}, {u"u", 3}, {u"v", 4}}) {
        ASSERT_EQ(SQLDisconnect(&handle), SQL_SUCCESS);
        ASSERT_EQ(SQLConnectW(&handle, asSqlWide(u"kept"), SQL_NTS, asSqlWide(user), 1, nullptr, 0), SQL_SUCCESS);
        EXPECT_EQ(connection.connects, connects);
    }
}

TEST_F(Session, OpenTransactionRefusesTheDisconnectUnlessTheServerIsGone) {
    reconnect(u"");
    connection.session.transactionOpen = true;
    EXPECT_EQ(SQLDisconnect(&handle), SQL_ERROR);
    EXPECT_TRUE(handle.errors().contains(Error::InvalidTransactionState));
    // The refused disconnect left the session in place, so a second connect on the same handle
    // must fail as well.
    EXPECT_EQ(connect(u""), SQL_ERROR);
    EXPECT_TRUE(connection.hasSession);
    // Once the connection counts as dead there is no transaction left to protect, and the
    // disconnect inside reconnect succeeds.
    connection.markDead();
    reconnect(u"");
    EXPECT_FALSE(connection.session.transactionOpen);
}

TEST_F(Session, CompletedStringFollowsItsWorkaroundsAndTheOutputRules) {
    sandbox.writeUserDataSources("[it's]\nDriver=x\n");
    reconnect(u"DSN=it's;LogonID=u");
    EXPECT_EQ(completed, u"DSN=it's;LogonID=u");
    ASSERT_EQ(SQLDisconnect(&handle), SQL_SUCCESS);
    // DB is a keyword at the front but part of the password at the end. Only the first is
    // rewritten as DATABASE=d and moved behind the DSN, while PWD=DB=1 stays whole.
    EXPECT_EQ(connect(u"Driver=x;DB=d;WA=2048;WA2=32;PWD=DB=1"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(completed, u"Driver=x;WA=2048;WA2=32;PWD=DB=1;DSN=DEFAULT;DATABASE=d");

    ASSERT_EQ(SQLDisconnect(&handle), SQL_SUCCESS);
    // The filler marks show whether anything is written beyond the four units that the call is
    // told about.
    char16_t output[] = u"######";
    SQLSMALLINT length = 0;
    const auto connectCut = [&](SQLSMALLINT inputLength) {
        return SQLDriverConnectW(&handle, nullptr, asSqlWide(u"Driver=x"), inputLength, asSqlWide(output), 4, &length,
                                 SQL_DRIVER_NOPROMPT);
    };
    // A negative length other than SQL_NTS is refused before any session exists, so the next call
    // can connect without a disconnect.
    EXPECT_EQ(connectCut(-7), SQL_ERROR);
    EXPECT_TRUE(handle.errors().contains(Error::InvalidStringLength));
    EXPECT_EQ(connectCut(SQL_NTS), SQL_SUCCESS_WITH_INFO);
    // Four units hold "Dri" and the terminator, and the two marks behind them are untouched. The
    // length still reports all 8 characters of "Driver=x".
    EXPECT_EQ(std::u16string_view(output, 6), std::u16string_view(u"Dri\0##", 6));
    EXPECT_EQ(length, 8);
}

TEST_F(Session, BrowseShowsChoicesAndNeverCompletesWithoutConnecting) {
    // Static storage keeps the table alive for the connection, which belongs to the fixture and
    // outlives the test body.
    static constexpr ConnectOptionInfo table[] = {
        {.longKeyword = u"Mode",
         .kind = ConnectOptionKind::List,
         .choices = u"a,b",
         .browseLevel = 1,
         .optional = true},
        {.longKeyword = u"ExtendedOptions", .shortKeyword = u"XO", .browseLevel = 1, .optional = true},
        {.longKeyword = u"EncryptionMethod", .shortKeyword = u"EM"}};
    connection.driver.connectOptions = table;
    char16_t output[100];
    const auto browse = [&](const char16_t* text) {
        return SQLBrowseConnectW(&handle, asSqlWide(text), SQL_NTS, asSqlWide(output), std::size(output), nullptr);
    };
    // The first round lists only Mode, with a star because it is optional. Being optional, it can
    // be left out of the next round, which then connects.
    EXPECT_EQ(browse(nullptr), SQL_NEED_DATA);
    EXPECT_EQ(std::u16string(output), u"*Mode={a,b};");
    EXPECT_EQ(browse(u"EncryptionMethod=1"), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(output), u"EM=1;DSN=Default;");
    EXPECT_EQ(connection.connects, 1);
    EXPECT_EQ(connection.options.security.encryptionMethod, EncryptionMethod::Tls);
}

TEST_F(Session, FunctionsAreAnsweredInAllThreeForms) {
    reconnect(u"WA=1024");
    std::vector<SQLUSMALLINT> list(100);
    // Starts with every bit set, so a function that reads as absent was really cleared by the
    // call.
    std::vector<SQLUSMALLINT> bitmap(SQL_API_ODBC3_ALL_FUNCTIONS_SIZE, 0xFFFF);
    SQLUSMALLINT single = SQL_TRUE;
    ASSERT_EQ(SQLGetFunctions(&handle, SQL_API_ALL_FUNCTIONS, list.data()), SQL_SUCCESS);
    ASSERT_EQ(SQLGetFunctions(&handle, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap.data()), SQL_SUCCESS);
    ASSERT_EQ(SQLGetFunctions(&handle, SQL_API_SQLEXTENDEDFETCH, &single), SQL_SUCCESS);
    // SQLSetDescField has an identifier beyond the 100 entries of the list, so only the bitmap can
    // report it.
    EXPECT_TRUE(list[SQL_API_SQLFETCH] && SQL_FUNC_EXISTS(bitmap.data(), SQL_API_SQLSETDESCFIELD));
    EXPECT_FALSE(single || list[SQL_API_SQLEXTENDEDFETCH] || SQL_FUNC_EXISTS(bitmap.data(), SQL_API_SQLEXTENDEDFETCH));
    reconnect(u"WA=67108864");
    ASSERT_EQ(SQLGetFunctions(&handle, SQL_API_SQLSETDESCFIELD, &list[0]), SQL_SUCCESS);
    EXPECT_EQ(list[0], SQL_FALSE);
}

} // namespace
} // namespace vantorel::test
