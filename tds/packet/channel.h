#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace vantorel {

class ZoTCPIP;

/// What the packet layer reads of a connection's options and of its negotiated state.
struct TdsPacketSettings {
    static constexpr std::int32_t defaultReadBufferSize = 32768;
    static constexpr std::int32_t defaultSocketReadSize = 24576;

    std::uint32_t tdsVersion = 0;
    std::int32_t driverReadBufferSize = defaultReadBufferSize;
    std::int32_t socketReadSize = defaultSocketReadSize;
    std::int32_t queryTimeout = 0; ///< the connection's option, in seconds; negative is none
    bool enableCancelTimeout = false;
    bool urgentAttention = false; ///< OutOfBandBehavior is not 0
    bool useLegacyTransactionManager = false;
    bool plainTransport = true; ///< EncryptionMethod asks for no TLS

    /// The edges among the versions that the login acknowledgement gives.
    static constexpr std::uint32_t lastVersionBeforeTds72 = 0x72090001;
    static constexpr std::uint32_t lastVersionOfTds72 = 0x730A0002;

    bool isTds72OrLater() const { return tdsVersion > lastVersionBeforeTds72; }
    bool isTds73OrLater() const { return tdsVersion > lastVersionOfTds72; }
};

/// Posts the general error with a text of the protocol engine behind it.
[[gnu::cold]] Status failWithTdsText(std::u16string_view text);

/// The line to the server that a connection's packet reader and writer share. The connection supplies the virtual
/// functions.
///
/// One thread owns it at a time; another may call `sendAttention`, `attentionPending` and `broken`.
class TdsChannel {
public:
    TdsChannel() = default;
    TdsChannel(const TdsChannel&) = delete;
    TdsChannel& operator=(const TdsChannel&) = delete;
    virtual ~TdsChannel() = default;

    /// Asked anew for each use, since the logon may replace it.
    virtual ZoTCPIP& transport() = 0;

    /// Whether the limit in force is a query's, which an attention can answer, and not a connection's or a logon's.
    virtual bool inQueryTimeoutMode() const = 0;
    virtual void useQueryTimeout(std::uint64_t seconds) = 0;
    virtual void useConnectionTimeout() = 0;

    /// Closes and drops the connection's internal statement after the line has failed. That statement may be the one
    /// that is reading or writing, so it must outlive its running call.
    virtual void dropInternalStatement() = 0;

    /// Cancels the current request. While that is still being written, the attention follows its last packet.
    /// No second attention is sent before the first is acknowledged.
    Status sendAttention();
    bool attentionPending() const { return attentionPending_; }

    /// A broken channel carries nothing until the reader and the writer are attached again.
    bool broken() const { return broken_; }

    /// For a reply that cannot be followed any further: posts the text, breaks the channel and closes the transport.
    [[gnu::cold]] Status protocolError(std::u16string_view text);

    TdsPacketSettings settings;

private:
    friend class TdsNetReadBuffer;
    friend class TdsNetWriteBuffer;

    void restart();
    void openRequest();
    Status closeRequest();
    /// For a request of which nothing went out: an attention asked for meanwhile has nothing to cancel.
    void dropRequest();
    Status send(ByteView packets, bool secret);
    Status sendAttentionLocked();
    Status requireIntact();
    void shutDown();
    Status lose();

    std::atomic<bool> attentionPending_ = false;
    std::atomic<bool> broken_ = false;
    bool attentionPrecedesRequest_ = false; ///< so its acknowledgement comes ahead of the request's reply

    std::mutex sendLock_; ///< held to send an attention, and for the two flags below
    bool requestOpen_ = false;
    bool attentionDeferred_ = false;
};

} // namespace vantorel
