#include "drda/wire/write_buffer.h"

#include "drda/wire/ebcdic.h"
#include "drda/wire/messages.h"
#include "drda/wire/read_buffer.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <array>
#include <functional>

namespace vantorel {
namespace {

constexpr std::size_t sendPiece = 65536;
constexpr std::uint8_t presentIndicator = 0x00;

using PieceSink = std::function<Status(ByteView)>;

/// Walks the frame of one DSS: its header, its data cut into segments, the continuation headers between them.
Status frameSegments(DrdaPagedBuffer& store, std::uint64_t start, std::uint64_t end, std::uint8_t format,
                     std::uint16_t correlationId, const PieceSink& sink) {
    const std::uint64_t data = end - start;
    const bool continued = data > dss::firstSegmentData;
    std::array<std::byte, dss::headerSize> header;
    storeBigEndian<std::uint16_t>(header.data(), continued ? dss::continuedLength
                                                           : static_cast<std::uint16_t>(data + dss::headerSize));
    header[2] = std::byte{dss::magic};
    header[3] = std::byte{format};
    storeBigEndian<std::uint16_t>(header.data() + 4, correlationId);
    RETURN_IF_FAILED(sink(header));

    const auto sendRange = [&](std::uint64_t from, std::uint64_t count) -> Status {
        while (count != 0) {
            const ByteView window = store.map(from);
            if (window.empty()) {
                return Status::Failed;
            }
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), count));
            RETURN_IF_FAILED(sink(window.first(piece)));
            from += piece;
            count -= piece;
        }
        return Status::Ok;
    };
    std::uint64_t at = start;
    std::uint64_t piece = std::min<std::uint64_t>(data, dss::firstSegmentData);
    RETURN_IF_FAILED(sendRange(at, piece));
    at += piece;
    while (at < end) {
        const std::uint64_t remaining = end - at;
        piece = std::min<std::uint64_t>(remaining, dss::continuationData);
        std::array<std::byte, dss::continuationHeaderSize> continuation;
        storeBigEndian<std::uint16_t>(continuation.data(),
                                      remaining > dss::continuationData
                                          ? dss::continuedLength
                                          : static_cast<std::uint16_t>(piece + dss::continuationHeaderSize));
        RETURN_IF_FAILED(sink(continuation));
        RETURN_IF_FAILED(sendRange(at, piece));
        at += piece;
    }
    return Status::Ok;
}

} // namespace

DrdaNetWriteBuffer::DrdaNetWriteBuffer() = default;
DrdaNetWriteBuffer::~DrdaNetWriteBuffer() = default;

void DrdaNetWriteBuffer::clear() {
    store_.clear(true);
    dss_.clear();
    dssOpen_ = false;
    failed_ = false;
    nextCorrelationId_ = 1;
}

Status DrdaNetWriteBuffer::failWith(Status status) {
    if (failed(status)) {
        failed_ = true;
    }
    return status;
}

Status DrdaNetWriteBuffer::requireOpenDss() {
    if (failed_) {
        return Status::Failed;
    }
    if (!dssOpen_) {
        failed_ = true;
        return fail(DrdaWireMessage::MalformedRequest);
    }
    return Status::Ok;
}

Status DrdaNetWriteBuffer::beginDss(DssType type, std::uint8_t flags, std::uint16_t* correlationId) {
    if (failed_) {
        return Status::Failed;
    }
    if (dssOpen_) {
        RETURN_IF_FAILED(endDss());
    }
    if (!dss_.empty() && (dss_.back().flags & chained) == 0) {
        // The DSS before it ended the chain: the server would take this one for the start of a chain of its own.
        failed_ = true;
        return fail(DrdaWireMessage::MalformedRequest);
    }
    const std::uint16_t id = nextCorrelationId_;
    if (correlationId != nullptr) {
        *correlationId = id;
    }
    if ((flags & sameCorrelation) == 0) {
        ++nextCorrelationId_;
    }
    dss_.push_back({store_.size(), type, flags, id});
    dssOpen_ = true;
    return Status::Ok;
}

Status DrdaNetWriteBuffer::beginDssWithId(DssType type, std::uint8_t flags, std::uint16_t correlationId) {
    RETURN_IF_FAILED(expectCorrelationId(correlationId));
    return beginDss(type, flags);
}

Status DrdaNetWriteBuffer::expectCorrelationId(std::uint16_t correlationId) {
    if (failed_) {
        return Status::Failed;
    }
    if (correlationId != nextCorrelationId_) {
        failed_ = true;
        return fail(DrdaWireMessage::MalformedRequest);
    }
    return Status::Ok;
}

Status DrdaNetWriteBuffer::endDss() {
    RETURN_IF_FAILED(requireOpenDss());
    dssOpen_ = false;
    return Status::Ok;
}

Status DrdaNetWriteBuffer::endDssWithFormat(DssType type, std::uint8_t flags) {
    RETURN_IF_FAILED(requireOpenDss());
    dss_.back().type = type;
    dss_.back().flags = flags;
    dssOpen_ = false;
    return Status::Ok;
}

DrdaNetWriteBuffer::Position DrdaNetWriteBuffer::beginObject(std::uint16_t codePoint) {
    const Position start = store_.size();
    if (succeeded(requireOpenDss())) {
        ignoreOutcome(writeShort(0xFFFF));
        ignoreOutcome(writeShort(codePoint));
    }
    return start;
}

DrdaNetWriteBuffer::Position DrdaNetWriteBuffer::beginExtendedObject(std::uint16_t codePoint) {
    const Position start = store_.size();
    if (succeeded(requireOpenDss())) {
        ignoreOutcome(writeShort(dss::extendedLengthMark));
        ignoreOutcome(writeShort(codePoint));
        ignoreOutcome(writeInt(0xFFFFFFFF));
    }
    return start + dss::objectHeaderSize;
}

Status DrdaNetWriteBuffer::endObject(Position start) {
    RETURN_IF_FAILED(requireOpenDss());
    if (start < dss_.back().start || start + dss::objectHeaderSize > store_.size()) {
        failed_ = true;
        return fail(DrdaWireMessage::MalformedRequest);
    }
    const std::uint64_t size = store_.size() - start;
    std::array<std::byte, 2> length;
    if (size <= dss::largestPlainObject) {
        storeBigEndian<std::uint16_t>(length.data(), static_cast<std::uint16_t>(size));
        return failWith(store_.writeAt(start, length));
    }
    // Too long for two bytes: the header grows by the 4-byte extended length.
    RETURN_IF_FAILED(failWith(store_.insertGap(start + dss::objectHeaderSize, 4)));
    storeBigEndian<std::uint16_t>(length.data(), dss::extendedLengthMark);
    RETURN_IF_FAILED(failWith(store_.writeAt(start, length)));
    return endExtendedObject(start + dss::objectHeaderSize);
}

Status DrdaNetWriteBuffer::endExtendedObject(Position lengthPosition) {
    RETURN_IF_FAILED(requireOpenDss());
    if (lengthPosition + 4 > store_.size()) {
        failed_ = true;
        return fail(DrdaWireMessage::MalformedRequest);
    }
    const std::uint64_t data = store_.size() - lengthPosition - 4;
    if (data > 0xFFFFFFFFu) {
        failed_ = true;
        return fail(DrdaWireMessage::MalformedRequest);
    }
    std::array<std::byte, 4> length;
    storeBigEndian<std::uint32_t>(length.data(), static_cast<std::uint32_t>(data));
    return failWith(store_.writeAt(lengthPosition, length));
}

Status DrdaNetWriteBuffer::writeBytes(ByteView bytes) {
    RETURN_IF_FAILED(requireOpenDss());
    return failWith(store_.append(bytes));
}

Status DrdaNetWriteBuffer::writeObject(std::uint16_t codePoint, ByteView data) {
    const Position start = beginObject(codePoint);
    RETURN_IF_FAILED(writeBytes(data));
    return endObject(start);
}

Status DrdaNetWriteBuffer::writeShortObject(std::uint16_t codePoint, std::uint16_t value) {
    std::array<std::byte, 2> bytes;
    storeBigEndian<std::uint16_t>(bytes.data(), value);
    return writeObject(codePoint, bytes);
}

Status DrdaNetWriteBuffer::writeRepeatedByte(std::uint8_t value, std::size_t count) {
    std::array<std::byte, 256> run;
    run.fill(std::byte{value});
    while (count != 0) {
        const std::size_t piece = std::min(count, run.size());
        RETURN_IF_FAILED(writeBytes(ByteView(run).first(piece)));
        count -= piece;
    }
    return Status::Ok;
}

Status DrdaNetWriteBuffer::writeNumber(std::uint64_t value, std::size_t size, bool bigEndian) {
    std::array<std::byte, 8> bytes;
    for (std::size_t index = 0; index < size; ++index) {
        const std::size_t shift = 8 * (bigEndian ? size - 1 - index : index);
        bytes[index] = static_cast<std::byte>(value >> shift);
    }
    return writeBytes(ByteView(bytes).first(size));
}

Status DrdaNetWriteBuffer::writeShort(std::uint16_t value) {
    return writeNumber(value, 2, true);
}

Status DrdaNetWriteBuffer::writeInt(std::uint32_t value) {
    return writeNumber(value, 4, true);
}

Status DrdaNetWriteBuffer::writeLong(std::int64_t value) {
    return writeNumber(static_cast<std::uint64_t>(value), 8, true);
}

Status DrdaNetWriteBuffer::writeNullableShort(std::uint16_t value) {
    RETURN_IF_FAILED(writeByte(presentIndicator));
    return writeShort(value);
}

Status DrdaNetWriteBuffer::writeNullableInt(std::uint32_t value) {
    RETURN_IF_FAILED(writeByte(presentIndicator));
    return writeInt(value);
}

Status DrdaNetWriteBuffer::writeNullableLong(std::int64_t value) {
    RETURN_IF_FAILED(writeByte(presentIndicator));
    return writeLong(value);
}

Status DrdaNetWriteBuffer::writeNumShort(std::uint16_t value) {
    return writeNumber(value, 2, numberOrder == NumberOrder::BigEndian);
}

Status DrdaNetWriteBuffer::writeNumInt(std::uint32_t value) {
    return writeNumber(value, 4, numberOrder == NumberOrder::BigEndian);
}

Status DrdaNetWriteBuffer::writeNumLong(std::uint64_t value) {
    return writeNumber(value, 8, numberOrder == NumberOrder::BigEndian);
}

Status DrdaNetWriteBuffer::writeAt(Position position, ByteView bytes) {
    RETURN_IF_FAILED(failed_ ? Status::Failed : Status::Ok);
    if (position + bytes.size() > store_.size()) {
        failed_ = true;
        return fail(DrdaWireMessage::MalformedRequest);
    }
    return failWith(store_.writeAt(position, bytes));
}

Status DrdaNetWriteBuffer::encryptObjectData(Position objectStart, DssCipher& cipher) {
    RETURN_IF_FAILED(requireOpenDss());
    if (objectStart != dss_.back().start) {
        // The reader deciphers all of an encrypted DSS, so nothing in front of the object may stay clear.
        failed_ = true;
        return fail(DrdaWireMessage::MalformedRequest);
    }
    const Status status = [&]() -> Status {
        RETURN_IF_FAILED(cipher.startEncryption());
        DrdaPagedBuffer ciphertext(store_.pageSize());
        std::vector<std::byte> piece;
        std::vector<std::byte> out;
        const std::size_t chunk = std::max<std::size_t>(sendPiece - sendPiece % cipher.blockSize(), cipher.blockSize());
        for (Position at = objectStart; at < store_.size() || at == objectStart;) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, store_.size() - at));
            piece.resize(count);
            RETURN_IF_FAILED(store_.readAt(at, piece));
            at += count;
            const bool last = at >= store_.size();
            RETURN_IF_FAILED(cipher.encryptMore(piece, last, out));
            RETURN_IF_FAILED(ciphertext.append(out));
            if (last) {
                break;
            }
        }
        RETURN_IF_FAILED(store_.truncate(objectStart));
        return store_.appendFrom(ciphertext, 0, ciphertext.size());
    }();
    RETURN_IF_FAILED(failWith(status));
    return endDssWithFormat(DssType::EncryptedObject, dss_.back().flags);
}

Status DrdaNetWriteBuffer::encryptAndEndDss(DssCipher& cipher, Position objectStart, std::uint8_t flags) {
    RETURN_IF_FAILED(encryptObjectData(objectStart, cipher));
    dss_.back().flags = flags;
    return Status::Ok;
}

Status DrdaNetWriteBuffer::saveDss(Position start, DrdaSavedDss& saved) {
    saved.clear();
    if (failed_) {
        return Status::Failed;
    }
    std::size_t first = 0;
    while (first < dss_.size() && dss_[first].start < start) {
        ++first;
    }
    if (dssOpen_ || first == dss_.size() || dss_[first].start != start) {
        return fail(DrdaWireMessage::MalformedRequest);
    }
    saved.contents.resize(static_cast<std::size_t>(store_.size() - start));
    if (failed(store_.readAt(start, saved.contents))) {
        saved.clear();
        return Status::Failed;
    }
    for (std::size_t index = first; index < dss_.size(); ++index) {
        saved.dss.push_back({dssEnd(index) - dss_[index].start, dss_[index].type, dss_[index].flags});
    }
    return Status::Ok;
}

Status DrdaNetWriteBuffer::writeSavedDss(const DrdaSavedDss& saved) {
    std::uint64_t offset = 0;
    for (const DrdaSavedDss::Dss& dss : saved.dss) {
        if (offset + dss.length > saved.contents.size()) {
            return failWith(fail(DrdaWireMessage::MalformedRequest));
        }
        RETURN_IF_FAILED(beginDss(dss.type, dss.flags));
        RETURN_IF_FAILED(writeBytes(
            ByteView(saved.contents).subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(dss.length))));
        RETURN_IF_FAILED(endDss());
        offset += dss.length;
    }
    return Status::Ok;
}

DrdaNetWriteBuffer::Position DrdaNetWriteBuffer::dssEnd(std::size_t index) const {
    return index + 1 < dss_.size() ? dss_[index + 1].start : store_.size();
}

std::vector<std::byte> DrdaNetWriteBuffer::frameChain() {
    std::vector<std::byte> bytes;
    for (std::size_t index = 0; index < dss_.size(); ++index) {
        const Dss& dss = dss_[index];
        ignoreOutcome(frameSegments(store_, dss.start, dssEnd(index), dss.flags | static_cast<std::uint8_t>(dss.type),
                                    dss.correlationId, [&bytes](ByteView piece) {
                                        bytes.insert(bytes.end(), piece.begin(), piece.end());
                                        return Status::Ok;
                                    }));
    }
    return bytes;
}

Status DrdaNetWriteBuffer::sendRequest(bool resetCorrelation, DrdaNetReadBuffer* reply, bool secret) {
    const bool zero = secret;
    const auto discard = [this, zero] {
        store_.clear(zero);
        dss_.clear();
        dssOpen_ = false;
        failed_ = false;
    };
    if (failed_ || dssOpen_) {
        // What was written cannot be trusted to make a whole request. The first failure has been posted; a DSS left
        // open has not.
        const bool leftOpen = !failed_;
        discard();
        nextCorrelationId_ = 1;
        return leftOpen ? fail(DrdaWireMessage::MalformedRequest) : Status::Failed;
    }
    if (!dss_.empty() && (dss_.back().flags & chained) != 0) {
        // A chain that announces a DSS behind its last would leave the server waiting for it.
        discard();
        nextCorrelationId_ = 1;
        return fail(DrdaWireMessage::MalformedRequest);
    }
    if (line() == nullptr || !line()->connected()) {
        discard();
        nextCorrelationId_ = 1;
        return fail(SqlState::LinkFailure, DrdaWireMessage::NotConnected);
    }
    if (reply != nullptr) {
        reply->prepareForNewReply();
    }
    std::vector<std::byte> pending;
    if (failed(catchOutOfMemory([&] { pending.reserve(sendPiece); }))) {
        // Nothing went out: the chain is given up whole, as after any failure, and the next one starts afresh.
        discard();
        nextCorrelationId_ = 1;
        return Status::Failed;
    }
    const auto flush = [this, &pending, zero]() -> Status {
        if (pending.empty()) {
            return Status::Ok;
        }
        const Status status = line()->write(pending, zero);
        std::fill(pending.begin(), pending.end(), std::byte{0});
        pending.clear();
        return status;
    };
    Status status = Status::Ok;
    for (std::size_t index = 0; index < dss_.size() && succeeded(status); ++index) {
        const Dss& dss = dss_[index];
        status = frameSegments(store_, dss.start, dssEnd(index), dss.flags | static_cast<std::uint8_t>(dss.type),
                               dss.correlationId, [&](ByteView piece) -> Status {
                                   if (pending.size() + piece.size() > sendPiece) {
                                       RETURN_IF_FAILED(flush());
                                   }
                                   if (piece.size() >= sendPiece) {
                                       return line()->write(piece, zero);
                                   }
                                   pending.insert(pending.end(), piece.begin(), piece.end());
                                   return Status::Ok;
                               });
    }
    if (succeeded(status)) {
        status = flush();
    }
    discard();
    if (resetCorrelation || failed(status)) {
        nextCorrelationId_ = 1;
    }
    return status;
}

} // namespace vantorel
