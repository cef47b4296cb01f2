#include "drda/wire/ebcdic.h"
#include "drda/wire/messages.h"
#include "drda/wire/write_buffer.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <string>

namespace vantorel {
namespace {

constexpr std::uint8_t substituteReplacement = 0x00;

} // namespace

Status DrdaNetWriteBuffer::writeEbcdic(std::u16string_view text) {
    std::string bytes;
    RETURN_IF_FAILED(this->text().encode(text, ddmNameCcsid, bytes));
    return writeBytes(bytesOf(std::string_view(bytes)));
}

Status DrdaNetWriteBuffer::writeEbcdicName(std::u16string_view text) {
    std::string bytes;
    RETURN_IF_FAILED(this->text().encode(text, ddmNameCcsid, bytes));
    std::ranges::replace(bytes, static_cast<char>(ebcdicSubstitute), static_cast<char>(substituteReplacement));
    return writeBytes(bytesOf(std::string_view(bytes)));
}

Status DrdaNetWriteBuffer::writePaddedEbcdic(std::u16string_view text, std::size_t width) {
    std::string bytes;
    RETURN_IF_FAILED(this->text().encode(text, ddmNameCcsid, bytes));
    if (bytes.size() < width) {
        bytes.append(width - bytes.size(), static_cast<char>(ebcdicBlank));
    }
    return writeBytes(bytesOf(std::string_view(bytes)));
}

Status DrdaNetWriteBuffer::writeEbcdicObject(CodePoint codePoint, std::u16string_view text, std::size_t width) {
    const Position start = beginObject(codePoint);
    RETURN_IF_FAILED(writePaddedEbcdic(text, width));
    return endObject(start);
}

Status DrdaNetWriteBuffer::fillFixedTextW(std::u16string_view text, ByteSpan field, std::uint16_t targetCcsid) {
    std::string bytes;
    RETURN_IF_FAILED(this->text().encode(text, targetCcsid, bytes));
    const std::size_t fits = std::min(bytes.size(), field.size() - (isUtf16Ccsid(targetCcsid) ? field.size() % 2 : 0));
    copyBytes(field.data(), bytesOf(std::string_view(bytes).substr(0, fits)));
    const std::uint8_t pad = padByteOf(targetCcsid);
    for (std::size_t at = fits; at < field.size(); ++at) {
        field[at] = std::byte{isUtf16Ccsid(targetCcsid) && at % 2 == 0 ? std::uint8_t{0} : pad};
    }
    return Status::Ok;
}

Status DrdaNetWriteBuffer::fillFixedText(ByteView text, ByteSpan field, std::uint16_t sourceCcsid,
                                         std::uint16_t targetCcsid) {
    std::u16string wide;
    RETURN_IF_FAILED(this->text().decode(text, sourceCcsid, wide));
    return fillFixedTextW(wide, field, targetCcsid);
}

Status DrdaNetWriteBuffer::writeFixedTextW(std::u16string_view text, std::size_t width, std::uint16_t targetCcsid) {
    std::string field(isUtf16Ccsid(targetCcsid) ? 2 * width : width, '\0');
    RETURN_IF_FAILED(fillFixedTextW(text, writableBytesOf(field.data(), field.size()), targetCcsid));
    return writeBytes(bytesOf(std::string_view(field)));
}

Status DrdaNetWriteBuffer::writeFixedText(ByteView text, std::size_t width, std::uint16_t sourceCcsid,
                                          std::uint16_t targetCcsid) {
    if (sourceCcsid == targetCcsid && !isUtf16Ccsid(targetCcsid)) {
        std::string field(charsOf(text).substr(0, width));
        field.append(width - field.size(), static_cast<char>(padByteOf(targetCcsid)));
        return writeBytes(bytesOf(std::string_view(field)));
    }
    std::u16string wide;
    RETURN_IF_FAILED(this->text().decode(text, sourceCcsid, wide));
    return writeFixedTextW(wide, width, targetCcsid);
}

Status DrdaNetWriteBuffer::writeLength(std::uint64_t length, std::size_t size, std::uint16_t targetCcsid) {
    const std::uint64_t counted = isUtf16Ccsid(targetCcsid) ? length / 2 : length;
    if (size == 2) {
        if (counted > 0xFFFF) {
            failed_ = true;
            return fail(DrdaWireMessage::MalformedRequest);
        }
        return writeShort(static_cast<std::uint16_t>(counted));
    }
    if (counted > 0xFFFFFFFFu) {
        failed_ = true;
        return fail(DrdaWireMessage::MalformedRequest);
    }
    return writeInt(static_cast<std::uint32_t>(counted));
}

Status DrdaNetWriteBuffer::writeVarText(ByteView text, std::uint16_t sourceCcsid, std::uint16_t targetCcsid,
                                        std::size_t* byteLength) {
    std::string bytes;
    RETURN_IF_FAILED(this->text().transcode(text, sourceCcsid, targetCcsid, bytes));
    RETURN_IF_FAILED(writeLength(bytes.size(), 2, targetCcsid));
    if (byteLength != nullptr) {
        *byteLength = bytes.size();
    }
    return writeBytes(bytesOf(std::string_view(bytes)));
}

Status DrdaNetWriteBuffer::writeVarTextW(std::u16string_view text, std::uint16_t targetCcsid, std::size_t* byteLength) {
    std::string bytes;
    RETURN_IF_FAILED(this->text().encode(text, targetCcsid, bytes));
    RETURN_IF_FAILED(writeLength(bytes.size(), 2, targetCcsid));
    if (byteLength != nullptr) {
        *byteLength = bytes.size();
    }
    return writeBytes(bytesOf(std::string_view(bytes)));
}

Status DrdaNetWriteBuffer::writeLongText(std::u16string_view text, std::uint16_t targetCcsid, std::size_t* byteLength) {
    std::string bytes;
    RETURN_IF_FAILED(this->text().encode(text, targetCcsid, bytes));
    RETURN_IF_FAILED(writeLength(bytes.size(), 4, targetCcsid));
    if (byteLength != nullptr) {
        *byteLength = bytes.size();
    }
    return writeBytes(bytesOf(std::string_view(bytes)));
}

Status DrdaNetWriteBuffer::writeMixedSingleText(std::u16string_view text) {
    if (mixedCcsid != 0) {
        RETURN_IF_FAILED(writeVarTextW(text, mixedCcsid));
        return writeShort(0);
    }
    RETURN_IF_FAILED(writeShort(0));
    return writeVarTextW(text, singleByteCcsid);
}

} // namespace vantorel
