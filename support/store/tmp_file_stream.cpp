/*
 * Streams a value through a SpillBuffer: the sink fills one, and the source reads either its own
 * or one that a sink lends it. A value must be finished before readFrom, which notes its length
 * and place just once. The source keeps a pointer to a lent value, so the sink must outlive the
 * reading.
 */
#include "support/store/tmp_file_stream.h"

#include <algorithm>
#include <utility>

namespace vantorel {

void ZoTmpFileSource::readFrom(SpillBuffer& value) {
    value_ = &value;
    total_ = value.total();
    inFile_ = value.isInFile();
    loadedEnd_ = 0;
    unread_ = {};
}

void ZoTmpFileSource::resetForAppend() {
    own_.removeFile();
    readFrom(own_);
}

Status ZoTmpFileSource::append(ByteView data) {
    return own_.append(data);
}

Status ZoTmpFileSource::done() {
    RETURN_IF_FAILED(own_.finish());
    readFrom(own_);
    return Status::Ok;
}

// Also detaches the source from a sink's value, by going back to its own.
void ZoTmpFileSource::freeMemory() {
    own_.freeMemory();
    readFrom(own_);
}

Status ZoTmpFileSource::prepareToCache() {
    freeMemory();
    return Status::Ok;
}

Status ZoTmpFileSource::reset() {
    loadedEnd_ = 0;
    unread_ = {};
    return Status::Ok;
}

// A value in memory comes as one piece. One of 10000 bytes in a file, with a buffer of 4096, comes
// as 4096, 4096 and 1808, each replacing the last.
Status ZoTmpFileSource::loadPiece() {
    if (!unread_.empty() || loadedEnd_ == total_) {
        return Status::Ok;
    }
    const ByteSpan buffer = value_->buffer();
    // Data remains but the buffer is gone; an empty piece would keep getData looping.
    if (buffer.empty()) {
        return failOutsideStore();
    }
    const ByteSpan piece = buffer.first(std::min<std::size_t>(buffer.size(), total_ - loadedEnd_));
    if (inFile_) {
        RETURN_IF_FAILED(value_->file().read(loadedEnd_, piece));
    }
    loadedEnd_ += static_cast<StoreOffset>(piece.size());
    unread_ = piece;
    return Status::Ok;
}

Status ZoTmpFileSource::getData(ByteView& piece, bool& more) {
    piece = {};
    more = false;
    RETURN_IF_FAILED(loadPiece());
    piece = std::exchange(unread_, {});
    more = loadedEnd_ < total_;
    return Status::Ok;
}

Status ZoTmpFileSource::getData(ByteSpan buffer, std::size_t& length, bool& more) {
    length = 0;
    for (;;) {
        // Set before the length test, so that even an empty buffer learns whether data is left.
        more = !unread_.empty() || loadedEnd_ < total_;
        if (!more || length == buffer.size()) {
            return Status::Ok;
        }
        RETURN_IF_FAILED(loadPiece());
        const std::size_t count = std::min(unread_.size(), buffer.size() - length);
        copyBytes(&buffer[length], unread_.first(count));
        unread_ = unread_.subspan(count);
        length += count;
    }
}

Status ZoTmpFileSink::getDataSource(ZoTmpFileSource& source) {
    RETURN_IF_FAILED(value_.finish());
    // Must come before readFrom, because it points the source at its own value.
    source.freeMemory();
    source.readFrom(value_);
    return Status::Ok;
}

Status ZoTmpFileSink::writeData(ByteView data, bool more) {
    RETURN_IF_FAILED(value_.append(data));
    return more ? Status::Ok : value_.finish();
}

Status ZoTmpFileSink::getData(ByteSpan& area, bool& more) {
    more = true;
    return value_.lend(area);
}

Status ZoTmpFileSink::dataWritten(std::size_t length, bool more) {
    RETURN_IF_FAILED(value_.commit(length));
    return more ? Status::Ok : value_.finish();
}

} // namespace vantorel
