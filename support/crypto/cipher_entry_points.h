/*
 * Gathers the OpenSSL functions that the ciphers, digests and random numbers need into one list,
 * and builds from it a library mapper with an entry for each. The list is the single place that
 * names them, and the class below is generated from it. Two small casts bridge the byte type used
 * here and the one OpenSSL expects. OpenSSL reads the macro that silences its deprecation warnings
 * while its headers are processed, so the definition has to stay ahead of the first of those
 * includes.
 */
#pragma once

// Private to this room, since it includes OpenSSL's headers.

#include "support/crypto/entry_points.h"

// MD4 and RC4 work without the legacy provider only through their deprecated functions.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/rand.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

// Each row pairs OpenSSL's own spelling with the same name in lower case. The macro to apply is a
// parameter, so one list can be expanded in several ways without its rows drifting apart. A new
// function needs a row here and its header above. Every row but the last must end in a backslash,
// and a line comment between rows would swallow all that follow, because lines are joined before
// comments are removed.
#define VANTOREL_CIPHER_ENTRIES(ENTRY)                                                                                 \
    ENTRY(EVP_CIPHER_CTX_new, evp_cipher_ctx_new)                                                                      \
    ENTRY(EVP_CIPHER_CTX_free, evp_cipher_ctx_free)                                                                    \
    ENTRY(EVP_CIPHER_CTX_set_padding, evp_cipher_ctx_set_padding)                                                      \
    ENTRY(EVP_DecryptInit_ex, evp_decryptinit_ex)                                                                      \
    ENTRY(EVP_EncryptInit_ex, evp_encryptinit_ex)                                                                      \
    ENTRY(EVP_DecryptUpdate, evp_decryptupdate)                                                                        \
    ENTRY(EVP_EncryptUpdate, evp_encryptupdate)                                                                        \
    ENTRY(EVP_aes_128_cbc, evp_aes_128_cbc)                                                                            \
    ENTRY(EVP_aes_192_cbc, evp_aes_192_cbc)                                                                            \
    ENTRY(EVP_aes_256_cbc, evp_aes_256_cbc)                                                                            \
    ENTRY(EVP_des_ede_cbc, evp_des_ede_cbc)                                                                            \
    ENTRY(EVP_des_ede3_cbc, evp_des_ede3_cbc)                                                                          \
    ENTRY(EVP_md5, evp_md5)                                                                                            \
    ENTRY(EVP_sha256, evp_sha256)                                                                                      \
    ENTRY(RC4, rc4)                                                                                                    \
    ENTRY(RC4_set_key, rc4_set_key)                                                                                    \
    ENTRY(SHA1, sha1)                                                                                                  \
    ENTRY(SHA256, sha256)                                                                                              \
    ENTRY(MD4, md4)                                                                                                    \
    ENTRY(MD5, md5)                                                                                                    \
    ENTRY(HMAC, hmac)                                                                                                  \
    ENTRY(RAND_bytes, rand_bytes)                                                                                      \
    ENTRY(ERR_get_error, err_get_error)                                                                                \
    ENTRY(ERR_clear_error, err_clear_error)

namespace vantorel {

// The base is constructed before any member of this class, so `entryTable` has to be usable by
// then, as static data is.
class CipherEntryPoints final : public ThreadSafeLibraryMapper {
    VANTOREL_ENTRY_POINTS(VANTOREL_CIPHER_ENTRIES)

    CipherEntryPoints() : ThreadSafeLibraryMapper(entryTable) {}
};

// OpenSSL takes `unsigned char` pointers where this code holds `std::byte`. Both types may view
// the same storage, so nothing is copied, and the result lives only as long as the original bytes.
// The length is not carried along; callers pass it separately.
inline const unsigned char* libraryBytes(const std::byte* bytes) {
    return reinterpret_cast<const unsigned char*>(bytes);
}

// The overload for output buffers. Constant bytes select the other one, so constness is never cast
// away.
inline unsigned char* libraryBytes(std::byte* bytes) {
    return reinterpret_cast<unsigned char*>(bytes);
}

} // namespace vantorel
