/*
 * Drives the TLS transport against a child process that echoes text and obeys a few order words,
 * or against a bare listener that stays silent. A test changes the pipe's settings, opens it and
 * then compares either the echo or the recorded messages and SQLSTATEs. Settings stay in the pipe
 * between the rounds of a loop, so a round sets again what the one before it changed. Tests that
 * close under a waiting read need the reader to have reached its wait first, which WatchedTls
 * signals.
 */
#include "support/net/messages.h"
#include "support/tls/messages.h"
#include "tests/harness/loopback.h"
#include "tests/support/tls/tls_fixture.h"

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vantorel::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using enum ZoNetStatus;

class Tls : public TlsTest<ZoSSLSock> {
protected:
    // The errors are cleared first, so the comparison sees what this open reported and nothing
    // older. The messages must agree in number and order, while of the SQLSTATEs the last one
    // counts. The ASSERT leaves this helper alone, so the calling test goes on after a mismatch.
    void expectRefusal(const PipeAddress& address, const std::vector<MessageId>& messages, const char* lastState) {
        errors.clear();
        EXPECT_EQ(pipe.openPipe(address), Error);
        EXPECT_FALSE(pipe.connected());
        ASSERT_EQ(errors.numbers(), messages) << errors.describe();
        EXPECT_EQ(errors.states().back(), lastState);
    }
};

TEST_F(Tls, LongDataArrivesWholeAlsoWhenTheLibraryWritesPartly) {
    const TlsPeer peer(certificate);
    const std::string text = countingText(70'000);
    // Mode 1 lets the library report a write as done after part of the data, so the sender has to
    // continue with the rest. A TLS record carries at most 16,384 bytes, which makes five records
    // of the 70,000 bytes: four full ones and 4,464 bytes.
    for (const std::uint32_t partialWriteMode : {0, 1}) {
        pipe.tlsSettings().sslMode = partialWriteMode;
        ASSERT_EQ(pipe.openPipe(peer.address()), Ok) << errors.describe();
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long texts.
        EXPECT_TRUE(ask(pipe, text) == text);
    }
    EXPECT_EQ(pipe.closePipe(), Ok);
    EXPECT_TRUE(errors.empty()) << errors.describe();
}

TEST_F(Tls, APkcs12TrustStoreNeedsItsPassword) {
    const TlsPeer peer(certificate);
    const std::string store = authority.pkcs12TrustStore("secret");
    ASSERT_EQ(pipe.setTrustStore(store, "secret"), Status::Ok);
    EXPECT_EQ(pipe.openPipe(peer.address()), Ok) << errors.describe();
    // A wrong password is still accepted here with Ok; the store is judged when the pipe opens, so
    // the refusal has to be looked for there.
    ASSERT_EQ(pipe.setTrustStore(store, "wrong"), Status::Ok);
    expectRefusal(peer.address(), {TlsMessage::TrustStoreUnusable}, "28000");
}

TEST_F(Tls, ClientCertificatesComeFromPemAndPkcs12Stores) {
    const TlsPeer peer(certificate, {"--client-authority", authority.pemTrustStore()});
    ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
    // In TLS 1.3 a client can finish its handshake before the server rejects the missing
    // certificate. The open above therefore succeeds, and the refusal shows in the first exchange.
    EXPECT_NE(ask(pipe, "hello"), "hello") << "the peer demands a certificate";

    const Certificate client = authority.issue({.commonName = "client"});
    const std::string pem = authority.pemKeyStore(client, "key secret");
    const std::string pkcs12 = authority.pkcs12KeyStore(client, "store secret");
    for (const std::string& store : {pem, pkcs12, authority.pemKeyStore(client, "")}) {
        // One pair of passwords serves the different kinds of store: the PEM store was made with
        // the key password, the PKCS 12 store with the store password.
        ASSERT_EQ(pipe.setKeyStore(store, "store secret", "key secret"), Status::Ok);
        ASSERT_EQ(pipe.openPipe(peer.address()), Ok) << errors.describe();
        EXPECT_EQ(ask(pipe, "hello"), "hello");
    }
    for (const std::string& store : {pem, pkcs12, client.certificateFile, pem + ".absent"}) {
        ASSERT_EQ(pipe.setKeyStore(store, "", ""), Status::Ok);
        // A certificate file in place of a key store and a path that does not exist end with the
        // same message and state as the first two stores, so the message does not tell the causes
        // apart.
        expectRefusal(peer.address(), {TlsMessage::KeyStoreUnusable}, "28000");
    }
}

TEST_F(Tls, UntrustedAndExpiredCertificatesAreRefusedUnlessValidationIsOff) {
    CertificateAuthority stranger("Stranger");
    const std::pair<Certificate, TlsMessage> cases[] = {
        {stranger.issue({}), TlsMessage::IssuerNotTrusted},
        {authority.issue({.expired = true}), TlsMessage::CertificateExpired}};
    for (const auto& [refused, message] : cases) {
        const TlsPeer peer(refused);
        // Verification has to be switched on again in the second round, because the first round
        // ended with it off.
        pipe.tlsSettings().validateServerCertificate = CertificateValidation::Verify;
        // The reason comes first and the failed handshake second. The last state is that of a
        // failed connection, 08001, not the 28000 used for unusable stores and wrong host names.
        expectRefusal(peer.address(), {message, TlsMessage::HandshakeFailed}, "08001");
        pipe.tlsSettings().validateServerCertificate = CertificateValidation::None;
        EXPECT_EQ(pipe.openPipe(peer.address("127.0.0.1")), Ok) << errors.describe();
    }
}

TEST_F(Tls, TheCertificateMustNameTheServer) {
    // The name db.a.net.b.net begins with db.a.net, and *.example.com ends with .example.com. The
    // refusals of these two shorter strings below show that a part of a name is no match.
    const TlsPeer byName(authority.issue({"common.example.com", "DNS:LOCALHOST,DNS:*.example.com,DNS:db.a.net.b.net"}));
    // The common name here is localhost, yet connecting to localhost is refused below: alternative
    // names are present, so the common name does not count for the host.
    const TlsPeer byAddress(authority.issue({"localhost", "DNS:other,IP:127.0.0.1"}));
    const struct {
        const TlsPeer& peer;
        const char* host;
        // A name given here is compared as it stands, ignoring case but without expanding
        // wildcards: *.example.com itself fits byName, while db.example.com does not, although the
        // wildcard would cover such a host. #SERVERNAME# stands for the host connected to, so it
        // passes for localhost and fails for 127.0.0.1.
        const char* nameInCertificate;
        bool accepted;
    } cases[] = {
        {byName, "localhost", "", true},
        {byName, "127.0.0.1", "", false},
        {byAddress, "127.0.0.1", "", true},
        {byAddress, "localhost", "", false},
        {byName, "localhost", "#SERVERNAME#", true},
        {byName, "127.0.0.1", "#SERVERNAME#", false},
        {byName, "127.0.0.1", "Common.Example.Com", true},
        {byName, "127.0.0.1", "*.example.com", true},
        {byName, "localhost", "db.example.com", false},
        {byName, "localhost", ".example.com", false},
        {byName, "localhost", "db.a.net", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.host) + " as " + test.nameInCertificate);
        pipe.setCertificateHostName(test.nameInCertificate);
        if (test.accepted) {
            EXPECT_EQ(pipe.openPipe(test.peer.address(test.host)), Ok) << errors.describe();
        } else {
            expectRefusal(test.peer.address(test.host), {TlsMessage::WrongHostName}, "28000");
        }
    }
}

TEST_F(Tls, AnUpgradedConnectionIsCheckedAgainstItsHost) {
    const TlsPeer peer(certificate, {"--greeting"});
    for (const auto& [host, outcome] : {std::pair{"localhost", Status::Ok}, {"127.0.0.1", Status::Failed}}) {
        ZoTCPIP plain;
        ASSERT_EQ(plain.openPipe(peer.address(host)), Ok);
        ASSERT_EQ(ask(plain, "plain"), "plain");
        // The connection moves into the TLS transport after plain text has already passed over it.
        // The source must then report itself unconnected, so that one object owns the socket. The
        // host to check is the one the plain pipe was opened with.
        ZoSSLSock upgraded(std::move(plain));
        EXPECT_FALSE(plain.connected());
        ASSERT_EQ(upgraded.setTrustStore(authority.pemTrustStore(), ""), Status::Ok);
        EXPECT_EQ(upgraded.startSSL(), outcome);
        // A refused upgrade must not leave a usable connection behind, neither encrypted nor
        // plain. This exchange then fails and adds the ConnectionLost that is expected after the
        // loop.
        EXPECT_EQ(ask(upgraded, "hello") == "hello", outcome == Status::Ok);
    }
    EXPECT_THAT(errors.numbers(), ElementsAre(TlsMessage::WrongHostName, NetMessage::ConnectionLost));
}

TEST_F(Tls, ValidationWithoutATrustStoreFailsBeforeTheFirstByte) {
    const LoopbackSocket listener = LoopbackSocket::listen();
    pipe.tcpSettings().lingerMode = LingerMode::Off;
    ASSERT_EQ(pipe.setTrustStore("", ""), Status::Ok);
    expectRefusal({.port = listener.port(), .host = "localhost"}, {TlsMessage::TrustStoreUnusable}, "28000");
    // The connection was completed in the listener's queue, so it can be accepted after the client
    // has already given up. The client's hello would be the first byte to arrive if the trust
    // store were checked too late.
    EXPECT_EQ(listener.accept().receive(1), "");
}

TEST_F(Tls, SettingsThatCannotWorkFailBeforeConnecting) {
    // The address is left at its defaults. If one of these opens got as far as connecting, the
    // messages would differ from the expected lists.
    const PipeAddress nowhere;
    pipe.setCryptoLibName("libabsent.so");
    expectRefusal(nowhere, {MessageId(2733), TlsMessage::LibraryUnavailable}, "08001");

    // Another name for the library makes a new binding, which seeds again.
    const TemporaryDirectory directory;
    // The variable names a file in a fresh directory that nobody creates, and it is restored when
    // the test ends.
    const ScopedVariable seedFile("RANDFILE", directory.file("absent"));
    pipe.setCryptoLibName("libssl.so.3");
    pipe.tlsSettings().seed.seedFile = "RandFile";
    expectRefusal(nowhere, {TlsMessage::SeedFileUnavailable, TlsMessage::LibraryUnavailable}, "08001");

    pipe.setCryptoLibName("libcrypto.so.3");
    // Assigning a whole new settings object also drops the seed file of the step before; otherwise
    // its messages would come again. The same holds for the cipher list in the loop below.
    pipe.tlsSettings() = {.cipherList = "NO-SUCH-CIPHER"};
    expectRefusal(nowhere, {TlsMessage::CipherListRejected}, "08001");
    for (const SslMethod method : {SslMethod::SslV2, SslMethod::SslV3}) {
        pipe.tlsSettings() = {.sslMethod = method};
        expectRefusal(nowhere, {TlsMessage::ProtocolUnavailable}, "08001");
    }
}

TEST_F(Tls, OptionsChooseTheProtocol) {
    // These are OpenSSL's option bits that forbid one protocol version. With 0 the peers agree on
    // TLS 1.3, without 1.3 they fall back to 1.2, and with both bits set no common version is
    // left.
    constexpr std::uint32_t noTls12 = 0x08000000, noTls13 = 0x20000000;
    const TlsPeer peer(certificate);
    for (const auto& [options, version] : {std::pair{0U, "TLSv1.3"}, {noTls13, "TLSv1.2"}}) {
        pipe.tlsSettings().sslOptions = options;
        ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
        EXPECT_EQ(ask(pipe, "version"), version);
    }
    pipe.tlsSettings().sslOptions = noTls12 | noTls13;
    expectRefusal(peer.address(), {TlsMessage::HandshakeFailed}, "08001");
    // The list was cleared by expectRefusal, so the single text belongs to this refusal. It must
    // carry the error string of the library itself.
    EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr("[error:")));
}

TEST_F(Tls, ASilentServerEndsTheHandshakeAtTheShorterLimit) {
    const LoopbackSocket listener = LoopbackSocket::listen();
    // In the first round the handshake limit of 50 ms ends the wait. In the second that limit is
    // an hour and the I/O limit of 50 ms must win, or the test would hang for the hour. The
    // listener does not accept, but its queue completes the connection, so the handshake starts
    // and gets no answer.
    for (const auto& [handshakeLimit, ioLimit] : {std::pair{50ms, 0ms}, {3'600'000ms, 50ms}}) {
        pipe.tlsSettings().handshakeTimeout = handshakeLimit;
        pipe.setIoTimeout(ioLimit);
        expectRefusal({.port = listener.port(), .host = "localhost"}, {TlsMessage::HandshakeTimedOut}, "08001");
    }
}

TEST_F(Tls, AReadThatTimedOutCanBeRepeated) {
    const TlsPeer peer(certificate);
    ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
    // Neither a short wait that finds nothing nor a timeout may harm the session or record an
    // error, so the exchange below still works on the same connection.
    EXPECT_EQ(readOnce(pipe, ReadWait::Short), NothingArrived);
    pipe.setIoTimeout(50ms);
    EXPECT_EQ(readOnce(pipe), TimedOut);
    pipe.setIoTimeout(0ms);
    // A TLS record starts with a header of five bytes. With reads of at most 3 bytes even the
    // header comes in parts, so the session has to keep an unfinished record from one read to the
    // next.
    pipe.tcpSettings().maxReadSize = 3;
    EXPECT_EQ(ask(pipe, "hello"), "hello");
    EXPECT_TRUE(errors.empty());
}

TEST_F(Tls, ASecondThreadSendsWhileTheFirstWaitsInARead) {
    const TlsPeer peer(certificate);
    ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
    const std::string text = countingText(20'000);
    // The pause lets the main thread enter its read first; then 2,000 pieces of 10 bytes are sent.
    // The thread joins in its destructor, before the text and the pipe that it uses are gone.
    const std::jthread canceller([&] {
        std::this_thread::sleep_for(50ms);
        for (std::size_t at = 0; at < text.size(); at += 10) {
            EXPECT_EQ(send(pipe, text.substr(at, 10)), Ok);
        }
    });
    EXPECT_TRUE(receive(pipe, text.size()) == text);
}

TEST_F(Tls, ClosingDoesNotWaitForAPeerThatNoLongerReads) {
    // The peer stops reading once its echo, which nobody takes, has filled the buffers.
    const TlsPeer peer(certificate);
    ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
    ASSERT_EQ(ask(pipe, "hello"), "hello");
    auto write = std::async(std::launch::async, [&] { return send(pipe, std::string(64'000'000, 'x')); });
    pipe.tcpSettings().waitTimeout = 60s;
    // The echo of hello has been read in full, so bytes found here are the echo of the big write.
    // The peek thus proves that the write is under way before the pipe is closed.
    ASSERT_EQ(pipe.peekPipe(), Ok);
    EXPECT_EQ(pipe.closePipe(), Ok);
    // The write cannot have finished, because the peer stopped reading. Closing must break it off
    // with an error instead of leaving the other thread blocked.
    EXPECT_EQ(write.get(), Error);
}

/// Tells when a read begins to wait for records. On request, the next wait ends only once the test says that the
/// transport was closed, with bytes that arrived meanwhile, as a peer's record can just as the socket shuts.
class WatchedTls final : public ZoSSLSock {
public:
    // Has to be called before the read starts, or that read's wait goes unnoticed. A second call
    // replaces a promise that is still open.
    std::future<void> nextWait() {
        const std::lock_guard guard(lock_);
        waiting_.emplace();
        return waiting_->get_future();
    }

    void deliverOnceClosed(std::shared_future<void> closed) {
        const std::lock_guard guard(lock_);
        closed_ = std::move(closed);
    }

private:
    // Takes both requests under the lock but waits outside it, since nextWait and
    // deliverOnceClosed need the same lock. The signal is given just before the real wait begins,
    // so a close may come slightly ahead of it and has to work in that order too.
    ZoNetStatus receiveRecords(ByteSpan buffer, std::size_t& received, WaitLimit limit) override {
        std::optional<std::shared_future<void>> closed;
        {
            const std::lock_guard guard(lock_);
            if (waiting_) {
                waiting_->set_value();
                waiting_.reset();
            }
            // The request is taken out as it is read, so it applies to one wait and later reads go
            // to the socket again.
            closed = std::exchange(closed_, std::nullopt);
        }
        if (closed) {
            closed->wait();
            // The count is cut to the size of the buffer, as a real read would do. The base class
            // is not called on this path, so the closed socket is left alone.
            received = std::min<std::size_t>(buffer.size(), lateBytes);
            std::fill_n(buffer.begin(), received, std::byte{0x17});
            return ZoNetStatus::Ok;
        }
        return ZoSSLSock::receiveRecords(buffer, received, limit);
    }

    static constexpr std::size_t lateBytes = 64;
    std::mutex lock_;
    std::optional<std::promise<void>> waiting_;
    std::optional<std::shared_future<void>> closed_;
};

using WatchedTlsTest = TlsTest<WatchedTls>;

// A read waits for records in the session's own buffer, so the thread that closes may only wake it.
TEST_F(WatchedTlsTest, ClosingFromAnotherThreadEndsAWaitingReadAndLeaksNothing) {
    const TlsPeer peer(certificate);
    // Counted once the peer runs, so that the descriptors of the child process belong to both
    // counts and a difference comes from the pipe.
    const auto descriptors = openDescriptorCount();
    for (const bool sendsAlert : {false, true}) {
        SCOPED_TRACE(sendsAlert ? "closePipe" : "reset");
        ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
        ASSERT_EQ(ask(pipe, "hello"), "hello");
        std::future<void> waiting = pipe.nextWait();
        auto read = std::async(std::launch::async, [&] { return readOnce(pipe); });
        waiting.wait();
        if (sendsAlert) {
            EXPECT_EQ(pipe.closePipe(), Ok);
        } else {
            pipe.reset();
        }
        const ZoNetStatus status = read.get();
        // Which failure the woken read returns is left open. After it, sending and reading must
        // both settle on ConnectionLost.
        EXPECT_TRUE(failed(status)) << static_cast<int>(status);
        EXPECT_EQ(send(pipe, "x"), ConnectionLost);
        EXPECT_EQ(readOnce(pipe), ConnectionLost);
    }
    // The same object must open again after both ways of closing. It is reset once more before the
    // count, because an open connection holds a descriptor.
    ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
    EXPECT_EQ(ask(pipe, "again"), "again");
    pipe.reset();
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

// The bytes go into the session's buffer, which must outlive the close.
TEST_F(WatchedTlsTest, RecordsThatArriveAsAnotherThreadClosesLandInASessionThatStillLives) {
    const TlsPeer peer(certificate);
    ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
    ASSERT_EQ(ask(pipe, "hello"), "hello");
    std::promise<void> closed;
    pipe.deliverOnceClosed(closed.get_future().share());
    std::future<void> waiting = pipe.nextWait();
    auto read = std::async(std::launch::async, [&] { return readOnce(pipe); });
    waiting.wait();
    // The reader is still held inside receiveRecords, and its promise is fulfilled on the next
    // line. A reset that waited for the reader would therefore block forever.
    pipe.reset();
    closed.set_value();
    EXPECT_TRUE(failed(read.get()));
    EXPECT_EQ(readOnce(pipe), ConnectionLost);
}

TEST_F(Tls, EveryWayOfEndingIsALinkFailureAndLeaksNothing) {
    const TlsPeer peer(certificate);
    const auto descriptors = openDescriptorCount();
    for (const char* order : {"drop", "close", "garble"}) {
        SCOPED_TRACE(order);
        errors.clear();
        ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
        ASSERT_EQ(send(pipe, order), Ok);
        // The read that discovers the loss returns Error and records TransferFailed; calls after
        // it find the connection gone and return ConnectionLost.
        EXPECT_EQ(readOnce(pipe), Error);
        EXPECT_THAT(errors.numbers(), Contains(TlsMessage::TransferFailed));
        EXPECT_EQ(readOnce(pipe), ConnectionLost);
        EXPECT_EQ(send(pipe, "x"), ConnectionLost);
        EXPECT_THAT(errors.states(), testing::Each("08S01"));
    }

    ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
    ZoNetStatus status = Ok;
    // A send can succeed although the peer has gone, since the system merely buffers the bytes.
    // The loop repeats until a write meets the broken connection.
    while ((status = send(pipe, "drop")) == Ok) {
    }
    EXPECT_EQ(status, Error);
    EXPECT_EQ(errors.numbers().back(), TlsMessage::TransferFailed);
    pipe.reset();
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST_F(Tls, ThePacketLogShowsPlainTextButNoPassword) {
    const TlsPeer peer(certificate);
    pipe.setLogWriter(&log);
    ASSERT_EQ(pipe.setLogging(1), Status::Ok);
    ASSERT_EQ(pipe.openPipe(peer.address()), Ok);
    EXPECT_EQ(ask(pipe, "hello"), "hello");
    // The password is marked as secret on the way out, and its echo is marked again piece by piece
    // below, because the log records reads as well as writes.
    ASSERT_EQ(send(pipe, "tiger", {.secret = true}), Ok);
    std::string echo;
    for (std::string piece; echo.size() < 5 && !(piece = readWith(pipe, {.secret = true})).empty();) {
        echo += piece;
    }
    EXPECT_EQ(echo, "tiger");
    EXPECT_EQ(ask(pipe, "again"), "again");
    EXPECT_THAT(log.text, HasSubstr("Reading 5 bytes (requested 0)\n"));
    EXPECT_THAT(log.text, HasSubstr("h e l l o"));
    EXPECT_THAT(log.text, HasSubstr("a g a i n"));
    // The log prints characters with spaces between them, so searching for tiger in one word would
    // find nothing even if the password were there.
    EXPECT_THAT(log.text, Not(HasSubstr("t i g e r")));
}

} // namespace
} // namespace vantorel::test
