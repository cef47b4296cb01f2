// SQLDriverConnect's prompting through the driver manager: what the connect dialog is shown, what it gives back, and
// when it is shown at all. A stand-in dialog library plays the user, against the scripted DRDA server.

#include "tests/drda/driver/stand_in_dialog.h"
#include "tests/harness/derby_server.h"
#include "tests/harness/odbc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

/// Any non-null handle stands for the application's window; the stand-in opens none.
int applicationWindow = 0;

class DriverPromptTest : public ::testing::Test {
protected:
    DriverPromptTest() {
        // Loaded by its full path before the driver asks for it by its bare name, which the loaded library's name
        // answers. It stays for the process, as the driver keeps it.
        void* const library = ::dlopen(STAND_IN_DIALOG, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            throw std::runtime_error(::dlerror());
        }
        auto* const use = reinterpret_cast<UseDialogScript*>(::dlsym(library, useDialogScriptEntry));
        if (use == nullptr) {
            throw std::runtime_error("the stand-in dialog has no script entry");
        }
        use(&dialog);
    }

    std::string connectionString(std::string_view extra, bool withPassword = true) const {
        std::string text = "Driver=" + libraryFile("drdawire") + ";IpAddress=" + server.host() +
                           ";TcpPort=" + std::to_string(server.port()) + ";LogonID=" + ScriptedDrdaServer::user +
                           ";ValidatePackage=0;";
        if (withPassword) {
            text += std::string("Password=") + ScriptedDrdaServer::password + ";";
        }
        return text + std::string(extra);
    }

    std::string withoutPort(std::string text) const {
        const std::string port = "TcpPort=" + std::to_string(server.port()) + ";";
        return text.erase(text.find(port), port.size());
    }

    SQLRETURN driverConnect(const std::string& text, SQLUSMALLINT completion) {
        std::u16string out(1024, u'\0');
        SQLSMALLINT length = 0;
        const std::u16string in = utf16(text);
        const SQLRETURN result = SQLDriverConnectW(connection, reinterpret_cast<SQLHWND>(&applicationWindow),
                                                   sqlText(in), SQL_NTS, reinterpret_cast<SQLWCHAR*>(out.data()),
                                                   static_cast<SQLSMALLINT>(out.size()), &length, completion);
        completed = utf8(out.substr(
            0, std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), out.size())));
        return result;
    }

    bool logsOn() const {
        const auto requests = server.takeRequests();
        return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.command == "ACCRDB"; });
    }

    OdbcSandbox sandbox;
    DialogScript dialog;
    mutable ScriptedDrdaServer server;
    Environment environment;
    Connection connection{environment};
    std::string completed;
};

TEST_F(DriverPromptTest, PromptShowsTheStoredValuesAndConnectsWithWhatIsTyped) {
    dialog.type(DialogField::Password, ScriptedDrdaServer::password);
    ASSERT_EQ(driverConnect(connectionString("Password=wrong;Database=TESTDB;", false), SQL_DRIVER_PROMPT), SQL_SUCCESS)
        << connection.messages();
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_TRUE(dialog.hadWindow);
    EXPECT_EQ(dialog.shownIn(DialogField::Host), server.host());
    EXPECT_EQ(dialog.shownIn(DialogField::Port), std::to_string(server.port()));
    EXPECT_EQ(dialog.shownIn(DialogField::Database), "TESTDB");
    EXPECT_EQ(dialog.shownIn(DialogField::Location), "");
    EXPECT_EQ(dialog.shownIn(DialogField::Collection), "");
    EXPECT_EQ(dialog.shownIn(DialogField::UserName), ScriptedDrdaServer::user);
    EXPECT_EQ(dialog.shownIn(DialogField::Password), "wrong");
    EXPECT_EQ(dialog.shownIn(DialogField::Authentication), "0");
    EXPECT_THAT(completed, HasSubstr("IpAddress=" + server.host()));
    EXPECT_THAT(completed, HasSubstr("TcpPort=" + std::to_string(server.port())));
    EXPECT_THAT(completed, HasSubstr("Database=TESTDB"));
    EXPECT_THAT(completed, Not(HasSubstr("wrong")));
    EXPECT_TRUE(logsOn());
}

// COMPLETE asks only where something is missing; what the user leaves empty keeps the stored value.
TEST_F(DriverPromptTest, CompleteAsksOnlyForWhatIsMissing) {
    struct Case {
        const char* name;
        std::string text;
        SQLUSMALLINT completion;
        bool asks;
    };
    const std::string withDatabase = "Database=TESTDB;";
    const Case cases[] = {
        {"all given", connectionString(withDatabase), SQL_DRIVER_COMPLETE, false},
        {"all given, required", connectionString(withDatabase), SQL_DRIVER_COMPLETE_REQUIRED, false},
        {"no password", connectionString(withDatabase, false), SQL_DRIVER_COMPLETE, true},
        {"no database", connectionString(""), SQL_DRIVER_COMPLETE, true},
        {"no port", withoutPort(connectionString(withDatabase)), SQL_DRIVER_COMPLETE_REQUIRED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog = {};
        dialog.type(DialogField::Password, ScriptedDrdaServer::password);
        dialog.type(DialogField::Database, ScriptedDrdaServer::database);
        dialog.type(DialogField::Port, std::to_string(server.port()));
        ASSERT_TRUE(SQL_SUCCEEDED(driverConnect(c.text, c.completion))) << connection.messages();
        EXPECT_EQ(dialog.shown, c.asks ? 1 : 0);
        EXPECT_THAT(completed, HasSubstr("Database=TESTDB"));
        EXPECT_TRUE(logsOn());
        ASSERT_EQ(SQLDisconnect(connection), SQL_SUCCESS) << connection.messages();
    }
}

// A location typed over a database name names the database from then on, with the collection typed beside it; the
// untouched fields keep what the connection string gave.
TEST_F(DriverPromptTest, ALocationTypedInTheDialogNamesTheDatabase) {
    dialog.type(DialogField::Location, ScriptedDrdaServer::database);
    dialog.type(DialogField::Database, "");
    dialog.type(DialogField::Collection, "TYPED");
    ASSERT_TRUE(SQL_SUCCEEDED(driverConnect(connectionString("Database=OTHERDB;"), SQL_DRIVER_PROMPT)))
        << connection.messages();
    EXPECT_EQ(dialog.shownIn(DialogField::Database), "OTHERDB");
    EXPECT_THAT(completed, HasSubstr("Location=TESTDB"));
    const auto requests = server.takeRequests();
    const auto accrdb =
        std::find_if(requests.begin(), requests.end(), [](const auto& request) { return request.command == "ACCRDB"; });
    ASSERT_NE(accrdb, requests.end());
    EXPECT_EQ(accrdb->fields.at("rdbnam"), "TESTDB");
}

// A Location-named connection shows its location and collection; the code shown for the logon follows
// AuthenticationMethod. A cancelled dialog ends the connect with SQL_NO_DATA, nothing sent and nothing posted.
TEST_F(DriverPromptTest, ACancelledDialogConnectsNothing) {
    struct Case {
        const char* options;
        const char* code;
    };
    const Case cases[] = {
        {"", "0"},
        {"AuthenticationMethod=1;", "1"},
        {"AuthenticationMethod=2;", "2"},
        {"AuthenticationMethod=3;", "3"},
        {"AuthenticationMethod=4;", "4"},
        {"AuthenticationMethod=7;", "7"},
        {"AuthenticationMethod=8;", "8"},
        {"EncryptionMethod=2;", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        dialog = {};
        dialog.accept = false;
        const std::string text = connectionString(std::string("Location=TESTDB;Collection=COLL;") + c.options);
        EXPECT_EQ(driverConnect(text, SQL_DRIVER_PROMPT), SQL_NO_DATA);
        EXPECT_EQ(dialog.shown, 1);
        EXPECT_EQ(dialog.shownIn(DialogField::Location), "TESTDB");
        EXPECT_EQ(dialog.shownIn(DialogField::Collection), "COLL");
        EXPECT_EQ(dialog.shownIn(DialogField::Database), "");
        EXPECT_EQ(dialog.shownIn(DialogField::Authentication), c.code);
        EXPECT_THAT(connection.diagnostics(), IsEmpty()) << connection.messages();
    }
    EXPECT_THAT(server.takeRequests(), IsEmpty());
    // The handle is left unconnected, for the application to try again.
    dialog = {};
    EXPECT_TRUE(SQL_SUCCEEDED(driverConnect(connectionString("Database=TESTDB;"), SQL_DRIVER_PROMPT)))
        << connection.messages();
    EXPECT_TRUE(logsOn());
}

// A user who clears the database name leaves the connection without one, which the connect then refuses.
TEST_F(DriverPromptTest, ADatabaseNameClearedInTheDialogIsRefused) {
    dialog.type(DialogField::Database, "");
    EXPECT_EQ(driverConnect(connectionString("Database=TESTDB;"), SQL_DRIVER_PROMPT), SQL_ERROR);
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_THAT(connection.messages(), HasSubstr("names no database"));
    EXPECT_THAT(server.takeRequests(), IsEmpty());
}

TEST_F(DriverPromptTest, WithoutPromptTheDialogIsNeverShown) {
    EXPECT_EQ(driverConnect(connectionString("Database=TESTDB;", false), SQL_DRIVER_NOPROMPT), SQL_ERROR);
    EXPECT_THAT(connection.messages(), HasSubstr("needs a user name, a password"));
    EXPECT_EQ(driverConnect(connectionString(""), SQL_DRIVER_NOPROMPT), SQL_ERROR);
    EXPECT_THAT(connection.messages(), HasSubstr("names no database"));
    EXPECT_EQ(dialog.shown, 0);
    EXPECT_THAT(server.takeRequests(), IsEmpty());
}

} // namespace
} // namespace vantorel::test
