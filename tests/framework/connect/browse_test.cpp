/*
 * Plays a browse connect step by step: browse() sends one reply and keeps the driver's text in
 * answer, SQL_NEED_DATA asks for the next level, and success returns the complete connection
 * string. The host is asked for first, then the credentials.
 */
#include "tests/framework/connect/application.h"

namespace vantorel::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class Browsing : public ConnectingApplication {
protected:
    // The driver manager browses only with a driver that is installed.
    Browsing() { sandbox.writeDrivers("[Browsed]\n" + driverLine()); }

    SQLRETURN browse(std::string_view text) {
        std::u16string output(1000, u'\0');
        // Starts at zero, so a call that reports no length leaves answer empty instead of showing
        // the previous text.
        SQLSMALLINT length = 0;
        const SQLRETURN result = SQLBrowseConnectW(handle, sqlText(utf16(text)), SQL_NTS, sqlText(output),
                                                   static_cast<SQLSMALLINT>(output.size()), &length);
        answer = utf8(output.substr(0, length));
        return result;
    }

    std::string answer;
};

TEST_F(Browsing, AsksLevelByLevelAndKeepsEarlierAnswersAndAttributes) {
    ASSERT_SQL(handle, handle.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    ASSERT_EQ(browse("Driver=Browsed;QueryTimeout=9"), SQL_NEED_DATA);
    EXPECT_EQ(answer, "HOST:HostName=?;");
    EXPECT_THAT(serverEvents(), IsEmpty());
    ASSERT_EQ(browse("HostName=h"), SQL_NEED_DATA);
    EXPECT_EQ(answer, "UID:LogonID=?;PWD:Password=?;");
    // Drops what the step with HostName=h caused; the "h disconnect" checked at the end belongs to
    // a connection opened by then.
    serverEvents();
    // Inside braces a semicolon is plain text and }} stands for one }, so the server sees a;b}c.
    ASSERT_EQ(browse("Password={a;b}}c}"), SQL_NEED_DATA);
    EXPECT_EQ(answer, "UID:LogonID=?;");
    ASSERT_SQL(handle, browse("LogonID=u"));
    EXPECT_EQ(answer, "Driver=Browsed;QueryTimeout=9;HOST=h;UID=u;PWD={a;b}}c};");

    Statement statement(handle);
    EXPECT_EQ(statement.get(SQL_ATTR_QUERY_TIMEOUT), 9U);
    ASSERT_SQL(statement, statement.set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN));
    Statement(handle).run("LOG");
    EXPECT_THAT(serverEvents(), ElementsAre("h disconnect", "h connect u/a;b}c", "h begin"));
}

TEST_F(Browsing, DataSourceAnswersWhatItCan) {
    sandbox.writeUserDataSources("[browsed]\n" + driverLine() + "HostName=h\nLogonID=u\n");
    ASSERT_EQ(browse("DSN=browsed"), SQL_NEED_DATA);
    EXPECT_EQ(answer, "PWD:Password=?;");
    ASSERT_SQL(handle, browse("PWD=p"));
    EXPECT_EQ(answer, "HOST=h;DSN=browsed;UID=u;PWD=p;");
}

// A different host in mid-dialogue voids the whole reply: UID and PWD are asked for again and no
// server is contacted. After the wrong password the host is forgotten too, so browsing starts
// again at the first level.
TEST_F(Browsing, ChangedAnswerRepeatsTheRequestAndAFailureEndsTheDialogue) {
    ASSERT_EQ(browse("Driver=Browsed;HOST=h"), SQL_NEED_DATA);
    serverEvents();
    EXPECT_EQ(browse("HostName=other;UID=u;PWD=p"), SQL_NEED_DATA);
    EXPECT_EQ(answer, "UID:LogonID=?;PWD:Password=?;");
    EXPECT_THAT(serverEvents(), IsEmpty());
    EXPECT_EQ(browse("HostName=h;UID=u;PWD=wrong"), SQL_ERROR);
    EXPECT_THAT(handle.states(), ElementsAre("28000"));
    EXPECT_EQ(browse("Driver=Browsed"), SQL_NEED_DATA);
    EXPECT_EQ(answer, "HOST:HostName=?;");
}

} // namespace
} // namespace vantorel::test
