#pragma once

#include "framework/statement/statement.h"
#include "tds/connection/login_prompt.h"
#include "tds/connection/options.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/odbc.h"

#include <string>
#include <vector>

namespace vantorel::test {

/// A connection without a server that reads the SQL Server options and prompts as the driver does. The host "down"
/// cannot be reached.
class OptionsConnection : public BaseConnection {
public:
    explicit OptionsConnection(BaseEnv& environment);

    std::unique_ptr<BaseStatement> createStatement() override { return nullptr; }
    Status connectSession() override;
    Status disconnectSession() override { return Status::Ok; }
    Status readConnectOptionsW(ZoValueParserW* parser) override;
    Status completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& parser) override;
    std::span<const std::u16string_view> getHostKeyword() const override { return sswpHostKeywords(); }
    std::span<const std::u16string_view> getHostKeywordShort() const override { return sswpHostKeywordsShort(); }
    std::span<const std::u16string_view> getDefaultHost() const override { return sswpDefaultHost(); }

    SswpOptions sswp;
    /// The dialog that a prompt shows.
    ConnectDialog* dialog = nullptr;
    int connects = 0;
    /// The user name and the password of each connect, in the clear.
    std::vector<std::u16string> logons;
};

/// Calls the exported functions without a driver manager in front of them.
class OptionsTest : public ErrorTest {
protected:
    SQLRETURN connect(std::u16string_view text, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT);
    /// Ends any earlier session first, and expects the connect as a user to succeed.
    void reconnect(std::u16string_view text);
    std::vector<Diagnostic> diagnostics();
    /// The texts of the last call's diagnostics.
    std::string messages();

    OdbcSandbox sandbox;
    DummyEnv environment;
    BaseStubConnection handle{environment};
    OptionsConnection& connection =
        static_cast<OptionsConnection&>(handle.attachConnection(environment.createConnection()));
};

} // namespace vantorel::test
