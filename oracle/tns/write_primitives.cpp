#include "oracle/tns/net_buffer.h"

#include "oracle/tns/messages.h"

#include "support/codepage/character_converter.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vantorel {

namespace {

constexpr std::size_t longestSingleChunk = 252;
constexpr std::size_t longestChunk = 255;
constexpr std::uint8_t signBit = 0x80;
constexpr std::size_t textStackSize = 1024;

// The number of bytes of the shortest big-endian form of a magnitude: 1 to 4.
std::size_t magnitudeBytes(std::uint32_t magnitude) {
    if (magnitude < 0x100U) {
        return 1;
    }
    if (magnitude < 0x10000U) {
        return 2;
    }
    return magnitude < 0x1000000U ? 3 : 4;
}

} // namespace

TTCStatus TTCNetWriteBuffer::sendFullPacket() {
    markContinued();
    if (const TTCStatus sent = sendPacket(); sent != TTCStatus::Ok) {
        return status_ = sent;
    }
    position_ = tnsDataPayloadOffset;
    setDataFlags(TnsDataFlags::None);
    return TTCStatus::Ok;
}

TTCStatus TTCNetWriteBuffer::append(ByteView bytes) {
    if (status_ != TTCStatus::Ok) {
        return status_;
    }
    if (buffer_ == nullptr) {
        return status_ = TTCStatus::ConnectionLost;
    }
    while (!bytes.empty()) {
        if (position_ >= capacity_) {
            RETURN_IF_FAILED(sendFullPacket());
        }
        const std::size_t part = std::min(capacity_ - position_, bytes.size());
        copyBytes(buffer_ + position_, bytes.first(part));
        position_ += part;
        bytes = bytes.subspan(part);
    }
    return TTCStatus::Ok;
}

TTCStatus TTCNetWriteBuffer::putUb1(std::uint8_t value) {
    const std::byte byte{value};
    return append(ByteView(&byte, 1));
}

TTCStatus TTCNetWriteBuffer::putUb2(std::uint16_t value) {
    std::array<std::byte, 2> bytes;
    storeBigEndian<std::uint16_t>(bytes.data(), value);
    return append(bytes);
}

TTCStatus TTCNetWriteBuffer::putUb3(std::uint32_t value) {
    std::array<std::byte, 4> bytes;
    storeBigEndian<std::uint32_t>(bytes.data(), value);
    return append(ByteView(bytes).last(3));
}

TTCStatus TTCNetWriteBuffer::putUb4(std::uint32_t value) {
    std::array<std::byte, 4> bytes;
    storeBigEndian<std::uint32_t>(bytes.data(), value);
    return append(bytes);
}

TTCStatus TTCNetWriteBuffer::putRaw2(std::span<const std::byte, 2> bytes) {
    return append(bytes);
}

TTCStatus TTCNetWriteBuffer::putRaw3(std::span<const std::byte, 3> bytes) {
    return append(bytes);
}

TTCStatus TTCNetWriteBuffer::putRaw4(std::span<const std::byte, 4> bytes) {
    return append(bytes);
}

TTCStatus TTCNetWriteBuffer::putVarUb4(std::uint32_t value) {
    if (value == 0) {
        return putUb1(0);
    }
    const std::size_t count = magnitudeBytes(value);
    std::array<std::byte, 5> form;
    form[0] = std::byte{static_cast<std::uint8_t>(count)};
    storeBigEndian<std::uint32_t>(form.data() + 1, value);
    std::copy_n(form.begin() + 1 + (4 - count), count, form.begin() + 1);
    return append(ByteView(form).first(1 + count));
}

TTCStatus TTCNetWriteBuffer::putVarSb4(std::int32_t value) {
    if (value == 0) {
        return putUb1(0);
    }
    const auto magnitude = static_cast<std::uint32_t>(value < 0 ? -static_cast<std::int64_t>(value) : value);
    const std::size_t count = magnitudeBytes(magnitude);
    std::array<std::byte, 5> form;
    form[0] = std::byte{static_cast<std::uint8_t>(count | (value < 0 ? signBit : 0))};
    storeBigEndian<std::uint32_t>(form.data() + 1, magnitude);
    std::copy_n(form.begin() + 1 + (4 - count), count, form.begin() + 1);
    return append(ByteView(form).first(1 + count));
}

TTCStatus TTCNetWriteBuffer::putOptVarSb4(std::int32_t value) {
    RETURN_IF_FAILED(putUb1(value != 0 ? 1 : 0));
    return putVarSb4(value);
}

TTCStatus TTCNetWriteBuffer::putBytes(ByteView bytes) {
    return append(bytes);
}

TTCStatus TTCNetWriteBuffer::putChunked(ByteView bytes) {
    if (bytes.empty()) {
        return status_;
    }
    if (bytes.size() <= longestSingleChunk) {
        RETURN_IF_FAILED(putUb1(static_cast<std::uint8_t>(bytes.size())));
        return append(bytes);
    }
    RETURN_IF_FAILED(putUb1(ttcChunkedMarker));
    while (!bytes.empty()) {
        const std::size_t part = std::min(longestChunk, bytes.size());
        RETURN_IF_FAILED(putUb1(static_cast<std::uint8_t>(part)));
        RETURN_IF_FAILED(append(bytes.first(part)));
        bytes = bytes.subspan(part);
    }
    return putUb1(0);
}

TTCStatus TTCNetWriteBuffer::putText(std::u16string_view text, bool chunked) {
    if (status_ != TTCStatus::Ok) {
        return status_;
    }
    if (text.empty()) {
        return putBytesAs({}, chunked);
    }
    // One byte more than the longest conversion, so that the text ends before the converter's terminator.
    const std::size_t room = text.size() * std::max<std::size_t>(maxCharSize_, 1) + 1;
    std::array<char, textStackSize> onStack;
    std::vector<char> onHeap;
    std::span<char> area(onStack);
    if (room > onStack.size()) {
        onHeap.resize(room);
        area = onHeap;
    }
    std::size_t written = 0;
    std::size_t consumed = 0;
    const std::int32_t codePage = codePage_ < 0 ? -codePage_ : codePage_;
    if (converter_ == nullptr ||
        failed(converter_->wnUCS2ToAnsi(area.first(room), text, written, consumed, codePage)) ||
        consumed != text.size() || written >= room) {
        return link_->fail(status_ = TTCStatus::Error, static_cast<std::int32_t>(TnsMessage::TextNotConvertible));
    }
    return putBytesAs(bytesOf(std::string_view(area.data(), written)), chunked);
}

TTCStatus TTCNetWriteBuffer::putTagLength(std::uint8_t tag, std::size_t length) {
    if (status_ != TTCStatus::Ok) {
        return status_;
    }
    if (length > 0xFFFF) {
        return status_ = TTCStatus::ValueOutOfRange;
    }
    RETURN_IF_FAILED(putUb1(tag));
    if (length < 0x80) {
        return putUb1(static_cast<std::uint8_t>(length));
    }
    if (length < 0x100) {
        RETURN_IF_FAILED(putUb1(0x81));
        return putUb1(static_cast<std::uint8_t>(length));
    }
    RETURN_IF_FAILED(putUb1(0x82));
    return putUb2(static_cast<std::uint16_t>(length));
}

TTCStatus TTCNetWriteBuffer::putFill(std::uint8_t byte, std::size_t count) {
    for (std::size_t index = 0; index < count; ++index) {
        RETURN_IF_FAILED(putUb1(byte));
    }
    return status_;
}

} // namespace vantorel
