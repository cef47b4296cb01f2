/*
 * Tests the transport that starts in plain text, wraps its TLS handshake in packets, and
 * afterwards sends bare records. The fixture's logOn performs the plain exchange and the upgrade
 * in that order; the tests then end the connection in several ways, go back to plain text, or make
 * the handshake fail. After a failed check the pipe must refuse to send, even when told to switch
 * to plain.
 */
#include "support/tls/messages.h"
#include "support/tls/ssl_ss.h"
#include "tests/harness/loopback.h"
#include "tests/support/tls/tls_fixture.h"

namespace vantorel::test {
namespace {

using enum ZoNetStatus;

class TlsInPackets : public TlsTest<ZoSSLSS> {
protected:
    // Returns the outcome of the upgrade instead of checking it, so that a test can expect a
    // failure.
    Status logOn(const TlsPeer& peer, std::string_view host = "localhost") {
        EXPECT_EQ(pipe.openPipe(peer.address(host)), Ok) << errors.describe();
        EXPECT_EQ(ask(pipe, "plain"), "plain");
        return pipe.openSSL();
    }
};

TEST_F(TlsInPackets, RecordsAreBareAfterTheHandshakeAndTheTransportCanBeReused) {
    const TlsPeer peer(certificate, {"--greeting", "--packets"});
    pipe.setCertificateHostName("#SERVERNAME#");
    // The two endings that do nothing leave the connection open; the logOn after the first of them
    // then opens over a live session.
    const std::function<void()> endings[] = {[&] { ignoreOutcome(pipe.closePipe()); }, [&] { pipe.reset(); }, [] {},
                                             [] {}};
    for (const auto& end : endings) {
        ASSERT_EQ(logOn(peer), Status::Ok) << errors.describe();
        EXPECT_EQ(ask(pipe, "version"), "TLSv1.2");
        end();
    }
}

TEST_F(TlsInPackets, ClosingSendsABareAlert) {
    const TlsPeer peer(certificate, {"--greeting", "--packets"});
    ASSERT_EQ(logOn(peer), Status::Ok);
    pipe.setLogWriter(&log);
    ASSERT_EQ(pipe.setLogging(1), Status::Ok);
    EXPECT_EQ(pipe.closePipe(), Ok);
    // The data in the log must begin with the record itself: 15 marks an alert and 03 03 the
    // version. A packet header would stand in front of them.
    EXPECT_THAT(log.text, testing::HasSubstr("EBCDIC\n15 03 03 "));
}

TEST_F(TlsInPackets, AClientCertificateMayBeLongerThanAnyFixedBuffer) {
    const TlsPeer peer(certificate, {"--greeting", "--packets", "--client-authority", authority.pemTrustStore()});
    std::string names = "DNS:client";
    // A certificate with 30,000 characters of names exceeds the 16,384 bytes of one TLS record, so
    // the handshake message has to be split.
    while (names.size() < 30'000) {
        names += ",DNS:name-" + std::to_string(names.size());
    }
    const Certificate client = authority.issue({"client", names});
    ASSERT_EQ(pipe.setKeyStore(authority.pemKeyStore(client, ""), "", ""), Status::Ok);
    ASSERT_EQ(logOn(peer), Status::Ok) << errors.describe();
    EXPECT_EQ(ask(pipe, "hello"), "hello");
}

TEST_F(TlsInPackets, GoesOnPlainAfterTheLoginWithoutLosingAByte) {
    const TlsPeer peer(certificate, {"--greeting", "--packets"});
    ASSERT_EQ(logOn(peer), Status::Ok);
    EXPECT_EQ(ask(pipe, "leave"), "leave");
    pipe.switchToPlain();
    // The peer's plain text follows its last encrypted answer. Reading it as 2 and 3 bytes shows
    // that a remainder is kept between reads.
    EXPECT_EQ(receive(pipe, 2), "pl");
    EXPECT_EQ(receive(pipe, 3), "ain");
    EXPECT_EQ(ask(pipe, "hello"), "hello");
}

TEST_F(TlsInPackets, NothingIsSentToAServerThatFailedTheCheck) {
    const TlsPeer peer(certificate, {"--greeting", "--packets"});
    EXPECT_EQ(logOn(peer, "127.0.0.1"), Status::Failed);
    EXPECT_THAT(errors.numbers(), testing::ElementsAre(TlsMessage::WrongHostName));
    pipe.switchToPlain();
    EXPECT_EQ(send(pipe, "password"), ConnectionLost);
}

TEST_F(TlsInPackets, APacketShorterThanItsHeaderFailsTheHandshake) {
    const LoopbackSocket listener = LoopbackSocket::listen();
    ASSERT_EQ(pipe.openPipe({.port = listener.port(), .host = "localhost"}), Ok);
    const LoopbackSocket peer = listener.accept();
    // The third and fourth bytes give the packet's length as 7, one less than the header of 8
    // bytes that carries it.
    peer.send({"\x12\x01\x00\x07\0\0\0\0", 8});
    EXPECT_EQ(pipe.openSSL(), Status::Failed);
    EXPECT_THAT(errors.numbers(), testing::ElementsAre(TlsMessage::HandshakeFailed));
}

} // namespace
} // namespace vantorel::test
