/*
 * Prepares OpenSSL through the bound entry points, seeds its random generator and reads
 * certificates and keys from PEM files. The crypto mapper's `initEx` seeds first and gives up if
 * that fails; only then does it load ciphers, digests and the configuration. Errors of a failed
 * PEM load stay in the thread's queue until `takeErrorTexts` collects them.
 */
#include "support/tls/openssl_mappers.h"

#include "support/errors/errors.h"
#include "support/os/file.h"
#include "support/text/compare.h"
#include "support/tls/messages.h"

#include <array>

namespace vantorel {
namespace {

constexpr long defaultSeedBytes = 32;
constexpr long wholeSeedFile = -1;

using TextBuffer = std::array<char, 1024>;

/// For steps whose failure the caller words.
Status okIf(bool condition) {
    return condition ? Status::Ok : Status::Failed;
}

} // namespace

Status ZoSSLCallMapper::initEx() {
    return okIf(openssl_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1);
}

Status ZoCryptoCallMapper::initEx() {
    RETURN_IF_FAILED(seedAsConfigured());
    constexpr auto everything = OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CONFIG;
    return okIf(openssl_init_crypto(everything, nullptr) == 1);
}

Status ZoCryptoCallMapper::seedByPolling() const {
    return okIf(rand_poll() == 1);
}

Status ZoCryptoCallMapper::seedFromFile(const char* file, long bytes) const {
    // A count of -1 is passed on and means the whole file; 0 and other negative counts become 32.
    if (rand_load_file(file, bytes > 0 || bytes == wholeSeedFile ? bytes : defaultSeedBytes) > 0) {
        return Status::Ok;
    }
    // Polling makes up for the unread file, so its errors must not turn up later in
    // `takeErrorTexts`. This empties the whole queue, earlier errors included.
    err_clear_error();
    return seedByPolling();
}

Status ZoCryptoCallMapper::seed_prng() const {
    return seed_prng_devrandom(defaultSeedBytes);
}

Status ZoCryptoCallMapper::seed_prng_devrandom(long bytes) const {
    return seedFromFile("/dev/random", bytes);
}

Status ZoCryptoCallMapper::seedAsConfigured() const {
    if (seed_.seedSource != 0) {
        return seedByPolling();
    }
    if (seed_.seedFile.empty()) {
        return seed_prng_devrandom(seed_.seedMaxBytes);
    }
    // The word RANDFILE, in upper or lower case, is not taken as a path: it asks the library for
    // the name of its own seed file.
    if (!strEqualCi(std::string_view(seed_.seedFile), std::string_view("RANDFILE"))) {
        return seedFromFile(seed_.seedFile.c_str(), seed_.seedMaxBytes);
    }
    TextBuffer name{};
    const char* file = rand_file_name(name.data(), name.size());
    // A missing file fails here instead of falling back on polling; one that exists but cannot be
    // read still does fall back.
    return file != nullptr && bosexist(file) ? seedFromFile(file, seed_.seedMaxBytes)
                                             : fail(TlsMessage::SeedFileUnavailable);
}

X509* ZoCryptoCallMapper::load_cert(const char* file) const {
    BIO* input = bio_new_file(file, "r");
    X509* certificate = input != nullptr ? pem_read_bio_x509_aux(input, nullptr, nullptr, nullptr) : nullptr;
    // Freeing null does nothing, and the certificate does not depend on the input it was read
    // from.
    bio_free(input);
    return certificate;
}

EVP_PKEY* ZoCryptoCallMapper::load_key(const char* file, const char* password) const {
    // Given no password at all, the library would ask on the terminal.
    void* phrase = const_cast<char*>(password != nullptr ? password : "");
    BIO* input = bio_new_file(file, "r");
    EVP_PKEY* key = input != nullptr ? pem_read_bio_privatekey(input, nullptr, nullptr, phrase) : nullptr;
    bio_free(input);
    return key;
}

std::string ZoCryptoCallMapper::takeErrorTexts() const {
    std::string texts;
    while (const unsigned long error = err_get_error()) {
        TextBuffer text{};
        // Cuts a long text to the buffer and terminates it, so it can be appended as it is.
        err_error_string_n(error, text.data(), text.size());
        texts.append("[").append(text.data()).append("]");
    }
    return texts;
}

} // namespace vantorel
