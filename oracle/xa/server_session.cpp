// The server session of an XA connection: logged on with the open string's address and credentials, over plain TCP,
// and on the alternate servers of its data source when the first attach fails.

#include "oracle/xa/xa_connection.h"

#include "framework/connect/socket.h"
#include "support/base/scope_exit.h"
#include "support/config/profile.h"
#include "support/text/compare.h"

#include <cstdlib>
#include <optional>

namespace vantorel {
namespace {

/// The oldest server whose JAVA_XA package has the functions that the verbs call is 8.1.7.
constexpr std::int32_t newestUnsupportedVersion = 81699;
constexpr std::size_t longestProfileValue = 2047;
constexpr std::u16string_view defaultPort = u"1521";

/// One entry of AlternateServers: "HostName=h:PortNumber=p:Sid=s" and the like.
struct AlternateServer {
    std::optional<std::u16string> host;
    std::optional<std::u16string> port;
    std::optional<std::u16string> sid;
    std::optional<std::u16string> serviceName;
};

std::optional<AlternateServer> parseAlternate(std::u16string_view entry) {
    AlternateServer server;
    while (true) {
        const std::size_t colon = std::min(entry.find(u':'), entry.size());
        const std::u16string_view field = entry.substr(0, colon);
        const std::size_t equals = field.find(u'=');
        if (equals == std::u16string_view::npos) {
            return std::nullopt;
        }
        const std::u16string_view key = field.substr(0, equals);
        std::u16string value(field.substr(equals + 1));
        std::optional<std::u16string>* slot = nullptr;
        if (strEqualCi(key, u"HostName") || strEqualCi(key, u"Host")) {
            slot = &server.host;
        } else if (strEqualCi(key, u"PortNumber") || strEqualCi(key, u"Port")) {
            slot = &server.port;
        } else if (strEqualCi(key, u"Sid")) {
            slot = &server.sid;
        } else if (strEqualCi(key, u"ServiceName")) {
            slot = &server.serviceName;
        }
        if (slot == nullptr || slot->has_value()) {
            return std::nullopt;
        }
        *slot = std::move(value);
        if (colon == entry.size()) {
            break;
        }
        entry.remove_prefix(colon + 1);
    }
    if (!server.host || (!server.sid && !server.serviceName)) {
        return std::nullopt;
    }
    if (!server.port) {
        server.port = std::u16string(defaultPort);
    }
    return server;
}

} // namespace

bool TTCXaServer::logOnOwnSession(bool alternates, const char*& failure) {
    constexpr const char* function = "createConnection";
    TTCServer& session = *xaServer.load();
    connData.connect.host = host;
    connData.connect.port = port;
    connData.connect.sid = sid;
    connData.connect.serviceName = serviceName;
    connData.connect.serverType = static_cast<TnsServerType>(sessionServerType);
    // The key lives in the settings only while the logon reads the credentials.
    connData.credentialKey = keyLetters_.key();
    const ScopeExit wipeKey([this] { connData.credentialKey.fill(std::byte{0}); });

    TTCStatus status = session.serverAttach(connData);
    if (failed(status) && alternates) {
        status = static_cast<TTCStatus>(xaFailover(session));
    }
    if (failed(status)) {
        failure = "Error attaching to server";
        return false;
    }
    status = session.beginSession(LogonKind::User);
    if (failed(status)) {
        ignoreOutcome(session.detach());
        failure = "Error beginning session";
        return false;
    }
    if (connData.serverVersion <= newestUnsupportedVersion) {
        ignoreOutcome(session.logoff());
        ignoreOutcome(session.detach());
        failure = "Error: Server version must be more recent that 8.1.7";
        return false;
    }
    trace(function, "CTO: %d\n", static_cast<int>(session.socket ? session.socket->ownTimeout() : 0));
    return true;
}

XaCode TTCXaServer::createConnection() {
    constexpr const char* function = "createConnection";
    if (TTCServer* session = xaServer; session != nullptr) {
        trace(function, ownsServer ? "Server Handle Used (local): %p" : "Server Handle Used (non-local): %p",
              static_cast<void*>(session));
        const std::uint32_t pipeTimeout = session->socket ? session->socket->ownTimeout() : 0;
        trace(function, "CTO: %d", static_cast<int>(pipeTimeout));
        if (pipeTimeout != connectTimeout && xaState == XaBranchState::Prepared) {
            trace(function, "CTO mismatch: CTO: %d;  Pipe: %d", static_cast<int>(connectTimeout),
                  static_cast<int>(pipeTimeout));
        }
        return XaCode::Ok;
    }
    if (newOwnSession() == nullptr) {
        trace(function, "rc = %d", xaCodeValue(XaCode::ResourceManagerFailed));
        return XaCode::ResourceManagerFailed;
    }
    trace(function, "Server Handle Set: %p", static_cast<void*>(xaServer.load()));
    trace(function, "XaConnData.CTO: %d\n", static_cast<int>(connectTimeout));
    const char* failure = nullptr;
    if (!logOnOwnSession(true, failure)) {
        traceErrors(function);
        trace(function, "%s", failure);
        dropSession();
        trace(function, "rc = %d", xaCodeValue(XaCode::ResourceManagerFailed));
        return XaCode::ResourceManagerFailed;
    }
    return XaCode::Ok;
}

std::int32_t TTCXaServer::xaFailover(TTCServer& session) {
    constexpr const char* function = "xaFailover";
    std::int32_t result = -1;
    trace(function, "pConn=%p", static_cast<void*>(this));
    // Without a data source there is no section to read the alternates from.
    const char* named = std::getenv("ODBCINI32");
    if (named == nullptr) {
        named = std::getenv("ODBCINI");
    }
    if (named == nullptr || *named == '\0' || !hasDataSource) {
        return result;
    }
    const std::string file(named);
    const std::u16string wideFile(file.begin(), file.end());
    std::array<char16_t, longestProfileValue + 1> buffer{};
    const std::size_t length = zoGetPrivateProfileStringW(dataSource, u"AlternateServers", u"",
                                                          std::span(buffer).first(longestProfileValue), wideFile);
    std::u16string_view list(buffer.data(), std::min(length, longestProfileValue));
    trace(function, "AlternateServer: %s", asciiForTrace(list).c_str());
    if (list.empty()) {
        return result;
    }

    // The entries take the address's place while they are tried; the open string's comes back in any case.
    const std::u16string savedHost = host;
    const std::u16string savedPort = port;
    const std::u16string savedSid = sid;
    const std::u16string savedServiceName = serviceName;
    const ScopeExit restore([&] {
        host = savedHost;
        port = savedPort;
        sid = savedSid;
        serviceName = savedServiceName;
        connData.connect.host = host;
        connData.connect.port = port;
        connData.connect.sid = sid;
        connData.connect.serviceName = serviceName;
        trace(function, "rc: %d", result);
    });

    while (!list.empty() && (list.front() == u' ' || list.front() == u'\t')) {
        list.remove_prefix(1);
    }
    if (list.starts_with(u'(')) {
        list.remove_prefix(1);
    }
    if (list.ends_with(u')')) {
        list.remove_suffix(1);
    }
    std::size_t index = 0;
    while (true) {
        const std::size_t comma = std::min(list.find(u','), list.size());
        const std::optional<AlternateServer> server = parseAlternate(list.substr(0, comma));
        if (!server) {
            trace(function, "Format wrong");
        } else {
            host = *server->host;
            port = *server->port;
            sid = server->sid.value_or(u"");
            serviceName = server->serviceName.value_or(u"");
            connData.connect.host = host;
            connData.connect.port = port;
            connData.connect.sid = sid;
            connData.connect.serviceName = serviceName;
            trace(function, "Host: %s", asciiForTrace(host).c_str());
            trace(function, "Port: %s", asciiForTrace(port).c_str());
            if (!sid.empty()) {
                trace(function, "Sid: %s", asciiForTrace(sid).c_str());
            }
            if (!serviceName.empty()) {
                trace(function, "ServiceName: %s", asciiForTrace(serviceName).c_str());
            }
            trace(function, "Calling serverAttach");
            result = statusValue(session.serverAttach(connData));
            trace(function, "serverAttach rc: %d", result);
            if (result == 0) {
                return result;
            }
        }
        trace(function, "i=%d, wholeLength=%d", static_cast<int>(index), static_cast<int>(list.size()));
        if (comma == list.size()) {
            return result;
        }
        list.remove_prefix(comma + 1);
        ++index;
    }
}

} // namespace vantorel
