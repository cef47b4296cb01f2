#pragma once

#include "support/crypto/cipher.h"
#include "support/crypto/cipher_mapper.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

struct evp_cipher_ctx_st;
struct evp_cipher_st;
struct rc4_key_st;

namespace vantorel {

/// A cipher that runs in OpenSSL's crypto library. Set its strength, call `initialize`, then key it.
class LibraryCipher : public ZoCrypto {
public:
    /// The only file to try for the library; it counts until the library is bound. An empty name is ignored.
    void setCryptoLibName(std::string_view name);
    LibraryCipher& setCipherStrength(int bits);
    Status initialize() { return encryptorInitialize(mapper_, libraryName_); }

    /// Binds the library when that has not been done; null after a failure.
    const ZoCipherCallMapper* getCipherMapper() { return succeeded(initialize()) ? &mapper_ : nullptr; }

protected:
    LibraryCipher(std::size_t blockSize, int strength) : ZoCrypto(blockSize), strength_(strength) {}

    int strength() const { return strength_; }

    /// The strength in bytes.
    std::size_t strengthBytes() const;
    const ZoCipherCallMapper& mapper() const { return mapper_; }

private:
    ZoCipherCallMapper mapper_;
    std::string libraryName_;
    int strength_;
};

/// A block cipher whose CBC chain runs inside the library, from one call to the next. The first block after a new key,
/// vector or setting starts the chain and fixes the direction; a block in the other direction fails.
class LibraryBlockCipher : public LibraryCipher {
public:
    ~LibraryBlockCipher() override;

    Status SetKey(ByteView key, CipherDir direction) override;
    Status SetIV(ByteView vector) override;
    Status ProcessBlock(ByteSpan block, ByteView chain, CipherDir direction) override;

    /// With the library's padding on, decryption holds a block back: the first comes out as zeros, and each later one
    /// as the block before it.
    LibraryBlockCipher& setPadding(bool padding);

protected:
    using LibraryCipher::LibraryCipher;

    static constexpr std::size_t longestKey = 32;

private:
    virtual std::size_t keySize() const = 0;
    virtual const evp_cipher_st* libraryCipher() const = 0;

    bool startChain(CipherDir direction);
    bool update(ByteSpan block, CipherDir direction);

    std::array<std::byte, longestKey> key_{};
    bool padding_ = false;
    evp_cipher_ctx_st* context_ = nullptr;
};

/// The strength is 256 unless set; any other than 128 and 256 selects AES-192.
class AESwCBCEncryptor final : public LibraryBlockCipher {
public:
    AESwCBCEncryptor();

private:
    std::size_t keySize() const override;
    const evp_cipher_st* libraryCipher() const override;
};

/// The strength 112, which is the default, selects two keys; any other selects three.
class DES3Encryptor final : public LibraryBlockCipher {
public:
    DES3Encryptor();

private:
    std::size_t keySize() const override;
    const evp_cipher_st* libraryCipher() const override;
};

/// The key has as many bits as the strength, 128 unless set. Its stream goes on from one call to the next.
class RC4Encryptor final : public LibraryCipher {
public:
    RC4Encryptor();
    ~RC4Encryptor() override;

    Status SetKey(ByteView key, CipherDir direction) override;
    Status ProcessData(ByteView in, ByteSpan out) override;

private:
    std::unique_ptr<rc4_key_st> state_;
};

} // namespace vantorel
