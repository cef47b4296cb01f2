/*
 * Ties OpenSSL's functions to members that are called in their place, with one class for each of
 * its two libraries. Each list pairs a library symbol with the lower-case name used in the code,
 * and `VANTOREL_ENTRY_POINTS` is given that list in the class whose constructor hands `entryTable`
 * to the base. Each class prepares its library in `initEx`, which itself calls through those
 * members. The define in front of the OpenSSL headers has to stay there, since they read it while
 * they are being included.
 */
#pragma once

// Private to this room, since it includes OpenSSL's headers.

#include "support/crypto/entry_points.h"
#include "support/tls/tls_settings.h"

#include <string>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

// A function to be called through the mapper needs its line here, with the library's exact symbol
// first. Several OpenSSL calls are macros without a symbol, so the function behind them is listed:
// `SSL_CTX_ctrl` serves `SSL_CTX_set_min_proto_version`, and `SSL_ctrl` serves
// `SSL_set_tlsext_host_name`. Ownership crosses the two lists: `SSL_set_bio` hands the BIOs to the
// connection, which frees them in `SSL_free`, while the certificate from
// `SSL_get1_peer_certificate` is the caller's to free with `x509_free` of the other mapper.
#define VANTOREL_SSL_ENTRIES(ENTRY)                                                                                    \
    ENTRY(OPENSSL_init_ssl, openssl_init_ssl)                                                                          \
    ENTRY(TLS_client_method, tls_client_method)                                                                        \
    ENTRY(TLSv1_client_method, tlsv1_client_method)                                                                    \
    ENTRY(SSL_CTX_new, ssl_ctx_new)                                                                                    \
    ENTRY(SSL_CTX_free, ssl_ctx_free)                                                                                  \
    ENTRY(SSL_CTX_ctrl, ssl_ctx_ctrl)                                                                                  \
    ENTRY(SSL_CTX_set_options, ssl_ctx_set_options)                                                                    \
    ENTRY(SSL_CTX_set_cipher_list, ssl_ctx_set_cipher_list)                                                            \
    ENTRY(SSL_CTX_set_default_passwd_cb, ssl_ctx_set_default_passwd_cb)                                                \
    ENTRY(SSL_CTX_set_default_passwd_cb_userdata, ssl_ctx_set_default_passwd_cb_userdata)                              \
    ENTRY(SSL_CTX_use_certificate, ssl_ctx_use_certificate)                                                            \
    ENTRY(SSL_CTX_use_certificate_file, ssl_ctx_use_certificate_file)                                                  \
    ENTRY(SSL_CTX_use_certificate_chain_file, ssl_ctx_use_certificate_chain_file)                                      \
    ENTRY(SSL_CTX_use_PrivateKey, ssl_ctx_use_privatekey)                                                              \
    ENTRY(SSL_CTX_use_PrivateKey_file, ssl_ctx_use_privatekey_file)                                                    \
    ENTRY(SSL_CTX_check_private_key, ssl_ctx_check_private_key)                                                        \
    ENTRY(SSL_CTX_set_verify, ssl_ctx_set_verify)                                                                      \
    ENTRY(SSL_CTX_load_verify_locations, ssl_ctx_load_verify_locations)                                                \
    ENTRY(SSL_CTX_get_cert_store, ssl_ctx_get_cert_store)                                                              \
    ENTRY(SSL_new, ssl_new)                                                                                            \
    ENTRY(SSL_free, ssl_free)                                                                                          \
    ENTRY(SSL_ctrl, ssl_ctrl)                                                                                          \
    ENTRY(SSL_set_bio, ssl_set_bio)                                                                                    \
    ENTRY(SSL_connect, ssl_connect)                                                                                    \
    ENTRY(SSL_read, ssl_read)                                                                                          \
    ENTRY(SSL_write, ssl_write)                                                                                        \
    ENTRY(SSL_shutdown, ssl_shutdown)                                                                                  \
    ENTRY(SSL_get_error, ssl_get_error)                                                                                \
    ENTRY(SSL_get_verify_result, ssl_get_verify_result)                                                                \
    ENTRY(SSL_get1_peer_certificate, ssl_get1_peer_certificate)

// The `OPENSSL_sk_` functions work on a stack whatever its elements are, and stand behind the
// typed `sk_X509_` forms. `OPENSSL_sk_free` frees the stack alone, so certificates that
// `PKCS12_parse` put into one need `X509_free` first. `BIO_ctrl` likewise stands behind macros
// such as `BIO_pending`. `X509_check_host` and `X509_check_ip_asc` answer 1 for a match, 0 for
// none and a negative number for an error, so a test for non-zero would take an error for a match.
#define VANTOREL_CRYPTO_ENTRIES(ENTRY)                                                                                 \
    ENTRY(OPENSSL_init_crypto, openssl_init_crypto)                                                                    \
    ENTRY(OPENSSL_sk_num, openssl_sk_num)                                                                              \
    ENTRY(OPENSSL_sk_value, openssl_sk_value)                                                                          \
    ENTRY(OPENSSL_sk_free, openssl_sk_free)                                                                            \
    ENTRY(BIO_new, bio_new)                                                                                            \
    ENTRY(BIO_new_file, bio_new_file)                                                                                  \
    ENTRY(BIO_s_mem, bio_s_mem)                                                                                        \
    ENTRY(BIO_free, bio_free)                                                                                          \
    ENTRY(BIO_ctrl, bio_ctrl)                                                                                          \
    ENTRY(BIO_write, bio_write)                                                                                        \
    ENTRY(ERR_get_error, err_get_error)                                                                                \
    ENTRY(ERR_clear_error, err_clear_error)                                                                            \
    ENTRY(ERR_error_string_n, err_error_string_n)                                                                      \
    ENTRY(EVP_PKEY_free, evp_pkey_free)                                                                                \
    ENTRY(PEM_read_bio_X509_AUX, pem_read_bio_x509_aux)                                                                \
    ENTRY(PEM_read_bio_PrivateKey, pem_read_bio_privatekey)                                                            \
    ENTRY(d2i_PKCS12_bio, d2i_pkcs12_bio)                                                                              \
    ENTRY(PKCS12_parse, pkcs12_parse)                                                                                  \
    ENTRY(PKCS12_free, pkcs12_free)                                                                                    \
    ENTRY(RAND_file_name, rand_file_name)                                                                              \
    ENTRY(RAND_load_file, rand_load_file)                                                                              \
    ENTRY(RAND_poll, rand_poll)                                                                                        \
    ENTRY(X509_free, x509_free)                                                                                        \
    ENTRY(X509_check_host, x509_check_host)                                                                            \
    ENTRY(X509_check_ip_asc, x509_check_ip_asc)                                                                        \
    ENTRY(X509_STORE_add_cert, x509_store_add_cert)

namespace vantorel {

class ZoSSLCallMapper final : public ThreadSafeLibraryMapper {
    VANTOREL_ENTRY_POINTS(VANTOREL_SSL_ENTRIES)

    ZoSSLCallMapper() : ThreadSafeLibraryMapper(entryTable) {}

private:
    // Must not run before `openssl_init_ssl` is bound, since it calls through that member. It asks
    // for the error strings of both libraries, from which readable error texts are made.
    Status initEx() override;
};

class ZoCryptoCallMapper final : public ThreadSafeLibraryMapper {
    VANTOREL_ENTRY_POINTS(VANTOREL_CRYPTO_ENTRIES)

    ZoCryptoCallMapper() : ThreadSafeLibraryMapper(entryTable) {}

    /// They count for the first binding of a library in the process.
    void setPRNGSeedOptions(const PrngSeedOptions& options) { seed_ = options; }

    /// Add entropy from "/dev/random", 32 bytes unless told otherwise, or from the library's own sources when that
    /// cannot be read.
    Status seed_prng() const;
    // Neither this nor `seed_prng` looks at the seed options. 64 asks for 64 bytes, and 0 for the
    // usual 32.
    Status seed_prng_devrandom(long bytes) const;

    /// The first certificate or key of a PEM file, for the caller to free; null when there is none.
    X509* load_cert(const char* file) const;
    // The key is freed with `evp_pkey_free`, a certificate with `x509_free`. A null password
    // counts as an empty one, so a key encrypted under a real password then gives null. The reason
    // for a null stays in the error queue, so call `takeErrorTexts` on the same thread.
    EVP_PKEY* load_key(const char* file, const char* password) const;

    /// Empties the thread's queue of library errors and gives their texts, each in brackets.
    std::string takeErrorTexts() const;

private:
    // A failed seeding comes back with the status it had, and has its own message when the seed
    // file is missing; a failed library call gives plain `Status::Failed`.
    Status initEx() override;
    // The first rule that fits decides: a non-zero seed source polls, an empty file name means
    // "/dev/random", "RANDFILE" means the library's own file, and another name is a path.
    Status seedAsConfigured() const;
    // Polls when the file yields nothing, so a failure means that both ways have failed.
    Status seedFromFile(const char* file, long bytes) const;
    Status seedByPolling() const;

    // Read in `seedAsConfigured` alone, so a change after `initEx` has no effect unless that runs
    // again. The byte count matters for files only; polling ignores it.
    PrngSeedOptions seed_;
};

} // namespace vantorel
