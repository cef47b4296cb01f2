#pragma once

#include "support/base/bytes.h"
#include "support/base/memory.h"
#include "support/base/status.h"
#include "tds/packet/channel.h"
#include "tds/packet/packet_header.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vantorel {

/// Cuts a request into packets and sends them: `beginMessage`, any number of appends, `endMessage`.
/// A send that fails or times out breaks the channel.
class TdsNetWriteBuffer {
public:
    /// Starts afresh on a newly opened transport, outside any transaction. An earlier packet size is kept.
    Status attach(TdsChannel& channel);

    /// Takes the size that the server granted, between two messages. Without TLS, as many packets leave in one send
    /// as cover the smaller of `driverSendBufferSize` and the transport's send buffer. A failure changes nothing.
    Status setPacketSize(std::uint32_t size, std::size_t driverSendBufferSize);
    std::size_t packetSize() const { return packetSize_; }

    /// The transaction in which the following requests run; 0 is none.
    void setTransactionDescriptor(std::uint64_t descriptor) { transactionDescriptor_ = descriptor; }

    /// Starts the first packet, with the ALL_HEADERS block where the type and the TDS version call for it.
    /// A message that was not ended is dropped; if a part of it has been sent, it must be ended first.
    Status beginMessage(TdsPacketType type);

    Status appendByte(std::uint8_t value) { return appendNumber<std::uint8_t>(value); }

    /// Little-endian. The width is always spelled out: `appendNumber<std::uint16_t>(length)`.
    template <typename Number>
    Status appendNumber(std::type_identity_t<Number> value) {
        return appendBytes(bytesOf(&value, sizeof value));
    }

    Status appendBytes(ByteView data) {
        if (data.size() <= packetEnd_ - writePos_) [[likely]] {
            copyBytes(buffer_.get() + writePos_, data);
            writePos_ += data.size();
            return Status::Ok;
        }
        return appendAcrossPackets(data);
    }

    Status appendBytesReversed(ByteView data);
    Status appendUtf16(std::u16string_view text) { return appendBytes(bytesOf(text)); }

    /// Has `endMessage` tell the server to ignore the message.
    void requestIgnore() { ignoreRequested_ = true; }

    /// Sends the rest of the message, and behind it an attention that was asked for in the meantime.
    Status endMessage();

    bool broken() const { return channel_ != nullptr && channel_->broken(); }

    /// Whether a message has been begun and not ended yet.
    bool messageOpen() const { return packetEnd_ != 0; }
    /// Whether a packet of the open message has gone to the server already.
    bool messagePartSent() const { return messageOpen() && partSent_; }
    /// Drops the open message, of which nothing may have been sent; the line is then free without a reply.
    void discardMessage();

    /// Overwrites what the buffer still holds of sent messages, after one that carried credentials.
    void wipeBuffer() {
        if (buffer_) {
            ramWipe(buffer_.get(), capacity_);
        }
    }

private:
    Status resize(std::size_t packetSize, std::size_t sendSize);
    bool needsAllHeaders() const;
    Status appendAllHeaders();
    Status appendAcrossPackets(ByteView data);
    Status startPacket();
    void writeHeader(TdsPacketStatus status, std::size_t length);
    Status flush();

    // headerPos_ <= writePos_ <= packetEnd_ <= sendSize_ <= capacity_
    std::unique_ptr<std::byte[]> buffer_;
    std::size_t writePos_ = 0;
    std::size_t packetEnd_ = 0;
    std::size_t headerPos_ = 0;
    std::size_t packetSize_ = 0;
    std::size_t sendSize_ = 0; ///< a whole number of packets
    std::size_t capacity_ = 0;

    TdsChannel* channel_ = nullptr;
    std::uint64_t transactionDescriptor_ = 0;
    TdsPacketType packetType_{};
    std::uint8_t packetNumber_ = 0;
    bool ignoreRequested_ = false;
    bool partSent_ = false;
};

} // namespace vantorel
