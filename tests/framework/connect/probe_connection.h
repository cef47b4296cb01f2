#pragma once

#include "framework/connect/option_lookup.h"
#include "support/parse/value_parser.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/odbc.h"

namespace vantorel::test {

extern DriverTraits probeTraits;

/// A connection without a server, in either width, whose state a test can look at. Its one option is HostName.
class ProbeConnection : public BaseConnection {
public:
    explicit ProbeConnection(BaseEnv& environment);

    std::unique_ptr<BaseStatement> createStatement() override;
    Status connectSession() override;
    Status disconnectSession() override;
    Status readConnectOptionsW(ZoValueParserW* parser) override;
    Status readConnectOptions(ZoValueParser* parser) override;
    /// Under SQL_DRIVER_PROMPT the user cancels.
    Status completeConnectInfoW(const PromptRequest& prompt, ZoValueParserW& parser) override;
    /// The user adds a colour.
    Status completeConnectInfo(const PromptRequest& prompt, ZoValueParser& parser) override;
    ZoValueParserW* getOptionDefaultsW() override { return &ownDefaults; }
    std::span<const std::u16string_view> getHostKeyword() const override;

    /// Replaces the driver's constant answers.
    void answer(std::vector<InfoEntry> entries);

    ZoValueParserW ownDefaults;
    /// The host "down" cannot be reached; on the host "exhausted" memory runs out.
    std::string host;
    int connects = 0;
    bool hasSession = false;

private:
    std::vector<InfoEntry> entries_;
};

/// Calls the exported functions without a driver manager in front of them.
class ProbeTest : public ErrorTest {
protected:
    SQLRETURN connect(std::u16string_view text, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT);
    /// Ends any earlier session first.
    void reconnect(std::u16string_view text);
    /// The texts of the last call's diagnostics.
    std::string messages();

    OdbcSandbox sandbox;
    DummyEnv environment;
    BaseStubConnection handle{environment};
    ProbeConnection& connection =
        static_cast<ProbeConnection&>(handle.attachConnection(environment.createConnection()));
    std::u16string completed;
};

} // namespace vantorel::test
