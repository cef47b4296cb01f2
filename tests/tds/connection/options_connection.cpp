/*
 * Implements a connection that needs no server, and the fixture calls that drive it through the
 * ODBC functions. Options and prompts go to the shared SQL Server code, which fills sswp;
 * connectSession then merely records who would have logged in. The fixture connects, reconnects
 * and collects the diagnostics for the tests to compare.
 */
#include "tests/tds/connection/options_connection.h"

#include "framework/statement/statement.h"
#include "tests/tds/harness/test_driver_traits.h"

namespace vantorel {

const DriverTraits& driverTraits() {
    static constexpr DriverTraits traits = test::testDriverTraits<test::OptionsConnection>({"alltexts", "01.00.0000"});
    return traits;
}

namespace test {
namespace {

constexpr InfoEntry infoEntries[] = {
    integerInfo(SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_READ_COMMITTED),
};

} // namespace

OptionsConnection::OptionsConnection(BaseEnv& environment) : BaseConnection(environment) {
    driver.connectOptions = sswpConnectOptions();
    driver.infoTable = {infoEntries, &baseInfoTable};
    driver.encryptionMethods = 0b11000011;
    driver.supportsLoginTimeout = true;
    driver.supportsQueryTimeout = true;
}

Status OptionsConnection::connectSession() {
    // Counted before the host is looked at, so an attempt on "down" counts too, though it leaves
    // no logon.
    ++connects;
    if (sswp.host == u"down") {
        return fail(Error::UnableToConnect);
    }
    ZoMemoryBuffer user;
    ZoMemoryBuffer password;
    RETURN_IF_FAILED(getUserName(user));
    RETURN_IF_FAILED(getPassword(password));
    logons.push_back(std::u16string(user.text()) + u"/" + std::u16string(password.text()));
    return Status::Ok;
}

Status OptionsConnection::readConnectOptionsW(ZoValueParserW* parser) {
    return readSswpOptions(*this, parser, sswp);
}

Status OptionsConnection::completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& /*parser*/) {
    // The dialog is read at the time of the prompt, so a test can set it after the connection is
    // built.
    return completeSswpConnectInfo(*this, sswp, prompt, dialog);
}

SQLRETURN OptionsTest::connect(std::u16string_view text, SQLUSMALLINT completion) {
    std::u16string completed(1000, u'\0');
    SQLSMALLINT length = 0;
    // The length is passed in characters, so the text needs no terminator.
    return SQLDriverConnectW(&handle, nullptr, asSqlWide(text.data()), static_cast<SQLSMALLINT>(text.size()),
                             asSqlWide(completed.data()), static_cast<SQLSMALLINT>(completed.size()), &length,
                             completion);
}

void OptionsTest::reconnect(std::u16string_view text) {
    EXPECT_EQ(SQLDisconnect(&handle), SQL_SUCCESS);
    // Without a user name a connect that may not prompt fails, so one is put in front. A warning
    // is accepted because many tests give values that the driver replaces.
    const SQLRETURN result = connect(u"UID=u;" + std::u16string(text));
    EXPECT_TRUE(result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) << messages();
}

std::vector<Diagnostic> OptionsTest::diagnostics() {
    std::vector<Diagnostic> all;
    for (SQLSMALLINT number = 1;; ++number) {
        std::u16string state(6, u'\0');
        std::u16string text(1024, u'\0');
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // Records count from 1, and the first number without a record ends the loop.
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_DBC, &handle, number, asSqlWide(state.data()), &native,
                                          asSqlWide(text.data()), static_cast<SQLSMALLINT>(text.size()), &length))) {
            return all;
        }
        text.resize(static_cast<std::size_t>(length));
        // Drops the terminator of the state and narrows unit by unit, which keeps ASCII text only.
        all.push_back({std::string(state.begin(), state.begin() + 5), native, std::string(text.begin(), text.end())});
    }
}

std::string OptionsTest::messages() {
    std::string all;
    for (const Diagnostic& diagnostic : diagnostics()) {
        all.append(diagnostic.state).append(" ").append(diagnostic.message).append("\n");
    }
    return all;
}

} // namespace test
} // namespace vantorel
