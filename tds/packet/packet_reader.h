#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"
#include "tds/packet/channel.h"
#include "tds/packet/packet_header.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vantorel {

class ZoDataSink;

/// Reads one reply as a stream of bytes, across packet boundaries.
///
/// Reading past the end of the reply fails, unless an attention is pending: then the next message follows on.
/// A query time-out cancels the request, discards its reply and leaves the channel usable. Any other time-out, a
/// failure of the transport and a malformed packet break the channel.
class TdsNetReadBuffer {
public:
    /// How far the packets have been taken apart. With the bytes of `copyRestToSink` it lets another reader go on.
    struct Framing {
        TdsPacketHeader header;
        std::size_t headerBytes = 0;  ///< of a header that has arrived in part
        std::size_t pendingBytes = 0; ///< data of the current packet that has not been made available
        bool lastPacketSeen = true;   ///< stays set between replies
    };

    TdsNetReadBuffer() = default;
    TdsNetReadBuffer(const TdsNetReadBuffer&) = delete;
    TdsNetReadBuffer& operator=(const TdsNetReadBuffer&) = delete;
    virtual ~TdsNetReadBuffer() = default;

    /// Starts afresh on a newly opened transport. The first buffer is kept. Unusable sizes take their defaults.
    Status attach(TdsChannel& channel);

    /// Discards what is left of the previous reply, and reads the first byte of the next into `currentToken`.
    Status beginReply();

    /// Gives 0 after a failure.
    Status readByte(std::uint8_t& value) { return readNumber(value); }

    /// A little-endian number; 0 after a failure.
    template <typename Number>
    Status readNumber(Number& value) {
        if (sizeof value <= packetEnd_ - readPos_) [[likely]] {
            value = loadLittleEndian<Number>(buffer_.data() + readPos_);
            readPos_ += sizeof value;
            return Status::Ok;
        }
        return readNumberAcrossPackets(value);
    }

    Status readBytes(ByteSpan target) {
        if (target.size() <= packetEnd_ - readPos_) [[likely]] {
            copyBytes(target.data(), buffer_.subspan(readPos_, target.size()));
            readPos_ += target.size();
            return Status::Ok;
        }
        return readAcrossPackets(target);
    }

    Status readBytesReversed(ByteSpan target);

    Status skipBytes(std::uint64_t count) {
        if (count <= packetEnd_ - readPos_) [[likely]] {
            readPos_ += static_cast<std::size_t>(count);
            return Status::Ok;
        }
        return skipAcrossPackets(count);
    }

    /// The bytes that can be used in place, and then skipped. They stay valid until a read goes beyond them.
    ByteView available() const { return {buffer_.data() + readPos_, packetEnd_ - readPos_}; }
    /// Moves past the first `count` bytes of `available()`, which must have them; they stay valid as before.
    void skipAvailable(std::size_t count) { readPos_ += count; }

    /// Makes at least one byte available, or fails.
    Status makeAvailable();

    /// Whether every byte of the reply has been read. It may have to wait, because the last packet can be empty.
    Status checkReplyUsedUp(bool& usedUp);

    /// Discards the rest of the reply and, with an attention pending, every message up to its acknowledgement.
    /// There is nothing to discard on a broken channel.
    Status drainReply();

    /// Moves the unread rest of the reply into the sink as it came, packet headers included, and ends the sink's
    /// data. Then it awaits a pending acknowledgement. Take `framing` first.
    Status copyRestToSink(ZoDataSink& sink);

    /// The state in which the unread rest of the reply begins.
    Framing framing() const;

    bool attentionPending() const { return channel_ != nullptr && channel_->attentionPending(); }

    /// For the token stream, once it has read the whole DONE token that acknowledges the attention.
    void acknowledgeAttention();

    bool broken() const { return channel_ != nullptr && channel_->broken(); }

    /// For a reply that cannot be followed any further: posts the text and breaks the channel.
    [[gnu::cold]] Status protocolError(std::u16string_view text) {
        return channel_ != nullptr ? channel_->protocolError(text) : failWithTdsText(text);
    }
    std::size_t capacity() const { return capacity_; }

    /// The token that the token stream handles next; 0 at the end of the reply.
    std::uint8_t currentToken = 0;

protected:
    /// Gives the next bytes of the stream, at least one. They may be cut anywhere, and stay valid until the next call.
    virtual Status fill(ByteView& bytes);

    /// Forgets the buffered bytes and goes on from this state with what `fill` gives. It needs no channel.
    void resume(const Framing& framing);

private:
    static constexpr std::size_t doneTokenSize = 13;

    /// Kept out of `readNumber`, so that a number at hand needs no room on its caller's stack.
    template <typename Number>
    [[gnu::noinline]] Status readNumberAcrossPackets(Number& value) {
        Number assembled{};
        const Status status = readAcrossPackets(writableBytesOf(&assembled, sizeof assembled));
        value = failed(status) ? Number{} : assembled;
        return status;
    }

    bool messageReceived() const { return framing_.lastPacketSeen && framing_.pendingBytes == 0; }

    Status readAcrossPackets(ByteSpan target);
    Status skipAcrossPackets(std::uint64_t count);

    void beginMessage();
    Status refill();
    Status advance();
    Status readHeader();
    Status skipBufferedPackets();
    Status skipMessage();
    Status leavePreviousReply();

    void rememberTail(ByteView data);
    bool scanForAttentionAck();
    Status skipThroughAttentionAck();
    Status awaitAttentionAck();
    Status handleTimeout();

    // readPos_ <= packetEnd_ <= buffer_.size()
    ByteView buffer_;
    std::size_t readPos_ = 0;
    std::size_t packetEnd_ = 0;
    Framing framing_;

    /// The last bytes of the message so far, zeros in front of them.
    std::array<std::byte, doneTokenSize> tail_{};

    TdsChannel* channel_ = nullptr;
    std::unique_ptr<std::byte[]> storage_;
    std::size_t capacity_ = 0;
    std::size_t socketReadSize_ = 0;
};

} // namespace vantorel
