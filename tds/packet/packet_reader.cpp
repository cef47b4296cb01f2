/*
 * Turns the packets of a reply into a plain stream of bytes. fill brings in raw bytes, readHeader
 * takes off each header, and advance exposes the packet's data between readPos_ and packetEnd_;
 * the inline readers take from there and come here only when it runs short. framing_ carries a
 * header or packet that a buffer cuts in two, and tail_ the end of the message, where an
 * attention's acknowledgement is looked for. On a channel, attach comes first and beginReply opens
 * each reply.
 */
#include "tds/packet/packet_reader.h"

#include "framework/diag/errors.h"
#include "support/net/tcpip.h"
#include "support/stream/data_stream.h"
#include "tds/packet/messages.h"

#include <algorithm>
#include <new>
#include <utility>

namespace vantorel {
namespace {

constexpr std::byte doneToken{0xFD};
constexpr std::byte doneAttention{0x20};
// One token byte, 2 of status, 2 of command and 4 of row count; from TDS 7.2 on the count takes 8,
// which gives the 13 of doneTokenSize.
constexpr std::size_t doneTokenSizeBeforeTds72 = 9;

std::size_t sizeOrDefault(std::int32_t size, std::int32_t least, std::int32_t defaultSize) {
    return static_cast<std::size_t>(size >= least ? size : defaultSize);
}

std::uint64_t cancelTimeoutOf(const TdsPacketSettings& settings) {
    constexpr std::uint64_t defaultSeconds = 15;
    // An option of 0 gives 15 seconds, -1 gives 0 and 40 gives 40.
    return settings.queryTimeout == 0 ? defaultSeconds : static_cast<std::uint64_t>(std::max(settings.queryTimeout, 0));
}

} // namespace

Status TdsNetReadBuffer::attach(TdsChannel& channel) {
    channel_ = &channel;
    channel.restart();
    resume({});
    currentToken = 0;
    const TdsPacketSettings& settings = channel.settings;
    if (!storage_) {
        // The least size holds a header and one byte of data: a setting of 8 becomes 32768, while
        // 9 is kept.
        const std::size_t size =
            sizeOrDefault(settings.driverReadBufferSize, tdsHeaderSize + 1, TdsPacketSettings::defaultReadBufferSize);
        storage_.reset(new (std::nothrow) std::byte[size]);
        if (!storage_) {
            return failOutOfMemory();
        }
        capacity_ = size;
    }
    // A read must fit into storage_, which keeps its size from the first attach: with 4096 bytes
    // there, a socket read size of 24576 is cut to 4096.
    socketReadSize_ =
        std::min(capacity_, sizeOrDefault(settings.socketReadSize, 1, TdsPacketSettings::defaultSocketReadSize));
    return Status::Ok;
}

// A default Framing has lastPacketSeen set and nothing pending, so resume({}) leaves the reader
// between replies.
void TdsNetReadBuffer::resume(const Framing& framing) {
    buffer_ = {};
    readPos_ = 0;
    packetEnd_ = 0;
    framing_ = framing;
    tail_ = {};
}

TdsNetReadBuffer::Framing TdsNetReadBuffer::framing() const {
    Framing unread = framing_;
    // advance has already taken the exposed bytes off pendingBytes, so the unread ones are added
    // back: 100 pending and 20 unread give 120.
    unread.pendingBytes += available().size();
    return unread;
}

Status TdsNetReadBuffer::beginReply() {
    currentToken = 0;
    RETURN_IF_FAILED(leavePreviousReply());
    beginMessage();
    return readByte(currentToken);
}

Status TdsNetReadBuffer::leavePreviousReply() {
    if (channel_ == nullptr) {
        return fail(Error::LinkFailure);
    }
    RETURN_IF_FAILED(channel_->requireIntact());
    // The flag is used up even if the attention has been acknowledged since; waiting for it then
    // would swallow the new reply.
    if (std::exchange(channel_->attentionPrecedesRequest_, false) && attentionPending()) {
        return skipThroughAttentionAck();
    }
    RETURN_IF_FAILED(skipBufferedPackets());
    // The rest of the old message is still on its way and would otherwise be taken for the new
    // reply.
    if (!messageReceived()) {
        return skipMessage();
    }
    // What arrived before the request was sent is no answer to it, and may date from before TLS began.
    resume({});
    return Status::Ok;
}

Status TdsNetReadBuffer::readAcrossPackets(ByteSpan target) {
    while (!target.empty()) {
        RETURN_IF_FAILED(makeAvailable());
        const std::size_t count = std::min(target.size(), available().size());
        copyBytes(target.data(), available().first(count));
        readPos_ += count;
        target = target.subspan(count);
    }
    return Status::Ok;
}

Status TdsNetReadBuffer::readBytesReversed(ByteSpan target) {
    RETURN_IF_FAILED(readBytes(target));
    std::reverse(target.begin(), target.end());
    return Status::Ok;
}

Status TdsNetReadBuffer::skipAcrossPackets(std::uint64_t count) {
    while (count != 0) {
        RETURN_IF_FAILED(makeAvailable());
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(count, available().size()));
        readPos_ += step;
        count -= step;
    }
    return Status::Ok;
}

Status TdsNetReadBuffer::makeAvailable() {
    for (;;) {
        bool usedUp = false;
        RETURN_IF_FAILED(checkReplyUsedUp(usedUp));
        if (!usedUp) {
            return Status::Ok;
        }
        // The message ended before the caller had its bytes. With an attention pending, the
        // acknowledgement may still come in a later message, so reading goes on there, unless this
        // message's tail already holds it.
        if (!attentionPending() || scanForAttentionAck()) {
            return failWithTdsText(u" Unexpected end to TDS protocol stream.");
        }
        beginMessage();
    }
}

Status TdsNetReadBuffer::checkReplyUsedUp(bool& usedUp) {
    usedUp = false;
    if (broken()) {
        // With nothing left available, the inline readers cannot go on serving old bytes and fail
        // here too.
        readPos_ = packetEnd_;
        return channel_->requireIntact();
    }
    // A packet without data or a header cut short exposes nothing, so this repeats until there is
    // a byte or the message ends.
    while (readPos_ == packetEnd_ && !messageReceived()) {
        if (readPos_ == buffer_.size()) {
            RETURN_IF_FAILED(refill());
        }
        RETURN_IF_FAILED(advance());
    }
    usedUp = readPos_ == packetEnd_;
    return Status::Ok;
}

void TdsNetReadBuffer::beginMessage() {
    // lastPacketSeen must be cleared, or the message would count as received before its first
    // header is read.
    framing_ = {.lastPacketSeen = false};
    tail_ = {};
}

Status TdsNetReadBuffer::refill() {
    ByteView bytes;
    RETURN_IF_FAILED(fill(bytes));
    buffer_ = bytes;
    readPos_ = 0;
    packetEnd_ = 0;
    return Status::Ok;
}

/// Makes the next run of buffered data available, which is empty when only a header or a part of one was there.
Status TdsNetReadBuffer::advance() {
    if (framing_.pendingBytes == 0) {
        RETURN_IF_FAILED(readHeader());
    }
    // A packet of 4096 bytes carries 4088 of data; if the buffer holds 1000 of them, 3088 stay
    // pending for the next buffer.
    const std::size_t count = std::min(framing_.pendingBytes, buffer_.size() - readPos_);
    framing_.pendingBytes -= count;
    packetEnd_ = readPos_ + count;
    rememberTail(available());
    return Status::Ok;
}

Status TdsNetReadBuffer::readHeader() {
    // If a buffer ends after 3 header bytes, headerBytes is 3 and the next call copies the other
    // 5.
    const ByteSpan missing = writableBytesOf(&framing_.header, tdsHeaderSize).subspan(framing_.headerBytes);
    const std::size_t count = std::min(missing.size(), buffer_.size() - readPos_);
    copyBytes(missing.data(), buffer_.subspan(readPos_, count));
    readPos_ += count;
    packetEnd_ = readPos_;
    if (count < missing.size()) {
        framing_.headerBytes += count;
        return Status::Ok;
    }
    framing_.headerBytes = 0;
    // A smaller length would wrap around in the subtraction below; exactly 8 is a valid packet
    // without data.
    if (framing_.header.length() < tdsHeaderSize) {
        constexpr std::u16string_view text = u" The server sent a TDS packet that is shorter than its header.";
        resume({});
        return channel_ != nullptr ? channel_->protocolError(text) : failWithTdsText(text);
    }
    framing_.pendingBytes = framing_.header.length() - tdsHeaderSize;
    framing_.lastPacketSeen = framing_.header.status == TdsPacketStatus::EndOfMessage;
    return Status::Ok;
}

/// Stops at the end of the message or of the buffer.
Status TdsNetReadBuffer::skipBufferedPackets() {
    readPos_ = packetEnd_;
    while (!messageReceived() && readPos_ < buffer_.size()) {
        // Discarded data passes through advance too, which keeps tail_ up to date for
        // scanForAttentionAck.
        RETURN_IF_FAILED(advance());
        readPos_ = packetEnd_;
    }
    return Status::Ok;
}

Status TdsNetReadBuffer::skipMessage() {
    RETURN_IF_FAILED(skipBufferedPackets());
    while (!messageReceived()) {
        RETURN_IF_FAILED(refill());
        RETURN_IF_FAILED(skipBufferedPackets());
    }
    return Status::Ok;
}

Status TdsNetReadBuffer::drainReply() {
    currentToken = 0;
    if (broken()) {
        resume({});
        return Status::Ok;
    }
    if (!attentionPending()) {
        RETURN_IF_FAILED(skipMessage());
    }
    // A cancel may have come in the meantime.
    return attentionPending() ? awaitAttentionAck() : Status::Ok;
}

Status TdsNetReadBuffer::copyRestToSink(ZoDataSink& sink) {
    for (;;) {
        // Taken before the skip, so that the span covers the unread data and the packets behind it
        // with their headers; after a refill it is 0.
        const std::size_t start = readPos_;
        RETURN_IF_FAILED(skipBufferedPackets());
        RETURN_IF_FAILED(sink.writeData(buffer_.subspan(start, readPos_ - start), /*more=*/!messageReceived()));
        if (messageReceived()) {
            return drainReply();
        }
        RETURN_IF_FAILED(refill());
    }
}

void TdsNetReadBuffer::rememberTail(ByteView data) {
    const std::size_t count = std::min(data.size(), tail_.size());
    // Four new bytes move the 13-byte tail left by 4 and fill its last 4 places; 13 or more
    // replace it whole. A DONE token split between packets is thus still found in one piece.
    std::shift_left(tail_.begin(), tail_.end(), static_cast<std::ptrdiff_t>(count));
    copyBytes(tail_.data() + (tail_.size() - count), data.last(count));
}

void TdsNetReadBuffer::acknowledgeAttention() {
    // The same token must not acknowledge a later attention too.
    tail_ = {};
    if (channel_ != nullptr) {
        channel_->attentionPending_ = false;
    }
}

/// Only at the end of a message is a DONE token certain to be one; anywhere else the same bytes may be row data.
bool TdsNetReadBuffer::scanForAttentionAck() {
    // The shorter token starts at tail_[4], the longer at tail_[0]. In a message too short for it,
    // a zero stands there and does not match.
    const ByteView done =
        ByteView(tail_).last(channel_->settings.isTds72OrLater() ? doneTokenSize : doneTokenSizeBeforeTds72);
    if (done[0] != doneToken || (done[1] & doneAttention) != doneAttention) {
        return false;
    }
    acknowledgeAttention();
    return true;
}

Status TdsNetReadBuffer::skipThroughAttentionAck() {
    // The acknowledgement can follow rows that were already on their way, so whole messages are discarded.
    RETURN_IF_FAILED(skipMessage());
    // If the current message was already read to its end, the skip above did nothing and its tail
    // is examined first.
    while (!scanForAttentionAck()) {
        beginMessage();
        RETURN_IF_FAILED(skipMessage());
    }
    return Status::Ok;
}

Status TdsNetReadBuffer::awaitAttentionAck() {
    if (!channel_->settings.enableCancelTimeout) {
        return skipThroughAttentionAck();
    }
    channel_->useQueryTimeout(cancelTimeoutOf(channel_->settings));
    const ErrorMark mark;
    if (failed(skipThroughAttentionAck())) {
        mark.removeSince();
        return fail(Error::LinkFailure, TdsPacketMessage::CancelNotAcknowledged);
    }
    return Status::Ok;
}

Status TdsNetReadBuffer::fill(ByteView& bytes) {
    RETURN_IF_FAILED(channel_->requireIntact());
    std::size_t received = 0;
    const ZoNetStatus status = channel_->transport().readPipe({storage_.get(), socketReadSize_}, received);
    if (status == ZoNetStatus::TimedOut) {
        return handleTimeout();
    }
    if (failed(status)) {
        return channel_->lose();
    }
    bytes = {storage_.get(), received};
    return Status::Ok;
}

/// The interrupted read fails whatever becomes of the cancel.
Status TdsNetReadBuffer::handleTimeout() {
    // drainReply below reads through fill, so a time-out during the wait for the acknowledgement
    // comes back here; giving up the channel ends the recursion.
    if (attentionPending()) {
        postErrorMsg(Error::LinkFailure, TdsPacketMessage::CancelNotAcknowledged);
        return channel_->lose();
    }
    postError(Error::Timeout);
    if (!channel_->inQueryTimeoutMode()) {
        // A late reply would answer the next request.
        channel_->shutDown();
        return Status::Failed;
    }
    // Without a cancel limit, the wait runs under the connection's limit; otherwise
    // awaitAttentionAck sets one.
    if (!channel_->settings.enableCancelTimeout) {
        channel_->useConnectionTimeout();
    }
    // Success alone is not enough: sendAttention also returns Ok when it defers the attention
    // behind an open request, and then there is no acknowledgement to wait for.
    if (failed(channel_->sendAttention()) || !attentionPending()) {
        return channel_->lose();
    }
    ignoreOutcome(drainReply());
    channel_->useConnectionTimeout();
    return Status::Failed;
}

} // namespace vantorel
