#include "support/tls/tls_session.h"

#include "support/base/scope_exit.h"

#include <algorithm>

namespace vantorel {
namespace {

/// Just below the 16384 bytes that a record holds, so that one call is about one record.
constexpr std::size_t longestPiece = 16300;

int pieceOf(std::size_t size) {
    return static_cast<int>(std::min(size, longestPiece));
}

} // namespace

TlsSession::~TlsSession() {
    ssl_.ssl_free(session_);
}

bool TlsSession::open(SSL_CTX* context) {
    session_ = ssl_.ssl_new(context);
    if (session_ == nullptr) {
        return false;
    }
    input_ = crypto_.bio_new(crypto_.bio_s_mem());
    output_ = crypto_.bio_new(crypto_.bio_s_mem());
    ssl_.ssl_set_bio(session_, input_, output_);
    return input_ != nullptr && output_ != nullptr;
}

void TlsSession::limitToTls12() {
    const long configured = ssl_.ssl_ctrl(session_, SSL_CTRL_GET_MAX_PROTO_VERSION, 0, nullptr);
    if (configured == 0 || configured > TLS1_2_VERSION) {
        ssl_.ssl_ctrl(session_, SSL_CTRL_SET_MAX_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    }
}

// The library judges a result by the thread's error queue too, so every step starts by clearing that.
TlsStep TlsSession::stepFor(int result) const {
    if (result > 0) {
        return TlsStep::Done;
    }
    switch (ssl_.ssl_get_error(session_, result)) {
    case SSL_ERROR_WANT_READ:
        return TlsStep::NeedsInput;
    case SSL_ERROR_ZERO_RETURN:
        return TlsStep::PeerClosed;
    default:
        return TlsStep::Failed;
    }
}

TlsStep TlsSession::connect() {
    crypto_.err_clear_error();
    return stepFor(ssl_.ssl_connect(session_));
}

TlsStep TlsSession::read(ByteSpan buffer, std::size_t& count) {
    crypto_.err_clear_error();
    const int result = ssl_.ssl_read(session_, buffer.data(), pieceOf(buffer.size()));
    count = static_cast<std::size_t>(std::max(result, 0));
    return stepFor(result);
}

TlsStep TlsSession::write(ByteView data, std::size_t& count) {
    crypto_.err_clear_error();
    const int result = ssl_.ssl_write(session_, data.data(), pieceOf(data.size()));
    count = static_cast<std::size_t>(std::max(result, 0));
    return stepFor(result);
}

void TlsSession::shutdown() {
    ssl_.ssl_shutdown(session_);
    crypto_.err_clear_error();
}

ByteView TlsSession::contentsOf(BIO* buffer) const {
    char* bytes = nullptr;
    const long size = crypto_.bio_ctrl(buffer, BIO_CTRL_INFO, 0, &bytes);
    return size > 0 ? bytesOf(bytes, static_cast<std::size_t>(size)) : ByteView();
}

void TlsSession::dropOutput() {
    crypto_.bio_ctrl(output_, BIO_CTRL_RESET, 0, nullptr);
}

bool TlsSession::addInput(ByteView records) {
    const int size = static_cast<int>(records.size());
    return crypto_.bio_write(input_, records.data(), size) == size;
}

bool TlsSession::checkName(X509* certificate, std::string_view name, unsigned flags) const {
    // The library would take a leading dot for "any name in this domain".
    return !name.empty() && name.front() != '.' &&
           crypto_.x509_check_host(certificate, name.data(), name.size(), flags, nullptr) == 1;
}

bool TlsSession::certificateHoldsName(std::string_view name) const {
    X509* certificate = ssl_.ssl_get1_peer_certificate(session_);
    const ScopeExit release([&] { crypto_.x509_free(certificate); });
    return certificate != nullptr &&
           checkName(certificate, name, X509_CHECK_FLAG_NO_WILDCARDS | X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT);
}

bool TlsSession::certificateFitsHost(std::string_view host) const {
    constexpr int notAnAddress = -2;
    X509* certificate = ssl_.ssl_get1_peer_certificate(session_);
    if (certificate == nullptr) {
        return false;
    }
    const ScopeExit release([&] { crypto_.x509_free(certificate); });
    const std::string withoutInterface(host.substr(0, host.find('%')));
    if (const int found = crypto_.x509_check_ip_asc(certificate, withoutInterface.c_str(), 0U); found != notAnAddress) {
        return found == 1;
    }
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    return checkName(certificate, host, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
}

} // namespace vantorel
