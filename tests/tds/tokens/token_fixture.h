#pragma once

#include "framework/statement/statement.h"
#include "tds/readers/records.h"
#include "tds/tokens/token_stream.h"
#include "tds/types/engine_state.h"
#include "tests/tds/harness/reply_hex.h"
#include "tests/tds/harness/scripted_engine.h"
#include "tests/tds/harness/scripted_statement.h"

#include <string>
#include <vector>

namespace vantorel::test {

/// A SQL Server connection without a server, on a scripted line, that notes what the token stream tells it.
class TokenConnection : public ScriptedConnection {
public:
    using ScriptedConnection::ScriptedConnection;

    std::unique_ptr<BaseStatement> createStatement() override { return createScriptedStatement(*this); }

    bool inQueryTimeoutMode() const override { return queryMode; }
    void useQueryTimeout(std::uint64_t seconds) override {
        queryMode = true;
        querySeconds = seconds;
    }
    void useConnectionTimeout() override { queryMode = false; }
    Status setPacketSize(std::uint32_t size) override {
        grantedPacketSizes.push_back(size);
        return writer.setPacketSize(size, size);
    }

    bool queryMode = false;
    std::uint64_t querySeconds = 0;
    std::vector<std::uint32_t> grantedPacketSizes;
};

/// A token with a 16-bit length in front of its body.
std::string withLength(std::string_view token, const std::string& body);
std::string doneToken(std::string_view token, std::uint16_t status, std::uint16_t command, std::uint64_t count,
                      bool tds72 = true);
std::string errorToken(std::string_view token, std::int32_t number, std::u16string_view text);

/// A statement over a connection whose reply comes from a script.
class TokenTest : public ErrorTest, public ScriptedSession<TokenConnection> {
protected:
    TokenTest();

    /// Scripts a reply of one packet and begins it.
    void reply(const std::string& data);
    /// Handles tokens until the reply has ended or a call fails; answers the last call's result.
    Status processAll();

    std::vector<std::string> states() const { return errors.states(); }
};

} // namespace vantorel::test
