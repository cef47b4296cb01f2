#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace vantorel {

/// The key under which an owner keeps its secrets. It serves as DES key and as initialisation vector.
using MemoryBufferKey = std::array<std::byte, 8>;

/// Holds one UTF-16 secret, either encrypted (as a new buffer is) or clear. An owner keeps the encrypted buffer, and
/// decrypts it into a second one for as long as it needs the text. Every byte given up is zeroed first.
///
/// A call on a buffer in the wrong state fails and changes nothing; exhausted memory leaves the buffer empty.
class ZoMemoryBuffer {
public:
    ZoMemoryBuffer() = default;
    ZoMemoryBuffer(ZoMemoryBuffer&& other) noexcept;
    ZoMemoryBuffer& operator=(ZoMemoryBuffer&& other) noexcept;
    ~ZoMemoryBuffer() { setEmpty(); }

    /// Stores the text encrypted. A buffer that was made clear refuses.
    Status set(std::u16string_view text, const MemoryBufferKey& key);

    /// Becomes an encrypted copy of the encrypted source.
    Status init(const ZoMemoryBuffer& source);

    /// Becomes the clear text of the encrypted source. A wrong key gives garbage of the right length.
    Status init(const ZoMemoryBuffer& source, const MemoryBufferKey& key);

    /// Becomes a clear text of so many zero units, for the caller to fill through `writableText`.
    Status len(std::size_t units);

    /// Shortens a clear text, zeroing what is cut off.
    void truncate(std::size_t units);

    /// Wipes the content; the buffer stays encrypted or clear.
    void setEmpty();

    /// The length of the secret in UTF-16 units, in either state.
    std::size_t length() const { return length_; }
    bool empty() const { return length_ == 0; }
    bool isEncrypted() const { return state_ == State::Encrypted; }

    /// The clear text, with a NUL behind it. It is empty for an encrypted buffer.
    std::u16string_view text() const;
    std::span<char16_t> writableText();

    /// The encrypted form; equal texts under one key give equal bytes. It is empty for a clear buffer.
    ByteView encryptedBytes() const;

private:
    enum class State { Encrypted, Clear };

    Status allocate(State state, std::size_t units);
    ByteSpan block() const { return writableBytesOf(data_, size_); }

    char16_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t length_ = 0;
    State state_ = State::Encrypted;
};

} // namespace vantorel
