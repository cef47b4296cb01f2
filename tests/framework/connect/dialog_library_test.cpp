// Each driver through the driver manager, in a program without the connect dialog's library: a connect that must ask
// the user for what is missing fails, and its record names the library and why it could not be loaded. Nothing is
// sent to a server, since the asking comes first.

#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {
namespace {

using ::testing::HasSubstr;

struct DriverCase {
    const char* driver;
    /// Everything but the password, on a port where nothing listens.
    const char* options;
    /// What the connect says without a window: Oracle's driver does not look for the dialog then.
    const char* withoutWindow;
};

constexpr DriverCase drivers[] = {
    {"drdawire", "IpAddress=127.0.0.1;TcpPort=1;Database=TESTDB;LogonID=tester;ValidatePackage=0;", "libVHmbackw.so"},
    {"orawire", "HostName=127.0.0.1;PortNumber=1;SID=ORCL;LogonID=scott;", "no window"},
    {"tdswire", "HostName=127.0.0.1;PortNumber=1;LogonID=sa;", "libVHmbackw.so"},
};

SQLRETURN driverConnect(const Connection& connection, const std::string& text, SQLUSMALLINT completion,
                        bool withWindow = true) {
    static int window = 0;
    std::u16string completed(1024, u'\0');
    SQLSMALLINT length = 0;
    const std::u16string in = utf16(text);
    return SQLDriverConnectW(connection, withWindow ? reinterpret_cast<SQLHWND>(&window) : nullptr, sqlText(in),
                             SQL_NTS, reinterpret_cast<SQLWCHAR*>(completed.data()),
                             static_cast<SQLSMALLINT>(completed.size()), &length, completion);
}

TEST(ConnectDialogLibrary, AConnectThatMustAskNamesTheMissingLibrary) {
    OdbcSandbox sandbox;
    Environment environment;
    for (const DriverCase& c : drivers) {
        const std::string text = "Driver=" + libraryFile(c.driver) + ";" + c.options;
        // Asked again, the connect says it again: the library is tried once for the process.
        for (const SQLUSMALLINT completion : {SQL_DRIVER_COMPLETE, SQL_DRIVER_PROMPT, SQL_DRIVER_COMPLETE}) {
            SCOPED_TRACE(std::string(c.driver) + ", completion " + std::to_string(completion));
            Connection connection(environment);
            EXPECT_EQ(driverConnect(connection, text, completion), SQL_ERROR);
            const std::string messages = connection.messages();
            EXPECT_THAT(messages, HasSubstr("connect dialog"));
            EXPECT_THAT(messages, HasSubstr("libVHmbackw.so"));
            // The loader's own words for the reason.
            EXPECT_THAT(messages, HasSubstr("cannot open shared object file"));
        }
        // Without a window to show it in (the driver manager refuses a prompt without one, but not a completion), the
        // dialog is not shown, and the connect says why as well.
        SCOPED_TRACE(std::string(c.driver) + ", without a window");
        Connection connection(environment);
        EXPECT_EQ(driverConnect(connection, text, SQL_DRIVER_COMPLETE, false), SQL_ERROR);
        EXPECT_THAT(connection.messages(), HasSubstr("connect dialog"));
        EXPECT_THAT(connection.messages(), HasSubstr(c.withoutWindow));
    }
}

} // namespace
} // namespace vantorel::test
