/*
 * Decodes the wire's integers, byte strings, texts and row ids from a message that may be spread
 * over several DATA packets. Almost everything comes down to getFixed and skip, which advance
 * position_ through the packet at hand and call cross when it runs out, so a value may straddle a
 * packet boundary. The failures set here are kept in status_, and getFixed and skip refuse to move
 * once it is not Ok, so a broken message is not read on from a wrong place. Integers come either
 * with a length byte or, when fixedWidthIntegers() holds, in their full width.
 */
#include "oracle/tns/net_buffer.h"

#include "oracle/tns/messages.h"

#include "support/codepage/character_converter.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace vantorel {

namespace {

// These limits do double duty: the largest length byte accepted, and the exact width read when
// integers are of fixed width.
constexpr std::size_t maxVar4Length = 4;
constexpr std::size_t maxVar2Length = 2;
constexpr std::uint8_t signBit = 0x80;
// Texts with a limit of up to this many bytes are gathered without a heap allocation in
// getChunkedText.
constexpr std::size_t textStackSize = 1024;

// Shifts each byte in from the right: 01 F4 gives 1, then 0x01F4 = 500. An empty view gives 0,
// which getVarSigned relies on for a zero length. The cast is needed because the shift promotes a
// 16-bit Number to int.
template <typename Number>
Number bigEndianOf(ByteView bytes) {
    Number value = 0;
    for (const std::byte byte : bytes) {
        value = static_cast<Number>((value << 8) | static_cast<std::uint8_t>(byte));
    }
    return value;
}

} // namespace

// The next DATA packet of the message, whose payload begins behind its data flags.
TTCStatus TTCNetReadBuffer::cross() {
    // The outcome is stored as well as returned, so that later reads fail at once instead of
    // taking stale bytes for data.
    if (const TTCStatus outcome = readPacket(); outcome != TTCStatus::Ok) {
        return status_ = outcome;
    }
    if (packetType_ == TnsPacketType::Marker) {
        return status_ = TTCStatus::BreakReceived;
    }
    // A DATA packet with nothing behind its flags is refused in the middle of a message. The loops
    // in getFixed and skip depend on this: after a successful crossing there is at least one byte
    // to take, so they always progress.
    if (packetType_ != TnsPacketType::Data || length_ <= tnsDataPayloadOffset) {
        link_->breakLine();
        return status_ = TTCStatus::ProtocolError;
    }
    position_ = tnsDataPayloadOffset;
    return TTCStatus::Ok;
}

// Fills the whole target or fails; on a failure in a later packet the front of the target has
// already been written. An empty target succeeds without crossing into another packet.
TTCStatus TTCNetReadBuffer::getFixed(ByteSpan target) {
    if (status_ != TTCStatus::Ok) {
        return status_;
    }
    // Most values lie within the packet at hand.
    if (target.size() <= available()) [[likely]] {
        copyBytes(target.data(), ByteView(buffer_ + position_, target.size()));
        position_ += target.size();
        return TTCStatus::Ok;
    }
    std::size_t done = 0;
    // Six bytes with two left in the packet: two are copied, cross brings the next packet, and the
    // other four follow from its payload.
    while (done < target.size()) {
        if (available() == 0) {
            RETURN_IF_FAILED(cross());
        }
        const std::size_t part = std::min(available(), target.size() - done);
        copyBytes(target.data() + done, ByteView(buffer_ + position_, part));
        position_ += part;
        done += part;
    }
    return TTCStatus::Ok;
}

// On failure the value becomes 0, since the local byte starts cleared and is assigned either way.
// The wider getters leave their value untouched instead.
TTCStatus TTCNetReadBuffer::getUb1Across(std::uint8_t& value) {
    std::byte byte{};
    const TTCStatus outcome = getFixed(ByteSpan(&byte, 1));
    value = static_cast<std::uint8_t>(byte);
    return outcome;
}

TTCStatus TTCNetReadBuffer::getUb2(std::uint16_t& value) {
    std::array<std::byte, 2> bytes{};
    RETURN_IF_FAILED(getFixed(bytes));
    value = bigEndianOf<std::uint16_t>(bytes);
    return TTCStatus::Ok;
}

// Replaces only the low 24 bits and keeps the caller's top byte, so value must be initialised:
// 0xAA000000 with the bytes 01 02 03 becomes 0xAA010203.
TTCStatus TTCNetReadBuffer::getUb3(std::uint32_t& value) {
    std::array<std::byte, 3> bytes{};
    RETURN_IF_FAILED(getFixed(bytes));
    value = (value & 0xFF000000U) | bigEndianOf<std::uint32_t>(bytes);
    return TTCStatus::Ok;
}

TTCStatus TTCNetReadBuffer::getUb4(std::uint32_t& value) {
    std::array<std::byte, 4> bytes{};
    RETURN_IF_FAILED(getFixed(bytes));
    value = bigEndianOf<std::uint32_t>(bytes);
    return TTCStatus::Ok;
}

TTCStatus TTCNetReadBuffer::getSb2(std::int16_t& value) {
    std::uint16_t raw = 0;
    RETURN_IF_FAILED(getUb2(raw));
    value = static_cast<std::int16_t>(raw);
    return TTCStatus::Ok;
}

TTCStatus TTCNetReadBuffer::getSb4(std::int32_t& value) {
    std::uint32_t raw = 0;
    RETURN_IF_FAILED(getUb4(raw));
    value = static_cast<std::int32_t>(raw);
    return TTCStatus::Ok;
}

// The raw getters keep the bytes in wire order, whatever integer form is in force.
TTCStatus TTCNetReadBuffer::getRaw2(std::span<std::byte, 2> value) {
    return getFixed(value);
}

TTCStatus TTCNetReadBuffer::getRaw3(std::span<std::byte, 3> value) {
    return getFixed(value);
}

TTCStatus TTCNetReadBuffer::getRaw4(std::span<std::byte, 4> value) {
    return getFixed(value);
}

// The width must not exceed 4, the size of the local array. It is the only reader here that looks
// at the byte order of integerForm.
TTCStatus TTCNetReadBuffer::getFixedWidth(std::size_t width, std::uint32_t& value) {
    std::array<std::byte, maxVar4Length> bytes{};
    const ByteSpan number = ByteSpan(bytes).first(width);
    RETURN_IF_FAILED(getFixed(number));
    if (integerForm == IntegerForm::FixedLittleEndian) {
        // Only the bytes read are reversed, not the whole array: 10 27 with width 2 becomes 27 10,
        // which is 10000.
        std::reverse(number.begin(), number.end());
    }
    value = bigEndianOf<std::uint32_t>(number);
    return TTCStatus::Ok;
}

// A zero length byte is the value 0 alone: no byte is skipped behind it. A fixed-width number has no length byte,
// so there is nothing to skip behind.
template <typename Number>
TTCStatus TTCNetReadBuffer::getVarUnsigned(Number& value, std::size_t maxLength, bool skipByte) {
    if (fixedWidthIntegers()) {
        std::uint32_t number = 0;
        RETURN_IF_FAILED(getFixedWidth(maxLength, number));
        value = static_cast<Number>(number);
        return TTCStatus::Ok;
    }
    std::uint8_t length = 0;
    RETURN_IF_FAILED(getUb1(length));
    // Without a credible length the start of the next value is unknown, so the error is made to
    // stick in status_.
    if (length > maxLength) {
        return status_ = TTCStatus::ValueOutOfRange;
    }
    value = 0;
    if (length == 0) {
        return TTCStatus::Ok;
    }
    // The extra byte sits between the length and the digits. With skipByte the bytes 02 xx 01 F4
    // give 500, and xx is ignored.
    if (skipByte) {
        RETURN_IF_FAILED(skip(1));
    }
    std::array<std::byte, maxVar4Length> bytes{};
    RETURN_IF_FAILED(getFixed(ByteSpan(bytes).first(length)));
    value = bigEndianOf<Number>(ByteView(bytes).first(length));
    return TTCStatus::Ok;
}

// Outside the fixed-width form the number is a sign and a magnitude, not two's complement: the top
// bit of the length byte is the sign and the low seven bits are the length. 81 05 is -5 and 01 05
// is 5. A length of 0 gives 0 with either sign.
template <typename Number>
TTCStatus TTCNetReadBuffer::getVarSigned(Number& value, std::size_t maxLength) {
    if (fixedWidthIntegers()) {
        // Two's complement in the full width.
        std::uint32_t number = 0;
        RETURN_IF_FAILED(getFixedWidth(maxLength, number));
        // The 16-bit case has to narrow first to extend the sign: FF FE arrives as 65534 and
        // becomes -2, whereas the 32-bit cast alone would leave it at 65534.
        value = static_cast<Number>(maxLength == maxVar2Length ? static_cast<std::int16_t>(number)
                                                               : static_cast<std::int32_t>(number));
        return TTCStatus::Ok;
    }
    std::uint8_t lengthByte = 0;
    RETURN_IF_FAILED(getUb1(lengthByte));
    const std::size_t length = lengthByte & ~signBit;
    if (length > maxLength) {
        return status_ = TTCStatus::ValueOutOfRange;
    }
    std::array<std::byte, maxVar4Length> bytes{};
    RETURN_IF_FAILED(getFixed(ByteSpan(bytes).first(length)));
    // Held in 64 bits so that the magnitude 80000000 can be negated to -2147483648 without
    // overflow.
    const std::int64_t magnitude = bigEndianOf<std::uint32_t>(ByteView(bytes).first(length));
    value = static_cast<Number>((lengthByte & signBit) != 0 ? -magnitude : magnitude);
    return TTCStatus::Ok;
}

TTCStatus TTCNetReadBuffer::getVarUb4(std::uint32_t& value, bool skipByte) {
    return getVarUnsigned(value, maxVar4Length, skipByte);
}

TTCStatus TTCNetReadBuffer::getVarUb2(std::uint16_t& value, bool skipByte) {
    return getVarUnsigned(value, maxVar2Length, skipByte);
}

TTCStatus TTCNetReadBuffer::getVarSb4(std::int32_t& value) {
    return getVarSigned(value, maxVar4Length);
}

TTCStatus TTCNetReadBuffer::getVarSb2(std::int16_t& value) {
    return getVarSigned(value, maxVar2Length);
}

TTCStatus TTCNetReadBuffer::skipVar(std::size_t maxLength, bool allowSign) {
    if (fixedWidthIntegers()) {
        return skip(maxLength);
    }
    std::uint8_t length = 0;
    RETURN_IF_FAILED(getUb1(length));
    if (allowSign) {
        // Without dropping the sign bit, the length byte 82 of a negative two-byte number would
        // read as 130 and be rejected.
        length &= ~signBit;
    }
    if (length > maxLength) {
        return status_ = TTCStatus::ValueOutOfRange;
    }
    return skip(length);
}

TTCStatus TTCNetReadBuffer::skipVarUb4() {
    return skipVar(maxVar4Length, false);
}

TTCStatus TTCNetReadBuffer::skipVarUb2() {
    return skipVar(maxVar2Length, false);
}

TTCStatus TTCNetReadBuffer::skipVarSb4() {
    return skipVar(maxVar4Length, true);
}

TTCStatus TTCNetReadBuffer::skipVarSb2() {
    return skipVar(maxVar2Length, true);
}

TTCStatus TTCNetReadBuffer::skip(std::size_t count) {
    if (status_ != TTCStatus::Ok) {
        return status_;
    }
    while (count != 0) {
        if (available() == 0) {
            RETURN_IF_FAILED(cross());
        }
        const std::size_t part = std::min(available(), count);
        position_ += part;
        count -= part;
    }
    return TTCStatus::Ok;
}

TTCStatus TTCNetReadBuffer::getBytes(ByteSpan target) {
    return getFixed(target);
}

// Shows the unread part of the current packet without consuming it; the caller must advance the
// position itself. At the end of a packet it crosses first, so the view is not empty on success.
TTCStatus TTCNetReadBuffer::peekRestAcross(ByteView& rest) {
    if (status_ != TTCStatus::Ok) {
        return status_;
    }
    if (available() == 0) {
        RETURN_IF_FAILED(cross());
    }
    rest = ByteView(buffer_ + position_, available());
    return TTCStatus::Ok;
}

// Hands out a view into the packet when the bytes lie together there, and gathers them in scratch
// only when they straddle packets. The view therefore lives no longer than the packet in the
// buffer or the scratch area. Scratch that is too small matters only in the straddling case, where
// it gives BadArgument.
TTCStatus TTCNetReadBuffer::getBytesRef(ByteSpan scratch, std::size_t count, ByteView& bytes) {
    if (status_ != TTCStatus::Ok) {
        return status_;
    }
    if (count <= available()) {
        bytes = ByteView(buffer_ + position_, count);
        position_ += count;
        return TTCStatus::Ok;
    }
    if (count > scratch.size()) {
        return status_ = TTCStatus::BadArgument;
    }
    RETURN_IF_FAILED(getFixed(scratch.first(count)));
    bytes = scratch.first(count);
    return TTCStatus::Ok;
}

TTCStatus TTCNetReadBuffer::getShortRef(ByteSpan scratch, ByteView& bytes) {
    if (status_ != TTCStatus::Ok) {
        return status_;
    }
    if (available() == 0) {
        RETURN_IF_FAILED(cross());
    }
    // The length byte is looked at but not consumed, so the view begins with it: 82 at the front
    // gives a view of 3 bytes. Scratch of 128 bytes covers the largest case, 1 + 127.
    const std::size_t count = 1 + (static_cast<std::uint8_t>(buffer_[position_]) & ~signBit);
    return getBytesRef(scratch, count, bytes);
}

// Reads one plain string, or after ttcChunkedMarker a run of chunks closed by a zero length. What
// does not fit the target is skipped, so the reader still ends behind the string. Chunks of 3 and
// 2 bytes with a target of 4 store 4 bytes and skip one.
TTCStatus TTCNetReadBuffer::readChunks(ByteSpan target, std::size_t& stored, bool eachFeAnnounces) {
    stored = 0;
    bool chunked = false;
    std::uint8_t length = 0;
    const auto readLength = [&](bool announces) {
        RETURN_IF_FAILED(getUb1(length));
        // With announces false, a length equal to the marker is an ordinary chunk length. That is
        // the whole difference between skipChunkedAll and the other callers, and it applies from
        // the second chunk on.
        if (announces && length == ttcChunkedMarker) {
            chunked = true;
            return getUb1(length);
        }
        return TTCStatus::Ok;
    };
    RETURN_IF_FAILED(readLength(true));
    while (length != 0) {
        const std::size_t kept = std::min<std::size_t>(length, target.size() - stored);
        RETURN_IF_FAILED(getFixed(target.subspan(stored, kept)));
        stored += kept;
        RETURN_IF_FAILED(skip(length - kept));
        if (!chunked) {
            break;
        }
        RETURN_IF_FAILED(readLength(eachFeAnnounces));
    }
    return TTCStatus::Ok;
}

TTCStatus TTCNetReadBuffer::getChunked(ByteSpan target, std::size_t& stored) {
    return readChunks(target, stored, true);
}

TTCStatus TTCNetReadBuffer::skipChunked() {
    std::size_t stored = 0;
    // An empty target makes kept 0 for each chunk, so everything goes through skip.
    return readChunks({}, stored, true);
}

TTCStatus TTCNetReadBuffer::skipChunkedAll() {
    std::size_t stored = 0;
    return readChunks({}, stored, false);
}

// Stores at most limit bytes of the string as UTF-16 with a terminator, and units excludes that
// terminator. The target must hold limit + 1 units even if the string turns out shorter, which is
// checked before anything is read.
TTCStatus TTCNetReadBuffer::getChunkedText(std::span<char16_t> target, std::size_t limit, std::size_t& units) {
    units = 0;
    if (status_ != TTCStatus::Ok) {
        return status_;
    }
    if (target.size() < limit + 1) {
        return status_ = TTCStatus::BadArgument;
    }
    std::array<std::byte, textStackSize> onStack;
    std::vector<std::byte> onHeap;
    ByteSpan gathered(onStack);
    if (limit > onStack.size()) {
        onHeap.resize(limit);
        gathered = onHeap;
    }
    std::size_t stored = 0;
    RETURN_IF_FAILED(readChunks(gathered.first(limit), stored, true));
    std::size_t ascii = 0;
    // Leading bytes below 0x80 are widened directly and the converter sees only what follows. A
    // negative code page turns this shortcut off: the whole text is then converted under its
    // absolute value.
    if (codePage_ >= 0) {
        while (ascii < stored && static_cast<std::uint8_t>(gathered[ascii]) < 0x80) {
            target[ascii] = static_cast<char16_t>(gathered[ascii]);
            ++ascii;
        }
    }
    units = ascii;
    if (ascii < stored) {
        // The target holds limit + 1 units: the converted rest may use all of them but the last, which stays for the
        // terminator.
        const std::span<char16_t> rest = target.subspan(ascii, limit + 1 - ascii);
        const std::string_view source = charsOf(ByteView(gathered).subspan(ascii, stored - ascii));
        std::size_t written = 0;
        std::size_t consumed = 0;
        const std::int32_t codePage = codePage_ < 0 ? -codePage_ : codePage_;
        // A conversion that leaves source bytes over, or fills the unit kept for the terminator,
        // counts as failed. The target then ends behind the directly widened front, and units
        // matches it.
        if (converter_ == nullptr || failed(converter_->wnAnsiToUCS2(rest, source, written, consumed, codePage)) ||
            consumed != source.size() || written >= rest.size()) {
            target[ascii] = u'\0';
            return link_->fail(status_ = TTCStatus::Error, static_cast<std::int32_t>(TnsMessage::TextNotConvertible));
        }
        units += written;
    }
    target[units] = u'\0';
    return TTCStatus::Ok;
}

// Repacks the row id into the target: byte 0 is the count of the bytes behind it, byte 1 the
// presence byte, then four values, each with its length byte. At most 1 + 5 + 3 + 1 + 5 + 3 = 18
// bytes follow byte 0, so 20 are enough.
TTCStatus TTCNetReadBuffer::getRowid(std::span<std::byte, 20> target) {
    constexpr std::array<std::size_t, 4> maxLengths{maxVar4Length, maxVar2Length, maxVar4Length, maxVar2Length};
    std::uint8_t present = 0;
    RETURN_IF_FAILED(getUb1(present));
    target[0] = std::byte{0};
    target[1] = std::byte{present};
    if (present == 0) {
        return TTCStatus::Ok;
    }
    // Counts the bytes stored behind target[0], beginning with the presence byte; the next free
    // place is thus target[1 + size].
    std::size_t size = 1;
    bool anyValue = false;
    for (std::size_t index = 0; index < maxLengths.size(); ++index) {
        std::uint8_t length = 0;
        RETURN_IF_FAILED(getUb1(length));
        if (length > maxLengths[index]) {
            return status_ = TTCStatus::ValueOutOfRange;
        }
        anyValue = anyValue || length != 0;
        target[1 + size++] = std::byte{length};
        RETURN_IF_FAILED(getFixed(target.subspan(1 + size, length)));
        size += length;
        // One byte without a length of its own stands between the second and third values and is
        // copied as it is.
        if (index == 1) {
            RETURN_IF_FAILED(getFixed(target.subspan(1 + size++, 1)));
        }
    }
    // When all four lengths were 0 the count is 0, although the bytes have been read and stored.
    // With four lengths of 1 it is 1 + 2 + 2 + 1 + 2 + 2 = 10.
    target[0] = std::byte{static_cast<std::uint8_t>(anyValue ? size : 0)};
    return TTCStatus::Ok;
}

} // namespace vantorel
