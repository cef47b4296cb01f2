#pragma once

#include "support/base/bytes.h"
#include "support/tls/tls_context.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel {

enum class [[nodiscard]] TlsStep{
    Done,
    NeedsInput, ///< to be repeated once more records have been given to `addInput`
    PeerClosed,
    Failed, ///< the library's errors are in the thread's queue
};

/// One TLS session between two memory buffers. The library never touches the socket, so it cannot block, raise SIGPIPE
/// or call back into the transport: after any step the caller sends `pendingOutput`, and it does all the waiting.
class TlsSession {
public:
    /// The context must outlive the session.
    explicit TlsSession(const TlsContext& context) : ssl_(context.ssl()), crypto_(context.crypto()) {}
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;
    ~TlsSession();

    /// False when the library is out of memory.
    [[nodiscard]] bool open(SSL_CTX* context);
    void limitToTls12();

    TlsStep connect();

    /// Each moves about one record at most. The buffer and the data must not be empty.
    TlsStep read(ByteSpan buffer, std::size_t& count);
    TlsStep write(ByteView data, std::size_t& count);
    void shutdown();

    /// Valid until the next step.
    ByteView pendingOutput() const { return contentsOf(output_); }
    void dropOutput();

    /// Room to receive records into. Nothing else uses it, so it can be filled while another thread writes.
    ByteSpan receiveBuffer() { return receiveBuffer_; }
    [[nodiscard]] bool addInput(ByteView records);
    ByteView unreadInput() const { return contentsOf(input_); }

    /// The X509_V_ code of the check of the server's certificate chain.
    long verificationResult() const { return ssl_.ssl_get_verify_result(session_); }

    /// Whether the name is one of the certificate's DNS names or common names. A wildcard matches only itself.
    bool certificateHoldsName(std::string_view name) const;

    /// Whether the certificate was issued for a host name or IP address, by the rules of RFC 6125.
    bool certificateFitsHost(std::string_view host) const;

private:
    TlsStep stepFor(int result) const;
    ByteView contentsOf(BIO* buffer) const;
    bool checkName(X509* certificate, std::string_view name, unsigned flags) const;

    const ZoSSLCallMapper& ssl_;
    const ZoCryptoCallMapper& crypto_;
    SSL* session_ = nullptr;
    BIO* input_ = nullptr; ///< this and `output_` belong to `session_`
    BIO* output_ = nullptr;
    std::array<std::byte, 32 * 1024> receiveBuffer_;
};

} // namespace vantorel
