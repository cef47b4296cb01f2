#pragma once

#include "oracle/logon/connection_data.h"
#include "oracle/logon/secret_bytes.h"
#include "oracle/logon/service_keys.h"
#include "oracle/ttc/buffer.h"
#include "oracle/ttc/session.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

class TTCServer;

/// What a statement keeps in the describe cache; the session deletes it.
class TTCDescribeCacheValue {
public:
    virtual ~TTCDescribeCacheValue() = default;
};

struct TTCDescribeCacheEntry {
    std::u16string key;
    std::uint32_t word = 0;
    std::unique_ptr<TTCDescribeCacheValue> value;
};

/// Statistics of the describe caches of the process; updated without a lock.
struct TTCDescribeCacheCounters {
    static std::atomic<std::int32_t> statements;
    static std::atomic<std::int32_t> lookups;
    static std::atomic<std::int32_t> hits;
    static std::atomic<std::int32_t> full;
};

/// Who logs on: a named user, or the operating system's user without a name.
enum class LogonKind : std::int32_t { User = 1, External = 2 };

/// The capability block that the client sends in the data-type negotiation: the compile-time array of 38 bytes and
/// the runtime array of 7, each behind its length byte.
struct TTCCapabilities {
    static constexpr std::size_t compileTimeCount = 38;
    static constexpr std::size_t runtimeCount = 7;
    static constexpr std::size_t size = compileTimeCount + runtimeCount + 2;

    TTCCapabilities();

    std::uint8_t& compileTime(std::size_t index) { return bytes[1 + index]; }
    std::uint8_t& runtime(std::size_t index) { return bytes[2 + compileTimeCount + index]; }

    std::array<std::uint8_t, size> bytes;
};

/// The session with one Oracle server over one TNS connection: the transport, the session's pair of packet buffers,
/// what the connect and the logon negotiate, the ciphers of native network encryption, the password proof in transit,
/// the cursors whose close is deferred and the describe cache. The connection creates one for every attach and
/// deletes it after the detach. One thread uses it at a time.
class TTCServer : public TTCSession, public TTCBuffer {
public:
    static constexpr std::uint32_t defaultBindLimit = 4000;
    static constexpr std::uint32_t objectValueLimitBefore10gR2 = 112;
    static constexpr std::int32_t lengthsCountBytes = 1;
    static constexpr std::int32_t lengthsCountCharacters = 2;

    TTCServer(TTCErrorHandler* errorHandler, std::uint16_t cursorCacheLimit, std::uint16_t describeCacheLimit,
              std::array<bool, 4> optimizations = {});
    ~TTCServer() override;

    /// Opens the transport and runs CONNECT with the connection data, which must outlive the session.
    TTCStatus serverAttach(TTCConnData& data);

    /// Negotiates services, protocol and data types and logs on. The socket runs under the login time-out until it
    /// returns, with the connection time-out again on every way out.
    TTCStatus beginSession(LogonKind kind);

    // Calls on the session as a whole.
    TTCStatus logoff();
    /// 14 commits, 15 rolls back.
    TTCStatus endTransaction(std::uint8_t code);
    /// 0 switches it off, any other value on; the server is asked only when the state changes.
    TTCStatus setAutoCommit(std::int16_t state);
    TTCStatus sendBreak();
    /// Closes the cursors whose close was deferred, the latest first, through the statements' close call; failures
    /// are dropped.
    TTCStatus closePendingCursors(const std::function<TTCStatus(std::int16_t cursor)>& closeCursorNow);
    /// Ends the TNS connection and returns the session to the state before the attach.
    TTCStatus detach();
    /// Gives the line up while a reply is half read, when the rest of it can no longer be found: the server is told
    /// that the session ends, as by `detach`, and the session is no longer connected. The buffers and the transport
    /// stay for the call that unwinds, until `detach` or the session's end.
    void abandonSession();

    void resetCipherStreams() override;

    /// Chooses the client's character set against the server's, and the code page and limits that follow.
    void selectCharacterSets(std::int16_t serverCharsetId, std::uint8_t serverFlags);

    TTCConnData* connectionData() const { return connectionData_; }
    /// A session that is not attached has no connection data yet; `selectCharacterSets` then uses this one.
    void setConnectionData(TTCConnData& data) { connectionData_ = &data; }

    // The negotiated state, which the statements read.
    std::int32_t sessionCodePage = 4;
    std::uint32_t maxBytesPerCharacter = 1;
    std::uint32_t maxBindBytes = defaultBindLimit;
    std::uint32_t maxBindCharacters = defaultBindLimit;
    std::uint32_t maxNationalBindCharacters = defaultBindLimit;
    std::uint32_t maxColumnCharacters = defaultBindLimit;
    std::uint32_t maxNationalColumnCharacters = defaultBindLimit;
    std::uint32_t objectValueLimit = objectValueLimitBefore10gR2;
    /// The character-length-semantics level: 2 when the lengths of text count characters, 1 when they count bytes.
    /// Nothing that the server sends on logon says it, so the session counts bytes.
    std::int32_t characterLengthSemantics = lengthsCountBytes;
    std::int16_t clientCharsetId = 31;
    std::uint8_t charsetFlags = 0;
    /// The first two bytes of the server's protocol answer: its protocol version, then the byte that follows it.
    std::array<std::uint8_t, 2> protocolVersionBytes{};
    /// -1 while unknown, else the last state that the server accepted.
    std::int16_t autoCommitState = -1;
    const std::uint16_t cursorCacheLimit;
    std::uint16_t describeCacheLimit;
    const std::array<bool, 4> optimizations;
    TTCCapabilities clientCapabilities;
    /// Cursor numbers whose close waits for the next batch.
    std::vector<std::int16_t> deferredCloses;
    std::vector<TTCDescribeCacheEntry> describeCache;

    // What the native services negotiated.
    SecretBytes sharedSecret;
    SecretBytes serverKeyMaterial;
    ServiceKeys serviceKeys;

    // The password proof of the last logon, sent in its second call.
    SecretText passwordData;
    SecretText sessionKeyData;

private:
    friend class TTCLogon;

    void emptyDescribeCache();
    TTCStatus exchangeCall(TTCFunction function);
    /// A DATA packet that says the session ends; no reply comes.
    TTCStatus sendEndOfSession();

    TTCConnData* connectionData_ = nullptr;
};

} // namespace vantorel
