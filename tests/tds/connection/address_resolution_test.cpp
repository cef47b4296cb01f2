/*
 * Checks how a host text such as host\instance becomes an address and a port, and how a transport
 * is then opened to the chosen endpoint. FakeBrowser answers lookups with scripted bytes, so that
 * both the request and the handling of odd replies can be compared, while SqlServer brings a whole
 * server with its own browser. A lookup blocks until its answer comes, so the fake receives on a
 * second thread, whose future is waited for before the next case reuses the socket. Failures are
 * read from the errors record that the fixtures inherit.
 */
#include "framework/connect/socket.h"
#include "tds/connection/address_resolution.h"
#include "tests/harness/sql_server.h"
#include "tests/tds/connection/options_connection.h"

#include <cstring>
#include <future>
#include <random>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorel::test {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;

// Turns each char into one UTF-16 unit without decoding UTF-8, so it suits ASCII text only.
std::u16string wide(std::string_view text) {
    return {text.begin(), text.end()};
}

// Requests hold zero bytes, which would be hard to read in a failure message. The casts to
// unsigned char matter: a byte from 0x80 up could otherwise be negative and index outside the
// digits.
std::string hex(std::string_view bytes) {
    std::string text;
    for (const char byte : bytes) {
        constexpr std::string_view digits = "0123456789ABCDEF";
        text += digits[static_cast<unsigned char>(byte) >> 4];
        text += digits[static_cast<unsigned char>(byte) & 0x0F];
    }
    return text;
}

/// The answer of a browser: type 5, the text's length in two bytes, then the text.
std::string browserAnswer(std::string_view text) {
    // The length goes out low byte first: a text of 300 characters is announced as 0x2C 0x01.
    return "\x05"s + static_cast<char>(text.size() & 0xFF) + static_cast<char>(text.size() >> 8) + std::string(text);
}

/// A browser of the test's own on a loopback address of its own, which shows the request it receives.
class FakeBrowser {
public:
    // The port is fixed by the protocol, so the address has to vary: a bind that fails because
    // another process holds the port there leads to a new random 127.x.y.z. On success host_ holds
    // the address that was bound.
    FakeBrowser() {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            host_ = "127." + std::to_string(1 + random() % 254) + "." + std::to_string(1 + random() % 254) + "." +
                    std::to_string(1 + random() % 254);
            const sockaddr_in address{.sin_family = AF_INET,
                                      .sin_port = htons(browserPort),
                                      .sin_addr = {::inet_addr(host_.c_str())},
                                      .sin_zero = {}};
            if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                return;
            }
        }
        throw std::runtime_error("no loopback address has the browser's port free");
    }
    ~FakeBrowser() { ::close(socket_); }

    const std::string& host() const { return host_; }

    /// Receives one request and answers it.
    std::string answer(std::string_view reply) const {
        // Blocks until a datagram arrives, so it must run beside the lookup, not before it. The
        // constructor has already bound the socket, so a request sent before this call waits in
        // the socket's queue.
        std::string request(512, '\0');
        sockaddr_storage client{};
        socklen_t length = sizeof client;
        const ssize_t received =
            ::recvfrom(socket_, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&client), &length);
        // A failed receive returns -1, which becomes an empty request here instead of a huge size.
        request.resize(static_cast<std::size_t>(std::max<ssize_t>(received, 0)));
        ::sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&client), length);
        return request;
    }

private:
    int socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::string host_;
};

class AddressResolution : public ErrorTest {
protected:
    // Hands over the whole text with the position of its backslash, the form in which the lookup
    // expects host and instance.
    Status lookUp(const std::string& hostText, std::uint16_t& port) {
        const std::u16string text = wide(hostText);
        return lookupInstancePort(text, text.find(u'\\'), port);
    }
};

// A short name is filled with zeros up to 12 bytes in all: type 4, the four letters of INST and
// seven zeros. A longer name goes out whole with no zero after it. An empty name and "*" both give
// the request of type 3. The long literal is split because \x04A would be read as one hexadecimal
// escape.
TEST_F(AddressResolution, RequestsFollowTheResolutionProtocol) {
    const struct {
        std::string instance;
        std::string request;
    } cases[] = {
        {"SQLEXPRESS", "\x04SQLEXPRESS\0"s},
        {"INST", "\x04INST\0\0\0\0\0\0\0"s},
        {"ALONGERINSTANCENAME", "\x04"
                                "ALONGERINSTANCENAME"s},
        {"*", "\x03\0\0\0\0\0\0\0\0\0\0\0"s},
        {"", "\x03\0\0\0\0\0\0\0\0\0\0\0"s},
    };
    const FakeBrowser browser;
    for (const auto& test : cases) {
        std::uint16_t port = 0;
        auto answered = std::async(std::launch::async, [&] {
            return browser.answer(browserAnswer("ServerName;S;InstanceName;I;IsClustered;No;Version;16.0;tcp;49172;;"));
        });
        EXPECT_EQ(lookUp(browser.host() + "\\" + test.instance, port), Status::Ok) << errors.describe();
        EXPECT_EQ(hex(answered.get()), hex(test.request)) << test.instance;
        EXPECT_EQ(port, 49172);
    }
}

// The first case shows that the reply's text is appended to the error. An empty expected text
// means that only the failure and the presence of some error are checked, as for the reply whose
// tcp entry is followed by no number.
TEST_F(AddressResolution, RepliesWithoutATcpPortAreRefused) {
    const struct {
        std::string reply;
        std::string text;
    } cases[] = {
        {browserAnswer("ServerName;S;InstanceName;I;np;\\\\S\\pipe\\sql\\query;;"),
         " not TCP/IPServerName;S;InstanceName;I;np;\\\\S\\pipe\\sql\\query;;"},
        // A reply that holds no more than its header shows nothing beyond it.
        {"\x05\x00\x00"s, " not TCP/IP"},
        {"\x05\x01"s, " not TCP/IP"},
        {"\x05"s, " not TCP/IP"},
        {browserAnswer(";tcp;port;"), ""},
    };
    const FakeBrowser browser;
    for (const auto& test : cases) {
        // The record gathers errors across lookups, and the exact match on the states below needs
        // those of this case alone.
        errors.clear();
        std::uint16_t port = 0;
        auto answered = std::async(std::launch::async, [&] { return browser.answer(test.reply); });
        EXPECT_EQ(lookUp(browser.host() + "\\I", port), Status::Failed);
        answered.get();
        ASSERT_FALSE(errors.texts().empty());
        if (!test.text.empty()) {
            EXPECT_THAT(errors.states(), ElementsAre("HY000"));
            EXPECT_TRUE(errors.texts().back().ends_with(test.text)) << errors.describe();
        }
    }
}

// The instance is asked for in lower case and configured in upper case, so the match must ignore
// case.
TEST_F(AddressResolution, BrowserOfTheStandInGivesTheInstancesPort) {
    SqlServer server(SqlServerSettings{{"instance", "SQLEXPRESS"}});
    std::uint16_t port = 0;
    ASSERT_EQ(lookUp(server.host() + "\\sqlexpress", port), Status::Ok) << errors.describe();
    EXPECT_EQ(port, server.port());
}

TEST_F(AddressResolution, SilentBrowserTimesOutWithinASecond) {
    SqlServer server(SqlServerSettings{{"instance", "SQLEXPRESS"}});
    std::uint16_t port = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lookUp(server.host() + "\\OTHERINSTA", port), Status::Failed);
    // The wait is one second; the bound of three leaves room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_THAT(errors.states(), ElementsAre("HYT00"));
    EXPECT_THAT(errors.texts(), ElementsAre("The SQL Server Browser at " + server.host() +
                                            " (UDP port 1434) did not answer for the instance OTHERINSTA within one "
                                            "second."));
}

// The address is raw bytes with a length, and the length tells IPv4 from IPv6. Port and address
// are in network byte order. The same object is filled twice, so the second call must replace the
// first result wholly.
TEST_F(AddressResolution, ResolvedAddressCarriesTheBrowsersPort) {
    SocketAddress address;
    ASSERT_EQ(resolveHostAddress(u"127.0.0.1", address), Status::Ok) << errors.describe();
    sockaddr_in ipv4{};
    ASSERT_EQ(address.length, sizeof ipv4);
    std::memcpy(&ipv4, address.bytes.data(), sizeof ipv4);
    EXPECT_EQ(ipv4.sin_family, AF_INET);
    EXPECT_EQ(ntohs(ipv4.sin_port), 1434);
    EXPECT_EQ(ipv4.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    ASSERT_EQ(resolveHostAddress(u"::1", address), Status::Ok) << errors.describe();
    sockaddr_in6 ipv6{};
    ASSERT_EQ(address.length, sizeof ipv6);
    std::memcpy(&ipv6, address.bytes.data(), sizeof ipv6);
    EXPECT_EQ(ipv6.sin6_family, AF_INET6);
    EXPECT_EQ(ntohs(ipv6.sin6_port), 1434);
}

TEST_F(AddressResolution, UnknownHostIsNamedInTheError) {
    std::uint16_t port = 0;
    EXPECT_EQ(lookUp("no-such-host.invalid\\INST", port), Status::Failed);
    EXPECT_THAT(errors.states(), ElementsAre("HY000"));
    EXPECT_THAT(errors.describe(), HasSubstr(" MapHostNameToAddress"));
}

// The host in the options cannot be resolved, as .invalid is a reserved domain, so success shows
// that the routing target was taken without any lookup.
TEST_F(AddressResolution, RoutingTargetComesBeforeTheInstanceAndThePortOption) {
    SswpOptions options;
    options.host = u"no-such-host.invalid\\INST";
    options.port = u"1";
    TdsServerState server;
    server.routingServer = u"routed";
    server.routingPort = 1600;
    ServerEndpoint endpoint;
    ASSERT_EQ(chooseServerEndpoint(options, server, endpoint), Status::Ok) << errors.describe();
    EXPECT_EQ(endpoint.host, u"routed");
    EXPECT_EQ(endpoint.port, 1600);

    // Clearing the server name is enough to return to the options, even though routingPort still
    // holds 1600.
    server.routingServer.clear();
    options.host = u"srv";
    options.port = u"2000";
    ASSERT_EQ(chooseServerEndpoint(options, server, endpoint), Status::Ok);
    EXPECT_EQ(endpoint.host, u"srv");
    EXPECT_EQ(endpoint.port, 2000);

    options.port = u"port";
    EXPECT_EQ(chooseServerEndpoint(options, server, endpoint), Status::Failed);
}

class ServerTransport : public OptionsTest {};

TEST_F(ServerTransport, PrincipalNameOpensOnTheChosenPort) {
    SqlServer server;
    ASSERT_EQ(connect(u"HostName=h;UID=u;PWD=p"), SQL_SUCCESS) << messages();
    for (const char16_t* principal : {u"", u"MSSQLSvc/h"}) {
        // Port 1 in the options must have no effect, since the endpoint passed in has already been
        // chosen.
        connection.sswp.port = u"1";
        connection.sswp.serverPrincipalName = principal;
        BaseSocket socket(&connection);
        const ServerEndpoint endpoint{wide(server.host()), static_cast<std::uint16_t>(server.port())};
        EXPECT_EQ(openServerTransport(connection, socket, connection.sswp, endpoint), Status::Ok) << errors.describe();
        server.awaitOpenConnections(1);
        ASSERT_NE(socket.transport(), nullptr);
        EXPECT_EQ(socket.transport()->closePipe(), ZoNetStatus::Ok);
        // Waiting for zero keeps this round's connection from being counted as the next one's.
        server.awaitOpenConnections(0);
    }
}

TEST_F(ServerTransport, ClientIdentityIsThisProcess) {
    std::u16string hostName;
    std::uint32_t processId = 0;
    ASSERT_EQ(recordClientIdentity(hostName, processId), Status::Ok);
    // One byte less than the array is offered, so a zero remains at the end even if the name is
    // cut.
    std::array<char, 256> name{};
    ASSERT_EQ(::gethostname(name.data(), name.size() - 1), 0);
    EXPECT_EQ(hostName, wide(name.data()));
    EXPECT_EQ(processId, static_cast<std::uint32_t>(::getpid()));
}

} // namespace
} // namespace vantorel::test
