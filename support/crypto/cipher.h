#pragma once

#include "support/base/bytes.h"
#include "support/base/memory.h"
#include "support/base/status.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace vantorel {

enum class CipherDir { Encrypt = 0, Decrypt = 1 };

inline void wipeKeyMaterial(ByteSpan bytes) {
    ramWipe(bytes.data(), bytes.size());
}

/// A symmetric cipher, with CBC chaining on top of its block operation. One thread uses an object at a time.
///
/// The whole-buffer operations process a partial last block whole, so both buffers must hold `length` rounded up to
/// the block size. They are either the same buffer or do not overlap. A key, vector or buffer that is too short fails.
class ZoCrypto {
public:
    static constexpr std::size_t maxBlockSize = 16;

    ZoCrypto(const ZoCrypto&) = delete;
    ZoCrypto& operator=(const ZoCrypto&) = delete;
    virtual ~ZoCrypto();

    /// Takes as many leading bytes as the cipher's key has.
    virtual Status SetKey(ByteView key, CipherDir direction) = 0;

    /// Takes one block as initialisation vector and as chaining value.
    virtual Status SetIV(ByteView vector);

    /// Transforms one block in place. A cipher that chains by itself ignores `chain`.
    virtual Status ProcessBlock(ByteSpan block, ByteView chain, CipherDir direction);

    /// Transforms all of `in` with a stream cipher.
    virtual Status ProcessData(ByteView in, ByteSpan out);

    /// Between two buffers the kept chain goes on. In place, every call starts from the initialisation vector and
    /// leaves the kept chain alone: wire formats are built on that.
    Status EncryptData(ByteView in, ByteSpan out, std::size_t length);

    /// Always goes on with the kept chain.
    Status DecryptData(ByteView in, ByteSpan out, std::size_t length);
    Status DecryptMoreData(ByteView in, ByteSpan out, std::size_t length) { return DecryptData(in, out, length); }

    /// Encrypts from the initialisation vector and leaves the kept chain alone.
    Status ProcessString(ByteView in, ByteSpan out, std::size_t length);

    /// The same for a text, whose last block is filled up with zeros.
    Status ProcessString(std::string_view text, ByteSpan out);

    /// 0 for a stream cipher.
    std::size_t blockSize() const { return blockSize_; }

    /// Has the next block load the stored key again; a cipher of the crypto library then starts from its vector.
    void markKeyPending() { keyPending_ = true; }

protected:
    explicit ZoCrypto(std::size_t blockSize) : blockSize_(blockSize) {}

    bool isKeyPending() const { return keyPending_; }
    void markKeyLoaded() { keyPending_ = false; }
    ByteView initialisationVector() const { return ByteView(vector_).first(blockSize_); }
    ByteSpan chainingValue() { return ByteSpan(chain_).first(blockSize_); }

    /// Posts that the cipher refused its key or its data.
    static Status refuse();

    /// Replaces `stored` by the first `size` bytes of the key, to be loaded at the next block.
    Status storeKey(ByteSpan stored, ByteView key, std::size_t size);

private:
    using Block = std::array<std::byte, maxBlockSize>;

    Status fitBlocks(ByteView& in, ByteSpan& out, std::size_t length) const;
    Status encryptBlocks(ByteView in, ByteSpan out, ByteSpan chain);

    std::size_t blockSize_;
    bool keyPending_ = true;
    Block vector_{};
    Block chain_{};
};

} // namespace vantorel
