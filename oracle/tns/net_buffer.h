#pragma once

#include "oracle/tns/link.h"
#include "oracle/tns/packet.h"
#include "oracle/tns/status.h"
#include "support/base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vantorel {

class CharacterConverter;

/// A chunked string's length byte 0xFE announces chunks: the real length byte follows it.
inline constexpr std::uint8_t ttcChunkedMarker = 0xFE;

/// What the read and the write side of a packet buffer share: one packet's memory, its position and the sticky
/// status. Once the status is not `Ok`, every primitive answers it without touching the data, so a message can be
/// written or read as a run of primitives with one test at the end; the owner clears it before each request.
class TTCNetBuffer {
public:
    explicit TTCNetBuffer(TnsLink& link) : link_(&link) {}
    TTCNetBuffer(const TTCNetBuffer&) = delete;
    TTCNetBuffer& operator=(const TTCNetBuffer&) = delete;
    virtual ~TTCNetBuffer() = default;

    /// Frees the packet memory; capacity, position and length become 0.
    void release();

    /// Gives an unattached buffer 512 bytes.
    TTCStatus allocateInitial();

    /// Fails with `Error` when the offset lies beyond the capacity.
    TTCStatus setPosition(std::size_t offset);

    std::size_t position() const { return position_; }
    std::size_t capacity() const { return capacity_; }
    TTCStatus status() const { return status_; }
    void clearStatus() { status_ = TTCStatus::Ok; }
    /// Makes a status sticky and answers it.
    TTCStatus setStatus(TTCStatus status) { return status_ = status; }

    TnsPacketType packetType() const { return packetType_; }
    TnsLink& link() const { return *link_; }

    std::int32_t codePage() const { return codePage_; }
    std::size_t maxCharSize() const { return maxCharSize_; }
    CharacterConverter* converter() const { return converter_; }
    /// The session's character set changes after the protocol negotiation.
    void setCodePage(CharacterConverter* converter, std::int32_t codePage);

protected:
    /// Replaces the memory by `size` bytes.
    TTCStatus allocate(std::size_t size);

    TnsLink* link_;
    CharacterConverter* converter_ = nullptr;
    std::int32_t codePage_ = 4;
    std::size_t maxCharSize_ = 1;
    std::unique_ptr<std::byte[]> storage_;
    std::byte* buffer_ = nullptr; ///< the packet; the write side's block mode points it into the caller's area
    std::size_t capacity_ = 0;
    std::size_t position_ = 0;
    TTCStatus status_ = TTCStatus::Ok;
    TnsPacketType packetType_ = TnsPacketType::Data;
};

/// Assembles one TNS packet at a time from what the socket delivers, opens transformed DATA packets, and reads the
/// TTC primitives of a message across packet boundaries, so that a value may begin in one DATA packet and end in the
/// next. A MARKER met while a message is read makes the read fail with `BreakReceived`.
///
/// A packet that cannot be delimited (a length below 8 or above the capacity), a failed transform check and a lost
/// line close the transport and mark the session as not connected. Only the failed check is recorded here (message
/// 11611, status `Error`); the other failures are the caller's to record.
class TTCNetReadBuffer : public TTCNetBuffer {
public:
    explicit TTCNetReadBuffer(TnsLink& link) : TTCNetBuffer(link) {}

    /// Starts on the session's socket with a fresh area of `sdu` bytes; carried bytes are dropped.
    TTCStatus attach(CharacterConverter* converter, std::int32_t codePage, std::uint16_t sdu);

    /// Forgets the current packet before a reply: status, position and length become 0. Carried bytes stay.
    void resetForReply();

    /// Reads the next packet. On success the type, flags and length are set and the position is 8; a DATA packet's
    /// payload has been opened and checked, and its length excludes the transform's trailer. After a time-out that
    /// left the line open, what had arrived of the packet is kept, and the next call finishes that packet.
    TTCStatus readPacket();

    std::uint8_t packetFlags() const { return packetFlags_; }
    /// Just past the last payload byte of the current packet.
    std::size_t length() const { return length_; }
    /// The current packet from its header to its last payload byte.
    ByteView packet() const { return {buffer_, length_}; }

    /// Set while a break has been sent and the server's MARKER is awaited.
    bool breakSent = false;
    /// A time-out closes the socket unless a caller that can recover clears this around its read.
    bool closeOnTimeout = true;

    /// How the peer draws the integers that the var readers take. Compressed, the form that this engine negotiates:
    /// a length byte, then the value bytes. Fixed: every 16-bit and 32-bit number at its full width, in the byte
    /// order named, as a server writes them for a client that negotiated them (the client of a recorded 10.2
    /// session did, least significant byte first). The fixed forms are for reading such a session's messages;
    /// nothing here asks for them.
    enum class IntegerForm : std::uint8_t { Compressed, FixedBigEndian, FixedLittleEndian };
    IntegerForm integerForm = IntegerForm::Compressed;
    bool fixedWidthIntegers() const { return integerForm != IntegerForm::Compressed; }

    // Decoders. Each answers the sticky status at once; integers are big-endian on the wire.

    TTCStatus getUb1(std::uint8_t& value) {
        if (status_ == TTCStatus::Ok && available() != 0) [[likely]] {
            value = static_cast<std::uint8_t>(buffer_[position_++]);
            return TTCStatus::Ok;
        }
        return getUb1Across(value);
    }
    TTCStatus getUb2(std::uint16_t& value);
    /// Into the low three bytes; the top byte keeps what the caller put there.
    TTCStatus getUb3(std::uint32_t& value);
    TTCStatus getUb4(std::uint32_t& value);
    TTCStatus getSb2(std::int16_t& value);
    TTCStatus getSb4(std::int32_t& value);
    /// Copied in wire order.
    TTCStatus getRaw2(std::span<std::byte, 2> value);
    TTCStatus getRaw3(std::span<std::byte, 3> value);
    TTCStatus getRaw4(std::span<std::byte, 4> value);

    /// A length byte, then as many value bytes. With `skipByte` the byte after a non-zero length byte is skipped.
    /// A length byte out of range is `ValueOutOfRange`.
    TTCStatus getVarUb4(std::uint32_t& value, bool skipByte = false);
    TTCStatus getVarUb2(std::uint16_t& value, bool skipByte = false);
    /// A length byte with bit 0x80 for a negative value.
    TTCStatus getVarSb4(std::int32_t& value);
    TTCStatus getVarSb2(std::int16_t& value);
    TTCStatus skipVarUb4();
    TTCStatus skipVarUb2();
    /// The sign bit is ignored.
    TTCStatus skipVarSb4();
    TTCStatus skipVarSb2();

    TTCStatus skip(std::size_t count);
    TTCStatus getBytes(ByteSpan target);
    /// The unread rest of the current packet, after crossing to the next one when it is used up. Moves nothing.
    TTCStatus peekRest(ByteView& rest) {
        if (status_ == TTCStatus::Ok && available() != 0) [[likely]] {
            rest = ByteView(buffer_ + position_, available());
            return TTCStatus::Ok;
        }
        return peekRestAcross(rest);
    }
    /// Moves the position past bytes that `peekRest` gave.
    void consume(std::size_t count) { position_ += count; }
    /// Points into the packet when the bytes lie in it, else gathers them into `scratch`, which must hold them.
    TTCStatus getBytesRef(ByteSpan scratch, std::size_t count, ByteView& bytes);
    /// A length byte (its low 7 bits count) and its bytes, length byte first; `scratch` holds 128 bytes.
    TTCStatus getShortRef(ByteSpan scratch, ByteView& bytes);

    /// A chunked byte string. At most `target.size()` bytes are stored and `stored` says how many; the rest of the
    /// value is consumed all the same, so the stream stays in step. A chunk length 0xFE, first or between chunks,
    /// announces the real length byte.
    TTCStatus getChunked(ByteSpan target, std::size_t& stored);
    /// A chunked string in the session's character set, as UTF-16: at most `limit` bytes of it are converted, into
    /// `target`, which holds `limit` + 1 units; `units` gives the length. `Error` when the text does not convert.
    TTCStatus getChunkedText(std::span<char16_t> target, std::size_t limit, std::size_t& units);
    /// Skips a chunked string; 0xFE is taken as by `getChunked`.
    TTCStatus skipChunked();
    /// Skips a chunked string in which only a first length byte 0xFE announces chunks.
    TTCStatus skipChunkedAll();
    /// A ROWID as it arrives: `target[0]` receives the size of what follows it (0 when every length was 0), then the
    /// copied form. `target` holds 20 bytes.
    TTCStatus getRowid(std::span<std::byte, 20> target);

private:
    friend class TnsReplyStart;

    std::size_t available() const { return length_ - position_; }
    /// The steps of `getUb1` and `peekRest` at the end of a packet, or after a failure.
    TTCStatus getUb1Across(std::uint8_t& value);
    TTCStatus peekRestAcross(ByteView& rest);
    TTCStatus cross();
    TTCStatus getFixed(ByteSpan target);
    template <typename Number>
    TTCStatus getVarUnsigned(Number& value, std::size_t maxLength, bool skipByte);
    template <typename Number>
    TTCStatus getVarSigned(Number& value, std::size_t maxLength);
    /// A number of `width` bytes in the fixed form's byte order.
    TTCStatus getFixedWidth(std::size_t width, std::uint32_t& value);
    TTCStatus skipVar(std::size_t maxLength, bool allowSign);
    TTCStatus readChunks(ByteSpan target, std::size_t& stored, bool eachFeAnnounces);

    TTCStatus receiveInto(std::size_t& received);
    TTCStatus failRead(TTCStatus status, std::size_t received = 0);
    /// Keeps the first `received` bytes of a packet as carried bytes; false when the line is closed or memory fails.
    bool keepPartial(std::size_t received);
    TTCStatus openPacket();
    TTCStatus openCiphertext(std::size_t& end);
    TTCStatus checkDigest(std::size_t& end);
    TTCStatus rejectPacket(std::int32_t message);

    std::size_t length_ = 0;
    std::uint16_t packetLength_ = 0;
    std::uint8_t packetFlags_ = 0;
    std::size_t readAhead_ = 2;
    std::unique_ptr<std::byte[]> carry_;
    std::size_t carryCount_ = 0;
};

/// Builds outgoing packets, splits a long message over several DATA packets, seals each DATA packet with the
/// negotiated transform and sends it. A message is started with `startMessage`; the encoders append to it, and when a
/// value does not fit they send the full packet marked as continued and go on in the next one. The caller sends the
/// last packet itself with `sendPacket`.
class TTCNetWriteBuffer : public TTCNetBuffer {
public:
    explicit TTCNetWriteBuffer(TnsLink& link) : TTCNetBuffer(link) { packetType_ = TnsPacketType::Unset; }

    /// A fresh area of `sdu` bytes less the transform's trailer reserve.
    TTCStatus attach(CharacterConverter* converter, std::int32_t codePage, std::uint16_t sdu);

    /// Lowers the capacity by the room that the transform of the session's current ids adds to a packet. The
    /// negotiation calls it once more after it has set the ids.
    void reserveTrailer();

    /// Position 8, the type, status `Ok`; a DATA packet gets the data flags 0x0000.
    void startMessage(TnsPacketType type);
    /// Sets the data flags of the DATA packet being built.
    void setDataFlags(TnsDataFlags flags);
    void markContinued() { setDataFlags(TnsDataFlags::Continued); }

    /// Sends the packet built so far, sealing a DATA packet first. The position stays.
    TTCStatus sendPacket();
    /// Applies the transform to the DATA packet built so far.
    TTCStatus seal();
    /// Sends the first `position` bytes unchanged: a block of packets that were closed and sealed already.
    TTCStatus sendRaw();

    /// Zeroes the whole area, so that no secret stays in it after a logon call.
    void wipe();

    /// The packet built so far.
    ByteView packet() const { return {buffer_, position_}; }

    // Encoders. Each answers the sticky status at once; integers are big-endian on the wire.

    TTCStatus putUb1(std::uint8_t value);
    TTCStatus putUb2(std::uint16_t value);
    /// The low three bytes.
    TTCStatus putUb3(std::uint32_t value);
    TTCStatus putUb4(std::uint32_t value);
    /// In memory order.
    TTCStatus putRaw2(std::span<const std::byte, 2> bytes);
    TTCStatus putRaw3(std::span<const std::byte, 3> bytes);
    TTCStatus putRaw4(std::span<const std::byte, 4> bytes);
    /// The shortest var form.
    TTCStatus putVarUb4(std::uint32_t value);
    TTCStatus putVarSb4(std::int32_t value);
    /// A presence byte, 1 unless the value is 0, then its signed var form.
    TTCStatus putOptVarSb4(std::int32_t value);
    TTCStatus putBytes(ByteView bytes);
    /// Nothing for an empty string; one length byte for up to 252 bytes; else 0xFE, chunks of up to 255 bytes and 0.
    TTCStatus putChunked(ByteView bytes);
    TTCStatus putChunkedString(std::string_view text) { return putChunked(bytesOf(text)); }
    TTCStatus putBytesAs(ByteView bytes, bool chunked) { return chunked ? putChunked(bytes) : putBytes(bytes); }
    /// Converted to the session's character set. `Error` when the text does not convert.
    TTCStatus putText(std::u16string_view text, bool chunked);
    TTCStatus putString(std::string_view text, bool chunked) { return putBytesAs(bytesOf(text), chunked); }
    /// The tag, then the length in one, two or three bytes; a length over 65535 is `ValueOutOfRange`.
    TTCStatus putTagLength(std::uint8_t tag, std::size_t length);
    TTCStatus putFill(std::uint8_t byte, std::size_t count);

    /// Block mode, for a stream of packets that the caller closes and sends itself. The area holds whole packets of
    /// `capacity` bytes each; building starts in its first packet at offset 10.
    void beginBlock(ByteSpan area);
    /// Appends to the current packet of the block; a full packet is closed in place as a continued DATA packet, and
    /// the next one begins. A two-byte value may be split between two packets. Neither seals nor sends.
    void blockPutByte(std::uint8_t value);
    void blockPutUb2(std::uint16_t value);
    /// The packet of the block being built.
    std::byte* blockPacket() const { return buffer_; }
    /// Goes back to the buffer's own area.
    void endBlock();

private:
    TTCStatus append(ByteView bytes);
    TTCStatus sendFullPacket();
    TTCStatus sendBytes(ByteView bytes);
    std::size_t trailerReserve() const;
    void closeBlockPacket();

    std::size_t areaSize_ = 0; ///< the SDU; the capacity leaves room for the trailer behind it
    std::byte* blockEnd_ = nullptr;
};

} // namespace vantorel
