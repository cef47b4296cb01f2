/*
 * Implements sources and sinks in memory, over either one contiguous buffer or a list of
 * equal-sized blocks. The single-buffer classes use the caller's memory or a block of their own,
 * and setBuffer and setData decide which of the two stays alive. The block classes leave storage
 * to MemoryPieces, which tracks the used part of each block and the total. Readers keep a position
 * that reset rewinds without touching the data.
 */
#include "support/stream/memory_stream.h"

#include "support/base/never_destroyed.h"
#include "support/codepage/carried_bytes.h"

#include <algorithm>
#include <utility>

namespace vantorel {
namespace {

/// Keeps no position, so that threads can share it.
class EmptyDataSource final : public ZoMemorySource {
public:
    void freeMemory() override {}
    Status reset() override { return Status::Ok; }

    Status getData(ByteView& piece, bool& more) override { return ZoMemorySource::getData(piece, more); }

    // The inherited version would store to position_ even for zero bytes, which would be a data
    // race between threads sharing the object.
    Status getData(ByteSpan /*buffer*/, std::size_t& length, bool& more) override {
        length = 0;
        more = false;
        return Status::Ok;
    }
};

} // namespace

ZoDataSource& getEmptyDataSource() {
    static NeverDestroyed<EmptyDataSource> AnEmptyDataSource;
    return AnEmptyDataSource.get();
}

void ZoMemorySink::setBuffer(ByteSpan buffer) {
    // The owned block is released unless the new buffer starts at it. That lets reset pass buffer_
    // back in, and the overload below install a block, without freeing the memory in use.
    if (buffer.data() != ownBuffer_.get()) {
        ownBuffer_.reset();
    }
    buffer_ = buffer;
    written_ = 0;
    overflow_ = false;
}

void ZoMemorySink::setBuffer(RamBlock<std::byte> block, std::size_t capacity) {
    ownBuffer_ = std::move(block);
    setBuffer({ownBuffer_.get(), capacity});
}

void ZoMemorySink::freeMemory() {
    // Only an owned block is dropped; a caller's buffer stays attached, along with its counts.
    if (ownBuffer_) {
        setBuffer({});
    }
}

Status ZoMemorySink::reset() {
    setBuffer(buffer_);
    return Status::Ok;
}

Status ZoMemorySink::writeData(ByteView data, bool /*more*/) {
    // The offset is capped because subspan must not start beyond the end. With 7 of 10 bytes
    // written, 5 more bytes store 3, bring written_ to 10 and set the overflow.
    ByteSpan room = buffer_.subspan(std::min(written_, buffer_.size()));
    written_ += std::min(data.size(), room.size());
    moveBytes(data, room);
    overflow_ = overflow_ || !data.empty();
    return Status::Ok;
}

Status ZoMemorySink::getData(ByteSpan& area, bool& more) {
    area = buffer_;
    more = false;
    return Status::Ok;
}

Status ZoMemorySink::dataWritten(std::size_t length, bool more) {
    written_ += length;
    overflow_ = more;
    return Status::Ok;
}

void ZoMemorySource::setData(ByteView data) {
    if (data.data() != ownData_.get()) {
        ownData_.reset();
    }
    data_ = data;
    position_ = 0;
}

void ZoMemorySource::setData(RamBlock<std::byte> block, std::size_t length) {
    ownData_ = std::move(block);
    // The block was moved into ownData_ first, so the pointer passed here matches it and the block
    // is kept.
    setData({ownData_.get(), length});
}

void ZoMemorySource::freeMemory() {
    if (ownData_) {
        setData({});
    }
}

Status ZoMemorySource::reset() {
    position_ = 0;
    return Status::Ok;
}

Status ZoMemorySource::getData(ByteView& piece, bool& more) {
    piece = data_;
    more = false;
    return Status::Ok;
}

Status ZoMemorySource::getData(ByteSpan buffer, std::size_t& length, bool& more) {
    ByteView rest = data_.subspan(position_);
    // The length is taken before moveBytes, which advances both views past what it copied; what is
    // left in rest then tells whether more follows.
    length = std::min(rest.size(), buffer.size());
    moveBytes(rest, buffer);
    position_ += length;
    more = !rest.empty();
    return Status::Ok;
}

ByteView MemoryPieces::operator[](std::size_t index) const {
    return {pieces_[index].block.get(), pieces_[index].used};
}

Status MemoryPieces::append(ByteView data) {
    while (!data.empty()) {
        ByteSpan room;
        if (pieces_.empty() || pieces_.back().used == pieceSize_) {
            RETURN_IF_FAILED(addPiece(room));
        } else {
            room = ByteSpan(pieces_.back().block.get(), pieceSize_).subspan(pieces_.back().used);
        }
        // The sizes are needed before moveBytes shrinks both views. With blocks of 4 bytes,
        // appending 10 fills them with 4, 4 and 2; appending 3 more puts 2 in the last block and 1
        // in a new one.
        commit(std::min(data.size(), room.size()));
        moveBytes(data, room);
    }
    return Status::Ok;
}

Status MemoryPieces::addPiece(ByteSpan& area) {
    RamBlock<std::byte> block = ramAllocBlock<std::byte>(pieceSize_);
    if (!block) {
        return Status::Failed;
    }
    RETURN_IF_FAILED(pieces_.add(Piece{std::move(block)}));
    area = {pieces_.back().block.get(), pieceSize_};
    return Status::Ok;
}

void MemoryPieces::commit(std::size_t length) {
    // A zero length may be committed when there is no block at all, and back() needs one.
    if (length > 0) {
        pieces_.back().used += length;
        total_ += length;
    }
}

void MemoryPieces::clear() {
    pieces_.deleteContents();
    total_ = 0;
}

Status ZoMultiMemorySink::reset() {
    pieces_.clear();
    return Status::Ok;
}

Status ZoMultiMemorySink::writeData(ByteView data, bool /*more*/) {
    return pieces_.append(data);
}

Status ZoMultiMemorySink::getData(ByteSpan& area, bool& more) {
    more = true;
    // A new block is added even if the last has room, so the blocks of a sink can be partly used
    // and must be read by their used size.
    return pieces_.addPiece(area);
}

Status ZoMultiMemorySink::dataWritten(std::size_t length, bool /*more*/) {
    pieces_.commit(length);
    return Status::Ok;
}

void ZoMultiMemorySource::freeMemory() {
    pieces_.clear();
    position_ = 0;
}

Status ZoMultiMemorySource::init() {
    freeMemory();
    return Status::Ok;
}

Status ZoMultiMemorySource::reset() {
    position_ = 0;
    return Status::Ok;
}

Status ZoMultiMemorySource::getData(ByteView& piece, bool& more) {
    piece = restOfPiece();
    position_ += piece.size();
    // At the end of the value the piece is empty and more is false, so a further call is harmless.
    more = position_ < total();
    return Status::Ok;
}

Status ZoMultiMemorySource::getData(ByteSpan buffer, std::size_t& length, bool& more) {
    const std::size_t start = position_;
    // One call can cross several blocks; each round copies up to the end of a block or of the
    // buffer, whichever comes first.
    while (!buffer.empty() && position_ < total()) {
        ByteView rest = restOfPiece();
        position_ += std::min(rest.size(), buffer.size());
        moveBytes(rest, buffer);
    }
    length = position_ - start;
    more = position_ < total();
    return Status::Ok;
}

ByteView ZoMultiMemorySource::restOfPiece() const {
    const std::size_t size = pieces_.pieceSize();
    // The division works because this source grows only through append, which leaves every block
    // but the last full. With blocks of 4 and a total of 10, position 5 is offset 1 in block 1,
    // leaving 3 bytes.
    return position_ < total() ? pieces_[position_ / size].subspan(position_ % size) : ByteView();
}

} // namespace vantorel
