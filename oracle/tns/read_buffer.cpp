/*
 * Turns the socket's byte stream into single TNS packets and opens protected DATA packets in
 * place. `readPacket` starts from bytes carried over by an earlier call, reads on until the length
 * field and then the whole packet are there, and puts a surplus into the carry area. `openPacket`
 * then decrypts and checks the digest, in that order, each step moving the end of the payload
 * forward. Failures leave through `failRead`, which empties the current packet and either keeps a
 * partial one or breaks the line. `attach` must come first, since it provides the area.
 */
#include "oracle/tns/messages.h"
#include "oracle/tns/net_buffer.h"

#include "framework/connect/socket.h"
#include "framework/diag/errors.h"
#include "support/crypto/cipher.h"
#include "support/crypto/library_ciphers.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vantorel {

namespace {

constexpr std::size_t lengthFieldSize = 2;
constexpr std::size_t encryptionTrailerSize = 2;
constexpr std::chrono::milliseconds unlimitedWaitSlice{1000};

// A read waits as long as the caller's time-out lets it, and while a break of ours is outstanding no longer than the
// recovery's limit. A wait without any limit goes on in slices, so that a break that another thread sends meanwhile
// (SQLCancel) bounds it too once it is seen.
ZoNetStatus receiveWithin(TnsLink& link, ZoTCPIP& transport, ByteSpan room, std::size_t& arrived) {
    // The loop overwrites the transport's time-out on every turn, so the caller's value is saved
    // here and put back after the loop.
    const std::chrono::milliseconds callerLimit = transport.ioTimeout();
    ZoNetStatus outcome = ZoNetStatus::Ok;
    for (;;) {
        if (link.breakPending) {
            link.startRecoveryClock(callerLimit);
        }
        std::chrono::milliseconds wait = link.recoveryWait(callerLimit);
        const bool sliced = wait.count() == 0;
        if (sliced) {
            wait = unlimitedWaitSlice;
        }
        transport.setIoTimeout(wait);
        outcome = transport.readPipeWith(room, arrived, {.secret = link.secretReplies});
        // Only the end of a slice on an open line goes round again; a time-out under a real limit
        // is the caller's to handle.
        if (outcome != ZoNetStatus::TimedOut || !sliced || !transport.connected()) {
            break;
        }
    }
    transport.setIoTimeout(callerLimit);
    return outcome;
}

} // namespace

TTCStatus TTCNetReadBuffer::attach(CharacterConverter* converter, std::int32_t codePage, std::uint16_t sdu) {
    length_ = 0;
    carry_.reset();
    carryCount_ = 0;
    // Back to the length field alone, so the first read on a new session cannot ask for more than
    // two bytes.
    readAhead_ = lengthFieldSize;
    const TTCStatus outcome = allocate(sdu);
    status_ = TTCStatus::Ok;
    setCodePage(converter, codePage);
    return outcome;
}

void TTCNetReadBuffer::resetForReply() {
    status_ = TTCStatus::Ok;
    position_ = 0;
    length_ = 0;
}

// A time-out that left the line open keeps the part of the packet that had arrived, so that the next read finishes
// that packet (the recovery after a break reads on from there). Every other failure drops it with the current packet.
TTCStatus TTCNetReadBuffer::failRead(TTCStatus status, std::size_t received) {
    position_ = 0;
    length_ = 0;
    carryCount_ = 0;
    // A time-out before the first byte leaves nothing to keep, and the next call begins with a
    // fresh packet.
    if (status == TTCStatus::TimedOut && received != 0 && keepPartial(received)) {
        return status;
    }
    // Bytes that arrived behind the packet and found no room are lost as well: the stream is out of step.
    if (status == TTCStatus::ConnectionLost || status == TTCStatus::ProtocolError || status == TTCStatus::OutOfMemory) {
        link_->breakLine();
    }
    return status;
}

bool TTCNetReadBuffer::keepPartial(std::size_t received) {
    const ZoTCPIP* transport = link_->socket ? link_->socket->transport() : nullptr;
    if (transport == nullptr || !transport->connected()) {
        return false;
    }
    if (!carry_) {
        // Sized like the packet area because `readPacket` swaps the two.
        carry_.reset(new (std::nothrow) std::byte[capacity_]);
        if (!carry_) {
            return false;
        }
    }
    copyBytes(carry_.get(), ByteView(buffer_, received));
    carryCount_ = received;
    return true;
}

TTCStatus TTCNetReadBuffer::receiveInto(std::size_t& received) {
    ZoTCPIP* transport = link_->socket ? link_->socket->transport() : nullptr;
    if (transport == nullptr || buffer_ == nullptr) {
        return TTCStatus::ConnectionLost;
    }
    std::size_t arrived = 0;
    // Callers come here only while `received` is below a target that `readAhead_` covers, so the
    // subtraction cannot wrap and the room is not empty.
    const ByteSpan room(buffer_ + received, readAhead_ - received);
    switch (receiveWithin(*link_, *transport, room, arrived)) {
    case ZoNetStatus::Ok:
        received += arrived;
        return TTCStatus::Ok;
    case ZoNetStatus::ConnectionLost:
        return TTCStatus::ConnectionLost;
    case ZoNetStatus::TimedOut:
        // Closing comes before the return to `failRead`, whose `keepPartial` looks at the
        // connection to decide whether the partial packet is worth keeping.
        if (closeOnTimeout) {
            ignoreOutcome(transport->closePipe());
        }
        ignoreOutcome(fail(Error::Timeout));
        return TTCStatus::TimedOut;
    default:
        return TTCStatus::ProtocolError;
    }
}

TTCStatus TTCNetReadBuffer::readPacket() {
    std::size_t received = 0;
    if (carryCount_ != 0) {
        // Exchanging the areas avoids a copy: the carried bytes already lie at the front of their
        // area, and the old packet area becomes the next carry area. Pointers into the previous
        // packet are stale from here on.
        std::swap(storage_, carry_);
        buffer_ = storage_.get();
        received = std::exchange(carryCount_, 0);
    }
    status_ = TTCStatus::Ok;
    position_ = 0;
    length_ = 0;
    while (received < lengthFieldSize) {
        if (const TTCStatus outcome = receiveInto(received); outcome != TTCStatus::Ok) {
            return failRead(outcome, received);
        }
    }
    packetLength_ = loadBigEndian<std::uint16_t>(buffer_);
    // This must precede the growth of `readAhead_`, which bounds every read into the area. With a
    // capacity of 512, lengths 7 and 513 both fail here.
    if (packetLength_ < tnsHeaderSize || packetLength_ > capacity_) {
        return failRead(TTCStatus::ProtocolError);
    }
    // Grows to the largest packet seen, so that one read can fetch a small packet together with
    // what follows it.
    readAhead_ = std::max<std::size_t>(readAhead_, packetLength_);
    while (received < packetLength_) {
        if (const TTCStatus outcome = receiveInto(received); outcome != TTCStatus::Ok) {
            return failRead(outcome, received);
        }
    }
    // With a read-ahead of 300, a packet of 100 bytes may arrive with 150 more; those 150 are
    // carried, and the next call may find a whole packet in them without touching the socket.
    if (received > packetLength_) {
        if (!carry_) {
            carry_.reset(new (std::nothrow) std::byte[capacity_]);
            if (!carry_) {
                return failRead(TTCStatus::OutOfMemory);
            }
        }
        carryCount_ = received - packetLength_;
        copyBytes(carry_.get(), ByteView(buffer_ + packetLength_, carryCount_));
    }
    length_ = packetLength_;
    packetType_ = static_cast<TnsPacketType>(buffer_[4]);
    packetFlags_ = static_cast<std::uint8_t>(buffer_[5]);
    position_ = tnsHeaderSize;
    return openPacket();
}

TTCStatus TTCNetReadBuffer::openPacket() {
    const TnsTransform& transform = link_->transform;
    // A DATA packet of exactly 10 bytes has only its data flags and nothing to open.
    if (packetType_ != TnsPacketType::Data || length_ <= tnsDataPayloadOffset || !transform.active()) {
        return TTCStatus::Ok;
    }
    std::size_t end = length_;
    if (transform.encryption != TnsEncryption::None) {
        RETURN_IF_FAILED(openCiphertext(end));
    } else if (transform.acceptServicePacket && buffer_[tnsDataPayloadOffset] == tnsServicePacketMagic) {
        // The payload stays as it arrived: no digest is taken off and `length_` keeps the wire
        // length.
        return TTCStatus::Ok;
    }
    if (transform.integrity != TnsIntegrity::None) {
        RETURN_IF_FAILED(checkDigest(end));
    }
    // Set only after both steps have passed, since they work on `end` and still need the full
    // length.
    length_ = end;
    return TTCStatus::Ok;
}

TTCStatus TTCNetReadBuffer::rejectPacket(std::int32_t message) {
    link_->recordFailure({.status = TTCStatus::Error, .message = message});
    link_->breakLine();
    // `failRead` does not break the line for `Error`, hence the explicit call before it; it does
    // make the rejected packet unreadable by setting its length to 0.
    return failRead(TTCStatus::Error);
}

// A sealed packet ends with two bytes behind its ciphertext: the padding count + 1 (0 for a stream cipher) and 0.
TTCStatus TTCNetReadBuffer::openCiphertext(std::size_t& end) {
    const TnsTransform& transform = link_->transform;
    const std::size_t n = length_;
    ZoCrypto* cipher = transform.receiveCipher;
    // The length test stands before the look at the last byte and keeps the subtraction below from
    // wrapping.
    if (cipher == nullptr || n < tnsDataPayloadOffset + encryptionTrailerSize || buffer_[n - 1] != std::byte{0}) {
        return rejectPacket(static_cast<std::int32_t>(TnsMessage::TransformCheckFailed));
    }
    const std::size_t cipherLength = n - tnsDataPayloadOffset - encryptionTrailerSize;
    const ByteSpan ciphertext(buffer_ + tnsDataPayloadOffset, cipherLength);
    const std::size_t blockSize = cipherBlockSize(transform.encryption);
    if (blockSize == 0) {
        if (buffer_[n - 2] != std::byte{0} || failed(cipher->DecryptData(ciphertext, ciphertext, cipherLength))) {
            return rejectPacket(static_cast<std::int32_t>(TnsMessage::TransformCheckFailed));
        }
        end = n - encryptionTrailerSize;
        return TTCStatus::Ok;
    }
    // With 8-byte blocks, 13 payload bytes take 3 of padding: 16 bytes of ciphertext, then 4 and
    // 0, so `n` is 28. Padding is 4 - 1 = 3 and `end` becomes 28 - 2 - 3 = 23, which is 10 + 13. A
    // stored 0 wraps to 255 and fails the block size test.
    const auto padding = static_cast<std::uint8_t>(static_cast<std::uint8_t>(buffer_[n - 2]) - 1);
    if (padding >= blockSize || padding > cipherLength || cipherLength % blockSize != 0) {
        return rejectPacket(static_cast<std::int32_t>(TnsMessage::TransformCheckFailed));
    }
    Status opened = Status::Ok;
    if (isDesFamily(transform.encryption)) {
        // Each direction chains on from the last block that the other one carried.
        if (cipherLength != 0 && transform.sendCipher != nullptr) {
            // Has to happen before the call below, which works in place and overwrites this last
            // ciphertext block.
            opened = transform.sendCipher->SetIV(ciphertext.last(blockSize));
        }
        if (succeeded(opened)) {
            opened = cipher->EncryptData(ciphertext, ciphertext, cipherLength);
        }
    } else {
        opened = cipher->DecryptData(ciphertext, ciphertext, cipherLength);
        cipher->markKeyPending();
    }
    if (failed(opened)) {
        return rejectPacket(static_cast<std::int32_t>(TnsMessage::TransformCheckFailed));
    }
    end = n - encryptionTrailerSize - padding;
    return TTCStatus::Ok;
}

// Without encryption one 0 byte follows the digest; with it, `openCiphertext` has already taken
// the trailer off. For a clear packet with 50 payload bytes and a 20-byte digest the length is 81:
// `e` drops to 80, the digest lies at 60 to 79, and `end` becomes 60.
TTCStatus TTCNetReadBuffer::checkDigest(std::size_t& end) {
    const TnsTransform& transform = link_->transform;
    const std::size_t size = digestSize(transform.integrity);
    const auto reject = [this] { return rejectPacket(static_cast<std::int32_t>(TnsMessage::TransformCheckFailed)); };
    std::size_t e = end;
    if (transform.encryption == TnsEncryption::None) {
        if (buffer_[e - 1] != std::byte{0}) {
            return reject();
        }
        --e;
    }
    RC4Encryptor* stream = transform.integrityReceiveStream;
    const ZoCipherCallMapper* mapper = stream != nullptr ? stream->getCipherMapper() : nullptr;
    // Guarantees that the digest does not reach back into the header or data flags.
    if (mapper == nullptr || e < tnsDataPayloadOffset + size) {
        return reject();
    }
    std::array<std::byte, 20> received{};
    std::array<std::byte, 20> computed{};
    const ByteSpan digestPlace(buffer_ + e - size, size);
    // Saved first, because the stream's output is about to replace the digest in the packet.
    copyBytes(received.data(), digestPlace);
    const std::array<std::byte, 20> zeros{};
    // The hash covers the payload followed by what the stream makes of `size` zeros, written where
    // the digest stood. The stream thus takes part in the check, and its calls must follow the
    // order of the packets.
    Status outcome = stream->ProcessData(ByteView(zeros).first(size), digestPlace);
    const ByteView covered(buffer_ + tnsDataPayloadOffset, e - tnsDataPayloadOffset);
    if (succeeded(outcome)) {
        outcome = transform.integrity == TnsIntegrity::Md5
                      ? mapper->md5(covered, std::span<std::byte, 16>(computed.data(), 16))
                      : mapper->sha1(covered, std::span<std::byte, 20>(computed.data(), 20));
    }
    // Only `size` bytes count: an MD5 digest fills 16 of the 20.
    if (failed(outcome) || !std::equal(received.begin(), received.begin() + size, computed.begin())) {
        return reject();
    }
    end = e - size;
    return TTCStatus::Ok;
}

} // namespace vantorel
