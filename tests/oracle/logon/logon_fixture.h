#pragma once

#include "oracle/logon/server.h"
#include "support/codepage/character_converter.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/oracle_server.h"

#include <memory>
#include <optional>
#include <string>

namespace vantorel::test {

/// A session of the engine with the stand-in server, logged on as its fixture wants.
class LogonTest : public ErrorTest {
protected:
    void startServer(const OracleServerSettings& settings = {}) { server.emplace(settings); }

    /// Attaches a new session and logs on; the encryption and integrity lists are those of `data`.
    TTCStatus logOn(std::u16string_view user = u"scott", std::u16string_view password = u"tiger",
                    LogonKind kind = LogonKind::User);

    /// Only attaches.
    TTCStatus attach(std::u16string_view user = u"scott", std::u16string_view password = u"tiger");

    /// The handler's records, what the thread's list holds and what the server saw, in words, for the message of a
    /// failed assertion. It empties the handler.
    std::string latest();
    std::int32_t latestMessage() const;
    std::int32_t latestStatus() const;

    /// The latest request of this kind or text.
    std::optional<OracleRequest> findRequest(std::string_view match);

    std::optional<OracleServer> server;
    CharacterConverter converter;
    TTCErrorHandler handler{&converter};
    TTCConnData data;
    std::unique_ptr<TTCServer> session;
    std::vector<OracleRequest> requests;

private:
    std::u16string host_;
    std::u16string port_;
};

} // namespace vantorel::test
