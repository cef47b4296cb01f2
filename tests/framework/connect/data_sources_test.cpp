/*
 * Checks where a connect finds its options and what reaches the server from them: the connection
 * string, user, system and file data sources, and the driver's section. The tests write such files
 * into the sandbox, connect, and compare server events, info values or diagnostic records.
 * Malformed input has to fail before a server is contacted.
 */
#include "support/crypto/scrambler.h"
#include "tests/framework/connect/application.h"
#include "tests/harness/hex.h"

namespace vantorel::test {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class Connecting : public ConnectingApplication {};

TEST_F(Connecting, StringBeatsDataSourceWhichBeatsDriverSection) {
    sandbox.writeDrivers("[Layered]\n" + driverLine() + "HostName=ofDriver\n");
    // The section of "listed" gives only the library file; its link to Layered is the entry under
    // [ODBC Data Sources]. The short name HOST is not looked up in a data source, hence ofDriver
    // for shortForm.
    sandbox.writeUserDataSources("[ODBC Data Sources]\nlisted=Layered\n[listed]\n" + driverLine() +
                                 "[named]\nDriver=Layered\nHostName=ofSource\n"
                                 "[shortForm]\nDriver=Layered\nHOST=unseen\n"
                                 "[Default]\nDriver=Layered\nHostName=ofDefault\n");
    const std::pair<const char*, const char*> cases[] = {
        {"DSN=named;HOST=ofString", "ofString"},
        {"DSN=named;hostname='it''s'", "it's"},
        {"DSN=named", "ofSource"},
        {"DSN=listed", "ofDriver"},
        {"DSN=shortForm", "ofDriver"},
        {"Driver={Layered}", "ofDriver"},
    };
    for (const auto& [text, host] : cases) {
        ASSERT_SQL(handle, handle.connect(text)) << text;
        EXPECT_EQ(handle.textInfo(SQL_SERVER_NAME), host) << text;
        disconnect();
    }
    // A name without a section of its own falls back to [Default].
    ASSERT_SQL(handle, connectTo("unknown", "u", "p"));
    EXPECT_EQ(handle.textInfo(SQL_SERVER_NAME), "ofDefault");
}

// The user's [Default] must not hide the system data source: systemHost shows which section was
// read, and the timeout of 7 that its driver section was found as well.
TEST_F(Connecting, SystemDataSourceAndItsDriverSectionAreFoundThroughTheInstaller) {
    const ScopedVariable noOwnSearch("ODBCINST", std::nullopt);
    sandbox.writeDrivers("[SystemWide]\n" + driverLine() + "QueryTimeout=7\n");
    sandbox.writeSystemDataSources("[ofSystem]\nDriver=SystemWide\nHostName=systemHost\n");
    sandbox.writeUserDataSources("[Default]\nHostName=ofDefault\n");
    ASSERT_SQL(handle, connectTo("ofSystem", "u", "p"));
    EXPECT_THAT(serverEvents(), ElementsAre("systemHost connect u/p"));
    EXPECT_EQ(handle.textInfo(SQL_DATA_SOURCE_NAME), "ofSystem");
    EXPECT_EQ(Statement(handle).get(SQL_ATTR_QUERY_TIMEOUT), 7U);
}

TEST_F(Connecting, FileDataSourceGivesItsOptions) {
    const std::string file = sandbox.directory().file("sales.dsn");
    writeFile(file, "[ODBC]\n" + driverLine() + "HostName=ofFile\nUID=u\n");
    // The driver manager expands a file data source only in the 8-bit function.
    std::string text = "FILEDSN=" + file + ";PWD=p";
    ASSERT_SQL(handle, SQLDriverConnect(handle, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT));
    EXPECT_THAT(serverEvents(), ElementsAre("ofFile connect u/p"));
}

TEST_F(Connecting, EachUnknownKeywordWarns) {
    // Description is a known keyword and stays silent; the other two give one record each.
    EXPECT_EQ(connectWith("Colour=red;Description=known;Size=9"), SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(handle.states(), ElementsAre("01S00", "01S00"));
    EXPECT_THAT(handle.messages(), AllOf(HasSubstr("keyword Colour is not valid"), HasSubstr("keyword Size is")));
}

TEST_F(Connecting, MalformedStringOrValueFailsBeforeAnyServerIsTried) {
    // 65536 is one above the limit of FileHandles, and MXPS=2 lies below MNPS=3. HOST and HostName
    // name the same option, so a string that gives both is refused.
    const std::pair<const char*, const char*> cases[] = {
        {"HOST=a;PORT", "yntax"},
        {"HOST=a;HostName=b", "HostName"},
        {"WA=", "The value '' of WA is not a whole number."},
        {"FileHandles=65536", "The value of FileHandles is not valid: 65536 is above the greatest value 65535."},
        {"XO=1", "keyword XO"},
        {"EM=1", "supported values are 0."},
        {"EM=40", "supported values are 0."},
        {"BLFD=ab", "BulkLoadFieldDelimiter must"},
        {"BLRD=\\x", "BulkLoadRecordDelimiter must"},
        {"MXPS=2;MNPS=3", "MaxPoolSize must"},
        {"Pooling=1;MXPS=0", "MaxPoolSize must"},
        {"TranslationSharedLibrary=/no/such.so", "IM009"},
    };
    for (const auto& [options, complaint] : cases) {
        ASSERT_EQ(connectWith(options), SQL_ERROR) << options;
        EXPECT_THAT(handle.messages(), HasSubstr(complaint)) << options;
    }
    EXPECT_THAT(serverEvents(), IsEmpty());
    // The same handle still connects after twelve failures, so a refused string leaves nothing
    // behind that blocks it.
    ASSERT_SQL(handle, connectWith(""));
}

TEST_F(Connecting, ScrambledPasswordIsReadFromADataSourceButNotFromAString) {
    std::u16string secret = u"tiger";
    // Scrambles the text in place. Its UTF-16 units are then written out as hex digits, and the
    // leading \xFF marks the value as scrambled in the data source.
    encrypt(std::span(secret), ScrambleType::Keyed);
    const std::string digits = hexFromBytes(std::as_bytes(std::span(secret)));
    sandbox.writeUserDataSources("[scrambled]\n" + driverLine() + "LogonID=scott\nPassword=\xFF" + digits + "\n");
    ASSERT_SQL(handle, handle.connect("DSN=scrambled"));
    EXPECT_THAT(serverEvents(), ElementsAre("local connect scott/tiger"));
    EXPECT_EQ(handle.completed(), "DSN=scrambled;UID=scott;PWD=tiger");
    disconnect();
    // In a string the same mark and digits are an ordinary password and go to the server
    // unchanged.
    ASSERT_SQL(handle, handle.connect("DSN=scrambled;PWD=\u00FF" + digits));
    EXPECT_THAT(serverEvents(), ElementsAre("local connect scott/\xFF" + digits));
}

TEST_F(Connecting, ReturnedStringConnectsAgainWithAnAwkwardPassword) {
    // The user name keeps its leading blank, and ;HOST=b stays part of the password. Had the
    // returned string lost the braces, the second connect would take HOST=b for an option.
    ASSERT_SQL(handle, connectWith("LogonID={ u};Password={a;HOST=b}}c}"));
    const std::string completed = handle.completed();
    disconnect();
    ASSERT_SQL(handle, handle.connect(completed));
    EXPECT_THAT(serverEvents(), ElementsAre("local connect  u/a;HOST=b}c"));
}

// Put into a connection string unescaped, this password would close its own braces and bring a
// list of its own. Both servers must receive it whole, and the spare must still go to b.
TEST_F(Connecting, PasswordOfSqlConnectCannotRedirectTheSpareConnection) {
    sandbox.writeUserDataSources("[spared]\n" + driverLine() +
                                 "HostName=a\nAlternateServers=(Host=b)\nFailoverMode=1\nFailoverPreconnect=1\n");
    ASSERT_SQL(handle, connectTo("spared", "u", "p};ASRV=(Host=evil)"));
    EXPECT_THAT(serverEvents(), ElementsAre("a connect u/p};ASRV=(Host=evil)", "b connect u/p};ASRV=(Host=evil)"));
    // Called directly because disconnect() would discard the events checked next.
    ASSERT_SQL(handle, SQLDisconnect(handle));
    EXPECT_THAT(serverEvents(), ElementsAre("a disconnect", "b disconnect"));
}

TEST_F(Connecting, NativeSqlIsCutToItsBuffer) {
    std::u16string text(8, u'\0');
    SQLINTEGER length = 0;
    // A length of 6 leaves room for five characters and the terminator: enough for "(a)|" but not
    // for "(b)" as well. The reported length is that of the uncut text, so it exceeds what was
    // written.
    EXPECT_EQ(SQLNativeSqlW(connection(), sqlText(u"{fn CONCAT(a,b)}"), SQL_NTS, sqlText(text), 6, &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_THAT(connection().states(), ElementsAre("01004"));
    EXPECT_THAT(utf8(text.c_str()), AllOf(HasSubstr("(a)|"), Not(HasSubstr("(b)"))));
    EXPECT_GE(length, 8);
}

} // namespace
} // namespace vantorel::test
