/*
 * Keeps a UTF-16 secret in one heap allocation of whole DES blocks. `size_` counts its bytes with
 * all filling, while `length_` counts the units of the secret. All memory comes from `allocate`,
 * which first wipes and frees the old content. `set` encrypts in place, and the keyed `init`
 * decrypts into a temporary clear buffer that it then moves into this one.
 */
#include "support/crypto/memory_buffer.h"

#include "support/base/memory.h"
#include "support/crypto/des.h"
#include "support/crypto/messages.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vantorel {
namespace {

constexpr int notEncryptedReason = 1;

Status failNotEncrypted() {
    return fail(SqlState::General, CryptoMessage::SecretInWrongState, notEncryptedReason);
}

std::size_t encryptedSizeOf(std::size_t units) {
    // Rounds up to whole blocks of 8 bytes: 5 units are 10 bytes and take 16.
    return (units * sizeof(char16_t) + desBlockSize - 1) / desBlockSize * desBlockSize;
}

/// The cipher lives for one call and wipes itself, so no key stays behind in a buffer.
Status runCipher(ByteView in, ByteSpan out, const MemoryBufferKey& key, CipherDir direction) {
    DESwCBCEncryptor des;
    RETURN_IF_FAILED(des.SetIV(key));
    RETURN_IF_FAILED(des.SetKey(key, direction));
    return direction == CipherDir::Encrypt ? des.EncryptData(in, out, in.size()) : des.DecryptData(in, out, in.size());
}

} // namespace

ZoMemoryBuffer::ZoMemoryBuffer(ZoMemoryBuffer&& other) noexcept {
    *this = std::move(other);
}

ZoMemoryBuffer& ZoMemoryBuffer::operator=(ZoMemoryBuffer&& other) noexcept {
    // Moving a buffer onto itself must not reach `setEmpty`, which would destroy the secret.
    // Otherwise the source ends up empty but keeps its state, and only one of the two owns the
    // memory.
    if (this != &other) {
        setEmpty();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        length_ = std::exchange(other.length_, 0);
        state_ = other.state_;
    }
    return *this;
}

void ZoMemoryBuffer::setEmpty() {
    if (data_ != nullptr) {
        ramWipe(data_, size_);
        ramFreeC(data_);
    }
    data_ = nullptr;
    size_ = 0;
    length_ = 0;
}

Status ZoMemoryBuffer::allocate(State state, std::size_t units) {
    setEmpty();
    state_ = state;
    if (units == 0) {
        return Status::Ok;
    }
    // Keeps the extra unit and the rounding below from wrapping to a small size.
    if (units > std::numeric_limits<std::size_t>::max() / sizeof(char16_t) - desBlockSize) {
        return failOutOfMemory();
    }
    // A clear text is decrypted in whole blocks and has a terminator.
    const std::size_t size = encryptedSizeOf(state == State::Clear ? units + 1 : units);
    data_ = static_cast<char16_t*>(ramAllocC(size));
    if (data_ == nullptr) {
        return Status::Failed;
    }
    // The zeros serve as the terminator of a clear text and as defined filling behind a text that
    // `set` encrypts.
    std::memset(data_, 0, size);
    size_ = size;
    length_ = units;
    return Status::Ok;
}

Status ZoMemoryBuffer::set(std::u16string_view text, const MemoryBufferKey& key) {
    if (!isEncrypted()) {
        return failNotEncrypted();
    }
    RETURN_IF_FAILED(allocate(State::Encrypted, text.size()));
    copyBytes(data_, bytesOf(text));
    return runCipher(block(), block(), key, CipherDir::Encrypt);
}

Status ZoMemoryBuffer::init(const ZoMemoryBuffer& source) {
    if (!source.isEncrypted()) {
        return failNotEncrypted();
    }
    // Copying onto itself would free the source before it is read.
    if (this != &source) {
        RETURN_IF_FAILED(allocate(State::Encrypted, source.length_));
        copyBytes(data_, source.block());
    }
    return Status::Ok;
}

Status ZoMemoryBuffer::init(const ZoMemoryBuffer& source, const MemoryBufferKey& key) {
    if (!source.isEncrypted()) {
        return failNotEncrypted();
    }
    ZoMemoryBuffer clear;
    Status status = clear.len(source.length_);
    if (succeeded(status)) {
        status = runCipher(source.block(), clear.block(), key, CipherDir::Decrypt);
        // Decryption writes whole blocks, over the terminator too. With 5 units it fills 16 bytes,
        // and cutting to the same length zeroes those from byte 10 on, even if a wrong key left
        // garbage there.
        clear.truncate(source.length_);
    }
    *this = std::move(clear);
    // The source is read in full before this buffer is replaced, so both may be the same object.
    // If memory ran out, this one becomes empty and clear.
    return status;
}

Status ZoMemoryBuffer::len(std::size_t units) {
    return allocate(State::Clear, units);
}

void ZoMemoryBuffer::truncate(std::size_t units) {
    if (!isEncrypted() && data_ != nullptr) {
        length_ = std::min(length_, units);
        // Runs even when the length stays the same, which the keyed `init` relies on.
        wipeKeyMaterial(block().subspan(length_ * sizeof(char16_t)));
    }
}

std::u16string_view ZoMemoryBuffer::text() const {
    return isEncrypted() || data_ == nullptr ? u"" : std::u16string_view(data_, length_);
}

std::span<char16_t> ZoMemoryBuffer::writableText() {
    return {data_, isEncrypted() ? 0 : length_};
}

ByteView ZoMemoryBuffer::encryptedBytes() const {
    return isEncrypted() ? block() : ByteSpan();
}

} // namespace vantorel
