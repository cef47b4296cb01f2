#pragma once

// Finding the TCP port of the server: the one that the options name, the one that a routing answer named, or that of a
// named instance, which the browser service of the server's host tells over UDP.

#include "framework/connect/socket.h"
#include "tds/connection/options.h"
#include "tds/types/engine_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

/// The UDP port on which a host's browser service answers.
inline constexpr std::uint16_t browserPort = 1434;

/// A resolved socket address with the browser's port set.
struct SocketAddress {
    static constexpr std::size_t capacity = 128;

    std::array<std::byte, capacity> bytes{};
    std::uint32_t length = 0;
};

/// Where the transport goes.
struct ServerEndpoint {
    std::u16string host;
    std::uint16_t port = 0;
};

/// The routing target when a login was routed, else the named instance's port from the browser, else the host and
/// port of the options.
Status chooseServerEndpoint(const SswpOptions& options, const TdsServerState& server, ServerEndpoint& endpoint);

/// Creates the transport that EncryptionMethod asks for, under the login time-out, and opens it on the endpoint; with
/// a ServerPrincipalName the service suffix goes with the chosen port.
Status openServerTransport(BaseConnection& connection, BaseSocket& socket, const SswpOptions& options,
                           const ServerEndpoint& endpoint);

/// What LOGIN7 says of the client. The host name is taken only when it is still empty.
Status recordClientIdentity(std::u16string& hostName, std::uint32_t& processId);

/// The TCP port of the instance named behind the backslash of "host\instance"; "host\" and "host\*" ask for any
/// instance. The browser has one second to answer.
Status lookupInstancePort(std::u16string_view hostText, std::size_t backslash, std::uint16_t& port);

/// The first address of the host, with the browser's port.
Status resolveHostAddress(std::u16string_view host, SocketAddress& address);

/// Binds getaddrinfo and freeaddrinfo once for the process; false when either is missing.
bool bindAddressInfo();

} // namespace vantorel
