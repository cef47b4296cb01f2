#include "support/crypto/cipher_mapper.h"

#include "support/crypto/cipher_entry_points.h"
#include "support/crypto/messages.h"
#include "support/crypto/openssl_binding.h"
#include "support/errors/errors.h"

#include <limits>

namespace vantorel {
namespace {

Status acceptedIf(bool accepted) {
    return accepted ? Status::Ok : fail(SqlState::General, CryptoMessage::CipherRefused);
}

bool fitsInt(std::size_t size) {
    return size <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

Status hmac(const CipherEntryPoints& library, const EVP_MD* method, ByteView key, ByteView data, ByteSpan digest) {
    return acceptedIf(fitsInt(key.size()) &&
                      library.hmac(method, key.data(), static_cast<int>(key.size()), libraryBytes(data.data()),
                                   data.size(), libraryBytes(digest.data()), nullptr) != nullptr);
}

} // namespace

ZoCipherCallMapper::ZoCipherCallMapper() : entries_(std::make_unique<CipherEntryPoints>()) {}

ZoCipherCallMapper::~ZoCipherCallMapper() = default;

bool ZoCipherCallMapper::isBound() const {
    return entries_->isBound();
}

Status ZoCipherCallMapper::md4(ByteView data, std::span<std::byte, 16> digest) const {
    return acceptedIf(entries_->md4(libraryBytes(data.data()), data.size(), libraryBytes(digest.data())) != nullptr);
}

Status ZoCipherCallMapper::md5(ByteView data, std::span<std::byte, 16> digest) const {
    return acceptedIf(entries_->md5(libraryBytes(data.data()), data.size(), libraryBytes(digest.data())) != nullptr);
}

Status ZoCipherCallMapper::sha1(ByteView data, std::span<std::byte, 20> digest) const {
    return acceptedIf(entries_->sha1(libraryBytes(data.data()), data.size(), libraryBytes(digest.data())) != nullptr);
}

Status ZoCipherCallMapper::sha256(ByteView data, std::span<std::byte, 32> digest) const {
    return acceptedIf(entries_->sha256(libraryBytes(data.data()), data.size(), libraryBytes(digest.data())) != nullptr);
}

Status ZoCipherCallMapper::hmacMd5(ByteView key, ByteView data, std::span<std::byte, 16> digest) const {
    return hmac(*entries_, entries_->evp_md5(), key, data, digest);
}

Status ZoCipherCallMapper::hmacSha256(ByteView key, ByteView data, std::span<std::byte, 32> digest) const {
    return hmac(*entries_, entries_->evp_sha256(), key, data, digest);
}

Status ZoCipherCallMapper::rc4(ByteView key, ByteView in, ByteSpan out) const {
    RETURN_IF_FAILED(acceptedIf(!key.empty() && fitsInt(key.size()) && in.size() <= out.size()));
    RC4_KEY state;
    entries_->rc4_set_key(&state, static_cast<int>(key.size()), libraryBytes(key.data()));
    entries_->rc4(&state, in.size(), libraryBytes(in.data()), libraryBytes(out.data()));
    ramWipe(&state, sizeof state);
    return Status::Ok;
}

Status ZoCipherCallMapper::RAND_bytes(ByteSpan bytes) const {
    return acceptedIf(fitsInt(bytes.size()) &&
                      entries_->rand_bytes(libraryBytes(bytes.data()), static_cast<int>(bytes.size())) == 1);
}

unsigned long ZoCipherCallMapper::ERR_get_error() const {
    return entries_->err_get_error();
}

Status encryptorInitialize(ZoCipherCallMapper& mapper, std::string_view configuredName) {
    return bindOpenSsl(mapper.entries(), OpenSslLibrary::Crypto, configuredName);
}

} // namespace vantorel
