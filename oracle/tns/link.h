#pragma once

#include "oracle/tns/status.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace vantorel {

class BaseSocket;
class RC4Encryptor;
class ZoCrypto;

/// Native network encryption algorithms, by the ids that the negotiation exchanges.
enum class TnsEncryption : std::uint8_t {
    None = 0,
    Rc4_40 = 1,
    Des = 2,
    Rc4_256 = 6,
    Rc4_56 = 8,
    Rc4_128 = 10,
    Des3_112 = 11,
    Des3_168 = 12,
    Aes128 = 15,
    Aes192 = 16,
    Aes256 = 17,
};

/// Native network integrity algorithms. Every id other than 0 and `Md5` is taken as SHA-1.
enum class TnsIntegrity : std::uint8_t { None = 0, Md5 = 1, Sha1 = 3 };

[[nodiscard]] bool isStreamCipher(TnsEncryption encryption);
[[nodiscard]] bool isDesFamily(TnsEncryption encryption);
/// 0 for no encryption and for RC4, 8 for DES and 3DES, 16 for AES.
[[nodiscard]] std::size_t cipherBlockSize(TnsEncryption encryption);
/// 0, 16 for MD5, 20 for SHA-1.
[[nodiscard]] std::size_t digestSize(TnsIntegrity integrity);

/// The per-packet transform of DATA packets that the native network services negotiated. The negotiation creates the
/// ciphers and streams and owns them; the packet layer only borrows them, and applies the transform whenever an id is
/// not `None`. An id is set only together with its ciphers or streams.
struct TnsTransform {
    TnsEncryption encryption = TnsEncryption::None;
    TnsIntegrity integrity = TnsIntegrity::None;
    ZoCrypto* sendCipher = nullptr;
    ZoCrypto* receiveCipher = nullptr;
    /// RC4 streams whose output over zero bytes keys each packet's digest, one for each direction.
    RC4Encryptor* integritySendStream = nullptr;
    RC4Encryptor* integrityReceiveStream = nullptr;
    /// While set, with integrity on and encryption off, a DATA packet whose payload starts with the native services
    /// magic byte 0xDE is taken unchecked: the server may answer the protocol negotiation that way. The logon sets it
    /// around that one exchange only; every other packet is checked.
    bool acceptServicePacket = false;

    [[nodiscard]] bool active() const { return encryption != TnsEncryption::None || integrity != TnsIntegrity::None; }
};

/// What the packet layer and the attach record about a failure.
struct TnsFailure {
    TTCStatus status = TTCStatus::Error;
    /// A catalog message of the Oracle engine; 0 takes the status's own message.
    std::int32_t message = 0;
    std::int32_t nativeError = 0;
    /// The record's text, which replaces the catalog's; empty for none.
    std::u16string_view text;
    /// The server was not reachable: the connection reports it with the connection-failure SQLSTATE.
    bool connectFailure = false;
};

/// The line of one session: its transport, its state and its transform, shared by the packet buffers of the session
/// and of all its statements. The session object derives from it and supplies the virtual functions; the packet
/// layer never deletes anything through it.
class TnsLink {
public:
    TnsLink();
    TnsLink(const TnsLink&) = delete;
    TnsLink& operator=(const TnsLink&) = delete;
    virtual ~TnsLink();

    /// Records a failure on the session's error handler.
    virtual void recordFailure(const TnsFailure& failure) = 0;
    /// Marks the latest record as meaning that the server was not reachable.
    virtual void markLatestAsConnectFailure() = 0;
    /// Restarts the negotiated ciphers and integrity streams after a break/reset exchange.
    virtual void resetCipherStreams() = 0;

    /// Shorthand: records a status with its own message, or with the message given, and answers the status.
    TTCStatus fail(TTCStatus status, std::int32_t message = 0);

    /// Closes the transport and marks the session as not connected: after a lost line, a malformed packet or a failed
    /// transform check the stream cannot be followed any further.
    void breakLine();
    /// The one way out of a reply that cannot be followed: records `ProtocolError` (with the message given, else its
    /// own), closes the line and answers `ProtocolError`.
    TTCStatus protocolError(std::int32_t message = 0);

    /// Created by the attach; null before.
    std::unique_ptr<BaseSocket> socket;
    /// From a successful transport open until the line is lost or the session detaches.
    bool connected = false;
    /// A break was sent and the server's MARKER is awaited. SQLCancel sets it from another thread than the one that
    /// reads the reply.
    std::atomic<bool> breakPending = false;
    /// The break of the call under way came from SQLCancel, not from a time-out: a call that it ends is reported as
    /// cancelled. Set with `breakPending` by the cancelling thread; the call clears it when it ends.
    std::atomic<bool> breakFromCancel = false;
    /// The connection's InterruptTimeout in seconds, under which replies are awaited while a break is pending.
    std::uint32_t interruptTimeoutSeconds = 0;

    /// The recovery after a break of ours has one limit as a whole: the server's MARKER, the reset and all that it
    /// still owes behind the reset come within the wait that was in force when the recovery began (the interrupt
    /// time-out when none was), however the reply pauses. The reading thread starts the clock when it first finds
    /// the break pending; once it runs, no read waits past its end. Starting it again while it runs changes nothing.
    void startRecoveryClock(std::chrono::milliseconds waitInForce);
    /// Ends the recovery's limit: the call is over, or a step that has its own limit begins.
    void stopRecoveryClock() { recoveryEnd_.reset(); }
    /// How long a read that the caller would let wait `callerLimit` (0: without a limit) may wait now: at most what
    /// is left of the recovery, and never 0 while the recovery runs (1 ms once it is over).
    [[nodiscard]] std::chrono::milliseconds recoveryWait(std::chrono::milliseconds callerLimit) const;
    /// Negotiated by ACCEPT: raised to 512 and lowered to 16384.
    std::uint16_t sdu = 4096;
    /// The server's byte-order word from ACCEPT.
    std::uint16_t byteOrder = 0;
    TnsTransform transform;
    /// While set, the packet log shows only the size of what is sent, or of what is received: the logon sets them
    /// around the packets that carry session keys, verifier data, the encrypted password or a security token.
    bool secretRequests = false;
    bool secretReplies = false;

private:
    std::optional<std::chrono::steady_clock::time_point> recoveryEnd_;
};

} // namespace vantorel
