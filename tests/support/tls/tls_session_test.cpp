/*
 * Runs a TLS session without its transport, so that host names which cannot be connected to can be
 * tested against one certificate. The first test carries bytes between the session and a plain
 * pipe by hand until the handshake ends, and the others check key loading and the creation of
 * transports by type.
 */
#include "support/tls/tls_session.h"
#include "tests/support/tls/tls_fixture.h"

namespace vantorel::test {
namespace {

// Beneath the transport, because only the names of this machine can be connected to.
class TlsSessions : public ErrorTest {
protected:
    void SetUp() override { ASSERT_EQ(context.bindLibraries({}), Status::Ok); }

    CertificateAuthority authority;
    TlsContext context;
};

TEST_F(TlsSessions, AWildcardStandsForOneWholeLabel) {
    const TlsPeer peer(authority.issue({.alternativeNames = "DNS:*.example.com,DNS:db*.example.net,IP:fe80::1"}));
    ZoTCPIP pipe;
    ASSERT_EQ(pipe.openPipe(peer.address()), ZoNetStatus::Ok);
    ASSERT_TRUE(context.create({}));
    TlsSession session(context);
    ASSERT_TRUE(session.open(context.handle()));
    // The session does no I/O itself. A round sends its pending output, drops it so that it is not
    // sent twice, and feeds the reply back in.
    while (session.connect() == TlsStep::NeedsInput) {
        std::size_t received = 0;
        ASSERT_EQ(pipe.writePipe(session.pendingOutput()), ZoNetStatus::Ok);
        session.dropOutput();
        ASSERT_EQ(pipe.readPipe(session.receiveBuffer(), received), ZoNetStatus::Ok);
        ASSERT_TRUE(session.addInput(session.receiveBuffer().first(received)));
    }
    // Letter case, a final dot, the spelling of an IPv6 address and its zone make no difference.
    for (const char* host : {"db.example.com", "DB.example.com.", "fe80:0::1%eth0"}) {
        EXPECT_TRUE(session.certificateFitsHost(host)) << host;
    }
    // The wildcard covers neither zero labels nor two, and db* is not taken as a pattern for db1.
    for (const char* host : {"example.com", "a.db.example.com", "db1.example.net", "fe80::2", ""}) {
        EXPECT_FALSE(session.certificateFitsHost(host)) << host;
    }
}

TEST_F(TlsSessions, CertificatesAndKeysAreReadFromPemFiles) {
    const ZoCryptoCallMapper& crypto = context.crypto();
    const std::string store = authority.pemKeyStore(authority.issue({}), "secret");
    X509* certificate = crypto.load_cert(store.c_str());
    EVP_PKEY* key = crypto.load_key(store.c_str(), "secret");
    EXPECT_TRUE(certificate != nullptr && key != nullptr);
    // A protected key without its password gives null, not a half-read key.
    EXPECT_EQ(crypto.load_key(store.c_str(), nullptr), nullptr);
    // The caller owns what was loaded and frees it through the same library binding.
    crypto.x509_free(certificate);
    crypto.evp_pkey_free(key);
}

TEST(Transports, AreMadeByTheirType) {
    for (const auto type : {ZoProtocolType::TcpIp, ZoProtocolType::Tls, ZoProtocolType::TlsInPackets}) {
        EXPECT_EQ(ZoSock::createSocket(type)->protocol(), type);
    }
    EXPECT_EQ(ZoSock::createSocket(ZoProtocolType{1}), nullptr);
}

} // namespace
} // namespace vantorel::test
