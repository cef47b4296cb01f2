#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <memory>
#include <span>
#include <string_view>

namespace vantorel {

class CipherEntryPoints;

/// The digests and random bytes of OpenSSL's crypto library. It must be bound, by `encryptorInitialize` or by the
/// cipher that holds it, before any of them is called. What the library refuses is posted.
class ZoCipherCallMapper {
public:
    ZoCipherCallMapper();
    ~ZoCipherCallMapper();

    bool isBound() const;

    Status md4(ByteView data, std::span<std::byte, 16> digest) const;
    Status md5(ByteView data, std::span<std::byte, 16> digest) const;
    Status sha1(ByteView data, std::span<std::byte, 20> digest) const;
    Status sha256(ByteView data, std::span<std::byte, 32> digest) const;
    Status hmacMd5(ByteView key, ByteView data, std::span<std::byte, 16> digest) const;
    Status hmacSha256(ByteView key, ByteView data, std::span<std::byte, 32> digest) const;

    /// Transforms all of `in` with the start of the key's stream.
    Status rc4(ByteView key, ByteView in, ByteSpan out) const;

    Status RAND_bytes(ByteSpan bytes) const;

    /// Takes the oldest error from the library's queue for this thread; 0 when there is none.
    unsigned long ERR_get_error() const;

    /// The bare entry points, for the ciphers of this room.
    CipherEntryPoints& entries() const { return *entries_; }

private:
    std::unique_ptr<CipherEntryPoints> entries_;
};

/// Finds and binds the crypto library, unless the mapper is bound. A configured name is the only one tried.
Status encryptorInitialize(ZoCipherCallMapper& mapper, std::string_view configuredName = {});

} // namespace vantorel
