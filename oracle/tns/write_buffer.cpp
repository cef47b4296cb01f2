/*
 * Builds outgoing TNS packets in place, adds digest and encryption, and passes them to the
 * transport. The usual order is attach, startMessage, the put calls, then sendPacket, which seals
 * a DATA packet before filling in its header. Block mode instead points buffer_ at a caller's
 * area, where the blockPut methods lay packets one behind another until endBlock returns to the
 * buffer's own storage. Both ways rely on capacity_ being lower than the real area by the largest
 * trailer, since seal appends without a bounds check.
 */
#include "oracle/tns/net_buffer.h"

#include "framework/connect/socket.h"
#include "framework/diag/errors.h"
#include "support/base/memory.h"
#include "support/crypto/cipher.h"
#include "support/crypto/library_ciphers.h"

#include <array>

namespace vantorel {

namespace {

constexpr std::size_t integrityOnlyTrailer = 1; // the byte 0 behind the digest
constexpr std::size_t cipherTrailer = 2;        // padding count + 1 (0 for a stream cipher), and 0
constexpr std::size_t dataFlagsOffset = 8;

} // namespace

TTCStatus TTCNetWriteBuffer::attach(CharacterConverter* converter, std::int32_t codePage, std::uint16_t sdu) {
    const TTCStatus outcome = allocate(sdu);
    // The full size is saved before reserveTrailer lowers capacity_. State and code page are set
    // even when the allocation failed.
    areaSize_ = capacity_;
    position_ = tnsHeaderSize;
    packetType_ = TnsPacketType::Unset;
    status_ = TTCStatus::Ok;
    if (outcome == TTCStatus::Ok) {
        reserveTrailer();
    }
    setCodePage(converter, codePage);
    return outcome;
}

std::size_t TTCNetWriteBuffer::trailerReserve() const {
    const TnsTransform& transform = link_->transform;
    const std::size_t digest = digestSize(transform.integrity);
    if (transform.encryption == TnsEncryption::None) {
        return digest == 0 ? 0 : digest + integrityOnlyTrailer;
    }
    const std::size_t blockSize = cipherBlockSize(transform.encryption);
    // The worst case for a block cipher is blockSize - 1 bytes of padding plus the two trailer
    // bytes, hence blockSize + 1. A 16-byte digest with 8-byte blocks reserves 16 + 9 = 25 bytes.
    return digest + (blockSize == 0 ? cipherTrailer : blockSize + 1);
}

// Works from areaSize_, so repeated calls do not shrink the capacity step by step. It must run
// again whenever the link's transform changes, or the trailer may not fit. A tiny area leaves room
// for the header and flags only.
void TTCNetWriteBuffer::reserveTrailer() {
    const std::size_t reserve = trailerReserve();
    capacity_ = areaSize_ > reserve + tnsDataPayloadOffset ? areaSize_ - reserve : tnsDataPayloadOffset;
}

void TTCNetWriteBuffer::startMessage(TnsPacketType type) {
    position_ = tnsHeaderSize;
    packetType_ = type;
    status_ = TTCStatus::Ok;
    if (type == TnsPacketType::Data) {
        // The flags take the first bytes behind the header, so the payload starts right after
        // them; setDataFlags can overwrite them later without moving position_.
        ignoreOutcome(putUb2(static_cast<std::uint16_t>(TnsDataFlags::None)));
    }
}

void TTCNetWriteBuffer::setDataFlags(TnsDataFlags flags) {
    if (buffer_ != nullptr && capacity_ >= tnsDataPayloadOffset) {
        storeBigEndian<std::uint16_t>(buffer_ + dataFlagsOffset, static_cast<std::uint16_t>(flags));
    }
}

void TTCNetWriteBuffer::wipe() {
    if (storage_) {
        // Clears the whole area, including the part reserved for the trailer, and uses storage_
        // because buffer_ may point into a block.
        ramWipe(storage_.get(), areaSize_);
    }
}

TTCStatus TTCNetWriteBuffer::sendBytes(ByteView bytes) {
    ZoTCPIP* transport = link_->socket ? link_->socket->transport() : nullptr;
    if (transport == nullptr) {
        return TTCStatus::ConnectionLost;
    }
    switch (transport->writePipe(bytes, {.secret = link_->secretRequests})) {
    case ZoNetStatus::Ok:
        return TTCStatus::Ok;
    case ZoNetStatus::Error:
    case ZoNetStatus::ConnectionLost:
        return TTCStatus::ConnectionLost;
    case ZoNetStatus::TimedOut:
        // A time-out is recorded as such here, but the caller sees ProtocolError.
        ignoreOutcome(fail(Error::Timeout));
        return TTCStatus::ProtocolError;
    default:
        return TTCStatus::ProtocolError;
    }
}

TTCStatus TTCNetWriteBuffer::sendPacket() {
    if (!link_->socket || link_->socket->transport() == nullptr || buffer_ == nullptr) {
        return TTCStatus::ConnectionLost;
    }
    if (packetType_ == TnsPacketType::Data) {
        // Must come before the header is written: sealing moves position_, and the packet length
        // is taken from it. A position of 300 is stored as 01 2C.
        RETURN_IF_FAILED(seal());
    }
    if (packetType_ == TnsPacketType::Unset) {
        return status_ = TTCStatus::NoPacketType;
    }
    buffer_[4] = static_cast<std::byte>(packetType_);
    storeBigEndian<std::uint16_t>(buffer_, static_cast<std::uint16_t>(position_));
    return sendBytes(packet());
}

// Sends the bytes as they stand, with no sealing and no header written, so the packets must
// already be complete.
TTCStatus TTCNetWriteBuffer::sendRaw() {
    if (buffer_ == nullptr) {
        return TTCStatus::ConnectionLost;
    }
    return sendBytes(packet());
}

// Appends the digest, encrypts payload and digest together, then adds the trailer in clear. A
// packet without payload is left as it is, even with a transform active.
TTCStatus TTCNetWriteBuffer::seal() {
    const TnsTransform& transform = link_->transform;
    if (!transform.active() || position_ <= tnsDataPayloadOffset) {
        return TTCStatus::Ok;
    }
    std::size_t n = position_;
    const std::size_t digest = digestSize(transform.integrity);
    if (digest != 0) {
        RC4Encryptor* stream = transform.integritySendStream;
        const ZoCipherCallMapper* mapper = stream != nullptr ? stream->getCipherMapper() : nullptr;
        const std::array<std::byte, 20> zeros{};
        const ByteSpan place(buffer_ + n, digest);
        std::array<std::byte, 20> computed{};
        // Encrypting zeros leaves bare key stream in the digest's place. The hash below covers
        // payload and key stream, so it depends on the key; the result then overwrites the key
        // stream. Each sealed packet advances the stream, so packets must be sealed in sending
        // order.
        if (mapper == nullptr || failed(stream->ProcessData(ByteView(zeros).first(digest), place))) {
            return status_ = TTCStatus::Error;
        }
        const ByteView covered(buffer_ + tnsDataPayloadOffset, n + digest - tnsDataPayloadOffset);
        const Status computedDigest = transform.integrity == TnsIntegrity::Md5
                                          ? mapper->md5(covered, std::span<std::byte, 16>(computed.data(), 16))
                                          : mapper->sha1(covered, std::span<std::byte, 20>(computed.data(), 20));
        if (failed(computedDigest)) {
            return status_ = TTCStatus::Error;
        }
        copyBytes(place.data(), ByteView(computed).first(digest));
        n += digest;
        if (transform.encryption == TnsEncryption::None) {
            buffer_[n++] = std::byte{0};
            position_ = n;
            return TTCStatus::Ok;
        }
    }
    ZoCrypto* cipher = transform.sendCipher;
    if (cipher == nullptr) {
        return status_ = TTCStatus::Error;
    }
    const std::size_t blockSize = cipherBlockSize(transform.encryption);
    // The outer remainder turns a full block of padding into none: with 8-byte blocks, 21 bytes
    // get 3 of padding and 24 get 0.
    const std::size_t padding = blockSize == 0 ? 0 : (blockSize - (n - tnsDataPayloadOffset) % blockSize) % blockSize;
    std::fill_n(buffer_ + n, padding, std::byte{0});
    n += padding;
    const ByteSpan plain(buffer_ + tnsDataPayloadOffset, n - tnsDataPayloadOffset);
    if (failed(cipher->EncryptData(plain, plain, plain.size()))) {
        return status_ = TTCStatus::Error;
    }
    if (blockSize != 0) {
        if (isDesFamily(transform.encryption)) {
            // Encryption was done in place, so plain now holds ciphertext, and its last block
            // becomes the starting vector for the next reply. This step must therefore follow
            // EncryptData.
            if (transform.receiveCipher != nullptr && failed(transform.receiveCipher->SetIV(plain.last(blockSize)))) {
                return status_ = TTCStatus::Error;
            }
        } else {
            cipher->markKeyPending();
        }
        // Stored one higher than the padding, so 3 bytes of padding give 4, and 0 is left to mean
        // a stream cipher.
        buffer_[n++] = std::byte{static_cast<std::uint8_t>(padding + 1)};
    } else {
        buffer_[n++] = std::byte{0};
    }
    buffer_[n++] = std::byte{0};
    position_ = n;
    return TTCStatus::Ok;
}

// The area stays the caller's and must outlast the block. Packets in it use the same capacity_ as
// ordinary ones, which leaves each room for its trailer.
void TTCNetWriteBuffer::beginBlock(ByteSpan area) {
    buffer_ = area.data();
    blockEnd_ = area.data() + area.size();
    std::fill_n(buffer_, tnsHeaderSize, std::byte{0});
    position_ = tnsDataPayloadOffset;
    packetType_ = TnsPacketType::Data;
    status_ = TTCStatus::Ok;
}

void TTCNetWriteBuffer::closeBlockPacket() {
    buffer_[4] = static_cast<std::byte>(TnsPacketType::Data);
    storeBigEndian<std::uint16_t>(buffer_, static_cast<std::uint16_t>(capacity_));
    storeBigEndian<std::uint16_t>(buffer_ + dataFlagsOffset, static_cast<std::uint16_t>(TnsDataFlags::Continued));
    // Another full packet must fit behind this one. With a capacity of 2000, 3999 bytes left are
    // too few; buffer_ then stays put and blockPutByte ignores further bytes.
    if (static_cast<std::size_t>(blockEnd_ - buffer_) < 2 * capacity_) {
        status_ = TTCStatus::ValueOutOfRange;
        return;
    }
    buffer_ += capacity_;
    std::fill_n(buffer_, tnsHeaderSize, std::byte{0});
    position_ = tnsDataPayloadOffset;
}

void TTCNetWriteBuffer::blockPutByte(std::uint8_t value) {
    if (status_ != TTCStatus::Ok) {
        return;
    }
    // A full packet is closed only when another byte arrives, so data that ends exactly at the
    // capacity is not followed by an empty packet.
    if (position_ == capacity_) {
        closeBlockPacket();
        if (status_ != TTCStatus::Ok) {
            return;
        }
    }
    buffer_[position_++] = std::byte{value};
}

// Leaves status_ alone, so an overflow of the block can still be seen afterwards, until
// startMessage or beginBlock resets it.
void TTCNetWriteBuffer::endBlock() {
    buffer_ = storage_.get();
    blockEnd_ = nullptr;
    position_ = tnsHeaderSize;
}

// Written byte by byte, so the high byte may end one packet and the low byte begin the next.
void TTCNetWriteBuffer::blockPutUb2(std::uint16_t value) {
    blockPutByte(static_cast<std::uint8_t>(value >> 8));
    blockPutByte(static_cast<std::uint8_t>(value));
}

} // namespace vantorel
