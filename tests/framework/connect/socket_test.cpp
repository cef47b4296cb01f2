/*
 * Tests how a BaseSocket turns connect options into a transport, a time limit and a TLS session.
 * The fixture connects a ProbeConnection to parse the options and then lets the socket create its
 * transport from them, so options must be given before createTransport. The later tests open real
 * loopback connections, including one socket that has no connection behind it and one that
 * switches to TLS after plain traffic.
 */
#include "framework/connect/socket.h"
#include "support/base/scope_exit.h"
#include "support/net/messages.h"
#include "support/tls/ssl_ss.h"
#include "tests/framework/connect/probe_connection.h"
#include "tests/harness/loopback.h"
#include "tests/support/tls/tls_fixture.h"

namespace vantorel::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// Widens byte by byte, which is right for ASCII text such as port numbers and plain paths.
std::u16string widened(const std::string& text) {
    return {text.begin(), text.end()};
}

class Socket : public ProbeTest {
protected:
    // A failed ASSERT in here ends only this helper, and the calling test carries on.
    void createWith(std::u16string_view options) {
        reconnect(options);
        ASSERT_EQ(socket.createTransport(), Status::Ok) << errors.describe();
    }

    std::chrono::milliseconds limit() const { return socket.transport()->ioTimeout(); }

    BaseSocket socket{&connection};
};

TEST_F(Socket, OptionsChooseAndSetUpTheTransport) {
    createWith(u"EM=5;SSBS=5000;SRBS=4096;KA=1");
    EXPECT_EQ(socket.transport()->protocol(), ZoProtocolType::Tls);
    EXPECT_EQ(static_cast<ZoSSLSock*>(socket.transport())->tlsSettings().sslMethod, SslMethod::TlsV1);
    // 5000 is rounded up to 8192, while the 4096 given for receiving is kept as it is.
    EXPECT_EQ(socket.transport()->tcpSettings().sendBufferSize, 8192U);
    EXPECT_EQ(socket.transport()->tcpSettings().receiveBufferSize, 4096U);
    EXPECT_TRUE(socket.transport()->tcpSettings().keepAlive);
    // A second createTransport replaces the first transport, and the send size of the earlier
    // options does not carry over.
    createWith(u"EM=2;SeedBeforeConnect=1");
    EXPECT_EQ(socket.transport()->protocol(), ZoProtocolType::TcpIp);
    EXPECT_EQ(socket.transport()->tcpSettings().sendBufferSize, 0U);
}

TEST_F(Socket, TlsInsidePreloginGetsTheSameSettings) {
    probeTraits.tlsInsidePrelogin = true;
    // probeTraits is shared by the whole program, so it is restored even when an ASSERT leaves the
    // test early.
    const ScopeExit restore([] { probeTraits.tlsInsidePrelogin = false; });
    createWith(u"EM=1;OSM=2;CipherList=HIGH;CPV=TLSv1.2;PSF=/seed");
    ASSERT_EQ(socket.transport()->protocol(), ZoProtocolType::TlsInPackets);
    const TlsSettings& settings = static_cast<ZoSSLSS*>(socket.transport())->tlsSettings();
    EXPECT_EQ(settings.sslOptions, 0x37000000U);
    EXPECT_EQ(settings.sslMode, 2U);
    EXPECT_EQ(settings.cipherList, "HIGH");
    EXPECT_EQ(settings.seed.seedFile, "/seed");
}

TEST_F(Socket, TimeoutFollowsThePhaseOfTheConnection) {
    // Without an option the limit is 15 s, -1 means no limit, and 2000000 is cut to 1000000 s. The
    // last pass also sets CT=40, which the check after the loop relies on.
    for (const auto& [options, expected] : {std::pair{u"", 15s}, {u"LT=-1", 0s}, {u"LT=2000000;CT=40", 1000000s}}) {
        createWith(options);
        socket.useLoginTimeout();
        EXPECT_EQ(limit(), expected);
    }
    socket.useConnectionTimeout();
    EXPECT_EQ(limit(), 40s);
    socket.useQueryTimeout(30);
    // A caller's limit can shorten the query timeout of 30 s but not extend it: 60 leaves 30, and
    // 10 takes effect.
    socket.setTimeout(60);
    EXPECT_EQ(limit(), 30s);
    socket.setTimeout(10);
    EXPECT_EQ(limit(), 10s);
    // QT=-1 switches query timeouts off, so the 30 requested next has no effect.
    createWith(u"QT=-1");
    socket.useQueryTimeout(30);
    EXPECT_EQ(limit(), 0s);
}

TEST_F(Socket, BlockingConnectEndsWithTheLoginTimeout) {
    // A listener whose queue is full answers no further connection.
    const LoopbackSocket busy = LoopbackSocket::listen(0);
    // Has to stay open for the whole test, because it occupies the listener's queue.
    const LoopbackSocket queued = LoopbackSocket::connect(busy.port());
    createWith(u"LoginTimeout=1;UseBlockingConnect=1");
    socket.useLoginTimeout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket.openW(u"127.0.0.1", busy.port()), ZoNetStatus::TimedOut);
    // The login limit is 1 s. The wide bound tolerates a slow machine but still catches a connect
    // that ignores the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_THAT(errors.states(), ElementsAre("HYT00"));
}

TEST_F(Socket, WorksWithoutAConnection) {
    const LoopbackSocket server = LoopbackSocket::listen();
    BaseSocket alone;
    // There is no transport yet, so this open fails and posts the first of the two messages
    // checked below.
    EXPECT_EQ(alone.openW(u"127.0.0.1", server.port()), ZoNetStatus::Error);
    // Set before the transport exists; the value is remembered and shows up in its ioTimeout at
    // the end.
    alone.setTimeout(5);
    ASSERT_EQ(alone.createTransport(), Status::Ok);
    // The port is expected as a number, so a service name is refused.
    EXPECT_EQ(alone.openHostPort("127.0.0.1", "http"), ZoNetStatus::Error);
    EXPECT_THAT(errors.numbers(), ElementsAre(NetMessage::NoHostOrPort, NetMessage::NoHostOrPort));
    EXPECT_EQ(alone.openHostPortW(u"127.0.0.1", widened(std::to_string(server.port())), u"suffix"), ZoNetStatus::Ok);
    EXPECT_EQ(alone.transport()->ioTimeout(), 5s);
}

TEST_F(Socket, TlsObeysTheTrustStoreAndTheProtocolListAlsoAfterAnUpgrade) {
    CertificateAuthority authority;
    const Certificate certificate = authority.issue({.alternativeNames = "DNS:localhost"});
    const std::u16string trusting = u"EM=1;SBC=1;TSP=secret;TS=" + widened(authority.pkcs12TrustStore("secret"));
    // Asks the peer which protocol was negotiated. The answer is read as exactly 7 bytes, the
    // length of "TLSv1.3".
    const auto version = [this] {
        return failed(send(*socket.transport(), "version")) ? "" : receive(*socket.transport(), 7);
    };

    const TlsPeer peer(certificate);
    createWith(trusting);
    ASSERT_EQ(socket.openW(u"localhost", peer.address().port), ZoNetStatus::Ok) << errors.describe();
    EXPECT_EQ(version(), "TLSv1.3");

    const TlsPeer greeter(certificate, {"--greeting"});
    reconnect(trusting + u";CryptoProtocolVersion=TLSv1.2");
    // Starts as plain TCP although EM=1 asks for TLS, so that the greeting can be exchanged before
    // startSsl upgrades the same transport.
    ASSERT_EQ(socket.createTcpTransport(), Status::Ok);
    ASSERT_EQ(socket.openW(u"localhost", greeter.address().port), ZoNetStatus::Ok);
    EXPECT_EQ(ask(*socket.transport(), "hello"), "hello");
    ASSERT_EQ(socket.startSsl(), Status::Ok) << errors.describe();
    EXPECT_EQ(version(), "TLSv1.2");

    // This authority did not issue the peer's certificate, so trusting it alone must make the open
    // fail.
    const CertificateAuthority stranger("Another Authority");
    createWith(u"EM=1;TS=" + widened(stranger.pemTrustStore()));
    EXPECT_EQ(socket.openW(u"localhost", peer.address().port), ZoNetStatus::Error);
}

} // namespace
} // namespace vantorel::test
