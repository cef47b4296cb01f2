#pragma once

#include "support/base/status.h"
#include "support/crypto/memory_buffer.h"

#include <array>
#include <span>
#include <string_view>

namespace vantorel {

/// The key that an owner's letters give, for as long as one operation needs it. It is wiped at the end.
class [[nodiscard]] CredentialKey {
public:
    static constexpr std::size_t letterCount = 16;

    explicit CredentialKey(std::span<const char, letterCount> letters);
    CredentialKey(const CredentialKey&) = delete;
    CredentialKey& operator=(const CredentialKey&) = delete;
    ~CredentialKey();

    operator const MemoryBufferKey&() const { return bytes_; }

private:
    MemoryBufferKey bytes_;
};

/// The random letters under which an owner keeps its secrets in memory.
class KeyLetters {
public:
    /// Draws new letters, which makes whatever was encrypted under the old ones unreadable.
    Status draw();

    CredentialKey key() const { return CredentialKey(letters_); }

    Status encrypt(ZoMemoryBuffer& buffer, std::u16string_view text) const { return buffer.set(text, key()); }
    Status decrypt(ZoMemoryBuffer& clear, const ZoMemoryBuffer& buffer) const { return clear.init(buffer, key()); }

private:
    std::array<char, CredentialKey::letterCount> letters_{};
};

/// One secret under letters of its own, which are drawn anew for each text.
class StoredSecret {
public:
    Status store(std::u16string_view text);
    Status reveal(ZoMemoryBuffer& clear) const { return letters_.decrypt(clear, buffer_); }
    void clear() { buffer_.setEmpty(); }
    bool empty() const { return buffer_.empty(); }

private:
    KeyLetters letters_;
    ZoMemoryBuffer buffer_;
};

/// A connection's user name and password, both encrypted under its letters.
struct Credentials {
    KeyLetters letters;
    ZoMemoryBuffer userName;
    ZoMemoryBuffer password;
    bool userNameFromDataSource = false;
    bool passwordFromDataSource = false;
    /// Under `Workaround::KeepSession`, the connection string that the session was opened with.
    StoredSecret openedWith;
};

} // namespace vantorel
