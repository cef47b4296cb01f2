#include "tds/packet/packet_writer.h"

#include "framework/diag/errors.h"
#include "support/net/tcpip.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace vantorel {
namespace {

constexpr std::size_t initialPacketSize = 4096;
constexpr std::size_t smallestPacketSize = 512;
constexpr std::size_t largestPacketSize = std::numeric_limits<std::uint16_t>::max();

} // namespace

Status TdsNetWriteBuffer::attach(TdsChannel& channel) {
    channel_ = &channel;
    channel.restart();
    headerPos_ = writePos_ = packetEnd_ = 0;
    transactionDescriptor_ = 0;
    return buffer_ ? Status::Ok : resize(initialPacketSize, initialPacketSize);
}

Status TdsNetWriteBuffer::setPacketSize(std::uint32_t size, std::size_t driverSendBufferSize) {
    if (size < smallestPacketSize || size > largestPacketSize) {
        return failWithTdsText(u" The server asked for a TDS packet size that cannot be used.");
    }
    std::size_t packets = 1;
    if (channel_ != nullptr && channel_->settings.plainTransport && size <= driverSendBufferSize) {
        const std::size_t wanted =
            std::min<std::size_t>(channel_->transport().tcpSettings().sendBufferSize, driverSendBufferSize);
        packets = std::max(packets, (wanted + size - 1) / size);
    }
    return resize(size, packets * size);
}

Status TdsNetWriteBuffer::resize(std::size_t packetSize, std::size_t sendSize) {
    if (capacity_ < sendSize) {
        std::unique_ptr<std::byte[]> larger(new (std::nothrow) std::byte[sendSize]);
        if (!larger) {
            return failOutOfMemory();
        }
        buffer_ = std::move(larger);
        capacity_ = sendSize;
    }
    packetSize_ = packetSize;
    sendSize_ = sendSize;
    headerPos_ = writePos_ = packetEnd_ = 0;
    return Status::Ok;
}

Status TdsNetWriteBuffer::beginMessage(TdsPacketType type) {
    if (channel_ == nullptr || !buffer_) {
        return fail(Error::LinkFailure);
    }
    RETURN_IF_FAILED(channel_->requireIntact());
    channel_->openRequest();
    packetType_ = type;
    packetNumber_ = 0;
    ignoreRequested_ = false;
    partSent_ = false;
    writePos_ = 0;
    RETURN_IF_FAILED(startPacket());
    return needsAllHeaders() ? appendAllHeaders() : Status::Ok;
}

bool TdsNetWriteBuffer::needsAllHeaders() const {
    const TdsPacketSettings& settings = channel_->settings;
    return settings.isTds72OrLater() &&
           (packetType_ == TdsPacketType::SqlBatch || packetType_ == TdsPacketType::Rpc ||
            (packetType_ == TdsPacketType::TransactionManager && !settings.useLegacyTransactionManager));
}

Status TdsNetWriteBuffer::appendAllHeaders() {
    constexpr std::uint32_t totalLength = 22;
    constexpr std::uint32_t headerLength = 18;
    constexpr std::uint16_t transactionDescriptorHeader = 2;
    constexpr std::uint32_t outstandingRequests = 1;
    RETURN_IF_FAILED(appendNumber<std::uint32_t>(totalLength));
    RETURN_IF_FAILED(appendNumber<std::uint32_t>(headerLength));
    RETURN_IF_FAILED(appendNumber<std::uint16_t>(transactionDescriptorHeader));
    RETURN_IF_FAILED(appendNumber<std::uint64_t>(transactionDescriptor_));
    return appendNumber<std::uint32_t>(outstandingRequests);
}

Status TdsNetWriteBuffer::appendAcrossPackets(ByteView data) {
    while (!data.empty()) {
        if (writePos_ == packetEnd_) {
            RETURN_IF_FAILED(startPacket());
        }
        const std::size_t count = std::min(data.size(), packetEnd_ - writePos_);
        copyBytes(buffer_.get() + writePos_, data.first(count));
        writePos_ += count;
        data = data.subspan(count);
    }
    return Status::Ok;
}

Status TdsNetWriteBuffer::appendBytesReversed(ByteView data) {
    for (std::size_t left = data.size(); left != 0; --left) {
        RETURN_IF_FAILED(appendBytes(data.subspan(left - 1, 1)));
    }
    return Status::Ok;
}

Status TdsNetWriteBuffer::startPacket() {
    if (writePos_ + packetSize_ > sendSize_) {
        partSent_ = true;
        RETURN_IF_FAILED(flush());
    }
    headerPos_ = writePos_;
    packetEnd_ = headerPos_ + packetSize_;
    writePos_ += tdsHeaderSize;
    ++packetNumber_;
    writeHeader(TdsPacketStatus::MoreFollows, packetSize_);
    return Status::Ok;
}

void TdsNetWriteBuffer::writeHeader(TdsPacketStatus status, std::size_t length) {
    TdsPacketHeader header{.type = packetType_, .status = status, .packetId = packetNumber_};
    header.setLength(length);
    storeUnaligned(buffer_.get() + headerPos_, header);
}

Status TdsNetWriteBuffer::endMessage() {
    writeHeader(ignoreRequested_ ? TdsPacketStatus::Abandoned : TdsPacketStatus::EndOfMessage, writePos_ - headerPos_);
    RETURN_IF_FAILED(flush());
    return channel_->closeRequest();
}

void TdsNetWriteBuffer::discardMessage() {
    headerPos_ = writePos_ = packetEnd_ = 0;
    if (channel_ != nullptr) {
        channel_->dropRequest();
    }
}

Status TdsNetWriteBuffer::flush() {
    const ByteView packets(buffer_.get(), writePos_);
    headerPos_ = writePos_ = packetEnd_ = 0;
    const bool holdsCredentials = packetType_ == TdsPacketType::Login7 || packetType_ == TdsPacketType::Sspi;
    return channel_->send(packets, holdsCredentials);
}

} // namespace vantorel
