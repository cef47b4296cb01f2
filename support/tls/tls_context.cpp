/*
 * Binds the TLS and crypto libraries, makes an `SSL_CTX` and loads the client's key store and the
 * trust store into it. `bindLibraries` must come first, because the other steps call through the
 * two mappers; `create` comes next, because the cipher list and the stores go into the context it
 * makes. Loading a store tries one file format after another, with `Pkcs12Store` owning what a
 * PKCS#12 file yields. The steps after binding answer with a bool and clear the library's error
 * queue when they end.
 */
#include "support/tls/tls_context.h"

#include "support/base/scope_exit.h"
#include "support/crypto/openssl_binding.h"

#include <utility>

namespace vantorel {
namespace {

/// Without this callback the library would ask for the password of a key on the application's terminal.
int supplyKeyPassword(char* buffer, int size, int /*forWriting*/, void* password) {
    if (size <= 0) {
        return 0;
    }
    // One byte is kept back for the terminator, which the returned length leaves out.
    const std::size_t length = static_cast<const ZoString*>(password)->view().copy(buffer, size - 1);
    buffer[length] = 0;
    return static_cast<int>(length);
}

// Owns the key and the certificates of one PKCS#12 file until it is destroyed. It cannot be
// copied, as two owners would free them twice. The mapper is held by reference and must outlive
// it.
class Pkcs12Store {
public:
    explicit Pkcs12Store(const ZoCryptoCallMapper& crypto) : crypto_(crypto) {}
    Pkcs12Store(const Pkcs12Store&) = delete;
    Pkcs12Store& operator=(const Pkcs12Store&) = delete;

    // Freeing the stack does not free the certificates in it, so they go first. Without a stack
    // the count is -1 and the loop does not run; the free functions accept null.
    ~Pkcs12Store() {
        for (int i = 0; i < authorityCount(); ++i) {
            crypto_.x509_free(authority(i));
        }
        crypto_.openssl_sk_free(authorityStack());
        crypto_.x509_free(certificate_);
        crypto_.evp_pkey_free(key_);
    }

    // Call it once per object: the pointers it fills are freed only in the destructor.
    bool load(const std::string& file, const ZoString& password) {
        BIO* input = crypto_.bio_new_file(file.c_str(), "rb");
        if (input == nullptr) {
            return false;
        }
        PKCS12* store = crypto_.d2i_pkcs12_bio(input, nullptr);
        crypto_.bio_free(input);
        const bool parsed =
            store != nullptr && crypto_.pkcs12_parse(store, password.c_str(), &key_, &certificate_, &authorities_) == 1;
        crypto_.pkcs12_free(store);
        return parsed;
    }

    EVP_PKEY* key() const { return key_; }

    /// The certificate that belongs to the key. Every other one counts as an authority's.
    X509* certificate() const { return certificate_; }
    int authorityCount() const { return crypto_.openssl_sk_num(authorityStack()); }
    X509* authority(int index) const { return static_cast<X509*>(crypto_.openssl_sk_value(authorityStack(), index)); }

private:
    // OpenSSL's typed stack functions are inline wrappers in its headers and cannot be bound at
    // run time, so the untyped ones are used with a cast.
    OPENSSL_STACK* authorityStack() const { return reinterpret_cast<OPENSSL_STACK*>(authorities_); }

    const ZoCryptoCallMapper& crypto_;
    EVP_PKEY* key_ = nullptr;
    X509* certificate_ = nullptr;
    STACK_OF(X509) * authorities_ = nullptr;
};

/// What failed attempts leave in the thread's error queue would mislead an application that uses OpenSSL itself.
auto clearingLibraryErrors(const ZoCryptoCallMapper& crypto) {
    return ScopeExit([&crypto] { crypto.err_clear_error(); });
}

} // namespace

Status TlsContext::bindLibraries(const PrngSeedOptions& seed) {
    RETURN_IF_FAILED(bindOpenSsl(sslMapper_, OpenSslLibrary::Tls, files_.sslLibName));
    // Must precede the binding of the crypto library, which seeds the generator.
    cryptoMapper_.setPRNGSeedOptions(seed);
    return bindOpenSsl(cryptoMapper_, OpenSslLibrary::Crypto, files_.cryptoLibName);
}

const SSL_METHOD* TlsContext::getSSLMethod(SslMethod method) const {
    switch (method) {
    case SslMethod::TlsV1:
        return sslMapper_.tlsv1_client_method();
    case SslMethod::Negotiate:
    case SslMethod::Default:
        return sslMapper_.tls_client_method();
    case SslMethod::SslV2:
    case SslMethod::SslV3:
        break;
    }
    // Null for the SSL 2 and SSL 3 choices makes `create` fail.
    return nullptr;
}

void TlsContext::freeContext() {
    if (context_ != nullptr) {
        sslMapper_.ssl_ctx_free(std::exchange(context_, nullptr));
    }
}

bool TlsContext::create(const TlsSettings& settings) {
    // The old context goes first, so `handle()` is null if a new one cannot be made.
    freeContext();
    const auto clearErrors = clearingLibraryErrors(cryptoMapper_);
    const SSL_METHOD* method = getSSLMethod(settings.sslMethod);
    if (method == nullptr || (context_ = sslMapper_.ssl_ctx_new(method)) == nullptr) {
        return false;
    }
    sslMapper_.ssl_ctx_set_options(context_, settings.sslOptions);
    sslMapper_.ssl_ctx_ctrl(context_, SSL_CTRL_MODE, SSL_MODE_AUTO_RETRY | settings.sslMode, nullptr);
    sslMapper_.ssl_ctx_set_default_passwd_cb(context_, &supplyKeyPassword);
    // The cast comes before the pointer turns into `void*`, because `supplyKeyPassword` casts back
    // to exactly `ZoString`. Only the address is registered, so a password set later is still
    // found.
    sslMapper_.ssl_ctx_set_default_passwd_cb_userdata(context_, static_cast<ZoString*>(&files_.keyPassword));
    // `loadTrustStore` turns verification on.
    sslMapper_.ssl_ctx_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    return true;
}

bool TlsContext::setCipherList(const std::string& cipherList) {
    const auto clearErrors = clearingLibraryErrors(cryptoMapper_);
    return sslMapper_.ssl_ctx_set_cipher_list(context_, cipherList.c_str()) == 1;
}

bool TlsContext::loadKeyStore() {
    const auto clearErrors = clearingLibraryErrors(cryptoMapper_);
    return loadPemOrDerKeyStore() || loadPkcs12KeyStore();
}

bool TlsContext::loadPemOrDerKeyStore() {
    const char* file = files_.keyStore.c_str();
    // The chain call comes first because it also loads intermediate certificates, while the other
    // two take a single one.
    const bool hasCertificate = sslMapper_.ssl_ctx_use_certificate_chain_file(context_, file) == 1 ||
                                sslMapper_.ssl_ctx_use_certificate_file(context_, file, SSL_FILETYPE_PEM) == 1 ||
                                sslMapper_.ssl_ctx_use_certificate_file(context_, file, SSL_FILETYPE_ASN1) == 1;
    // The key is looked for in the same file, but its encoding need not match the certificate's.
    return hasCertificate && (sslMapper_.ssl_ctx_use_privatekey_file(context_, file, SSL_FILETYPE_PEM) == 1 ||
                              sslMapper_.ssl_ctx_use_privatekey_file(context_, file, SSL_FILETYPE_ASN1) == 1);
}

bool TlsContext::loadPkcs12KeyStore() {
    Pkcs12Store store(cryptoMapper_);
    // The context takes its own references to the certificate and the key, so `store` can free its
    // own on return.
    return store.load(files_.keyStore, files_.keyStorePassword) && store.key() != nullptr &&
           store.certificate() != nullptr && sslMapper_.ssl_ctx_use_certificate(context_, store.certificate()) == 1 &&
           sslMapper_.ssl_ctx_use_privatekey(context_, store.key()) == 1 &&
           sslMapper_.ssl_ctx_check_private_key(context_) == 1;
}

bool TlsContext::loadTrustStore() {
    const auto clearErrors = clearingLibraryErrors(cryptoMapper_);
    // Switched on before anything is loaded, so a failed load leaves a context that rejects
    // servers rather than one that accepts them all.
    sslMapper_.ssl_ctx_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    Pkcs12Store store(cryptoMapper_);
    if (!store.load(files_.trustStore, files_.trustStorePassword)) {
        // Keeps the errors of the PKCS#12 attempt out of the PEM attempt that follows.
        cryptoMapper_.err_clear_error();
        return sslMapper_.ssl_ctx_load_verify_locations(context_, files_.trustStore.c_str(), nullptr) == 1;
    }
    X509_STORE* trusted = sslMapper_.ssl_ctx_get_cert_store(context_);
    // Only authorities become trusted; a certificate that belongs to a key in the file does not.
    for (int i = 0; i < store.authorityCount(); ++i) {
        if (cryptoMapper_.x509_store_add_cert(trusted, store.authority(i)) != 1) {
            return false;
        }
    }
    return true;
}

} // namespace vantorel
