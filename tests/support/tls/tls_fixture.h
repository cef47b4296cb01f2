/*
 * Supplies what the TLS tests share: a peer in a child process, a request that waits for its echo,
 * and a fixture whose pipe trusts a freshly made authority. The certificate for localhost comes
 * from that authority, so a default connection passes the checks.
 */
#pragma once

#include "support/tls/ssl_sock.h"
#include "tests/harness/certificates.h"
#include "tests/harness/child_process.h"
#include "tests/support/net/transport_checks.h"

#include <string>
#include <vector>

namespace vantorel::test {

/// A running tls_peer.py.
class TlsPeer {
public:
    // Waits for the peer's first output line, which holds its port, so an address is available as
    // soon as the object exists. The process is declared before the port because the port is read
    // from it.
    explicit TlsPeer(const Certificate& certificate, const std::vector<std::string>& options = {})
        : process_(command(certificate, options)), port_(static_cast<std::uint16_t>(std::stoi(process_.readLine()))) {}

    PipeAddress address(std::string_view host = "localhost") const { return {.port = port_, .host = host}; }

private:
    static std::vector<std::string> command(const Certificate& certificate, std::vector<std::string> words) {
        words.insert(words.begin(), {python(), sourceDirectory() / "tests/support/tls/tls_peer.py",
                                     certificate.certificateFile, certificate.keyFile});
        return words;
    }

    ChildProcess process_;
    std::uint16_t port_;
};

inline std::string ask(ZoSock& pipe, std::string_view text) {
    // Expects as many bytes back as the text has; an order word therefore needs an answer of its
    // own length.
    return failed(send(pipe, text)) ? "(not sent)" : receive(pipe, text.size());
}

/// A transport that trusts an authority, and a certificate of that authority for "localhost".
template <typename Transport>
class TlsTest : public ErrorTest {
protected:
    TlsTest() { EXPECT_EQ(pipe.setTrustStore(authority.pemTrustStore(), ""), Status::Ok); }

    CertificateAuthority authority;
    const Certificate certificate = authority.issue({.alternativeNames = "DNS:localhost"});
    CollectedLog log;
    Transport pipe;
};

} // namespace vantorel::test
