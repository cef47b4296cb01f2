#include "tds/packet/net_source.h"

#include "framework/diag/errors.h"
#include "tds/packet/packet_reader.h"

#include <algorithm>
#include <new>

namespace vantorel {

Status TdsNetSource::setValue(TdsNetReadBuffer* const& reply, std::uint64_t totalLength, bool wide, bool chunked) {
    reply_ = &reply;
    total_ = totalLength;
    delivered_ = 0;
    chunkRest_ = 0;
    wide_ = wide;
    chunked_ = chunked;
    finished_ = !chunked && totalLength == 0;
    return Status::Ok;
}

Status TdsNetSource::init() {
    reply_ = nullptr;
    total_ = 0;
    delivered_ = 0;
    chunkRest_ = 0;
    finished_ = true;
    return Status::Ok;
}

void TdsNetSource::freeMemory() {
    buffer_.reset();
    bufferSize_ = 0;
}

Status TdsNetSource::openChunk() {
    std::uint32_t length = 0;
    RETURN_IF_FAILED(reply().readNumber(length));
    if (length == 0) {
        finished_ = true;
        total_ = delivered_;
    }
    chunkRest_ = length;
    return Status::Ok;
}

/// A chunked value whose announced length has been delivered ends with its terminating chunk length, which is read at
/// once: the reply then stands behind the value although nobody asks for more. Without an announced length the next
/// chunk length is read as soon as a chunk is used up, since only it tells whether the value goes on: a buffer that the
/// rest of the value fills exactly is then not reported as cut short.
Status TdsNetSource::readTerminatorIfDue() {
    const bool lengthKnown = total_ != unknownLength;
    if (chunked_ && !finished_ && chunkRest_ == 0 && (!lengthKnown || delivered_ >= total_)) {
        return openChunk();
    }
    return Status::Ok;
}

Status TdsNetSource::copyOut(ByteSpan target, std::size_t& copied) {
    copied = 0;
    const std::size_t wanted = wide_ ? target.size() & ~std::size_t{1} : target.size();
    while (copied < wanted && !finished_) {
        std::uint64_t count = wanted - copied;
        if (chunked_) {
            if (chunkRest_ == 0) {
                RETURN_IF_FAILED(openChunk());
                continue;
            }
            count = std::min<std::uint64_t>(count, chunkRest_);
        } else {
            count = std::min(count, rest());
        }
        const auto step = static_cast<std::size_t>(count);
        RETURN_IF_FAILED(reply().readBytes(target.subspan(copied, step)));
        copied += step;
        delivered_ += step;
        if (chunked_) {
            chunkRest_ -= static_cast<std::uint32_t>(step);
        } else if (rest() == 0) {
            finished_ = true;
        }
    }
    RETURN_IF_FAILED(readTerminatorIfDue());
    // Only a value that has ended can leave half a unit: its last byte has been read and is dropped.
    if (wide_ && copied % 2 != 0) {
        --copied;
    }
    return Status::Ok;
}

Status TdsNetSource::getData(ByteView& piece, bool& more) {
    piece = {};
    more = !finished_;
    if (finished_) {
        return Status::Ok;
    }
    if (!buffer_) {
        const std::size_t capacity = (reply().capacity() + bufferAlignment - 1) / bufferAlignment * bufferAlignment;
        const std::size_t size = std::max(leastBufferSize, capacity);
        buffer_.reset(new (std::nothrow) std::byte[size]);
        if (!buffer_) {
            return failOutOfMemory();
        }
        bufferSize_ = size;
    }
    std::size_t copied = 0;
    RETURN_IF_FAILED(copyOut({buffer_.get(), bufferSize_}, copied));
    piece = {buffer_.get(), copied};
    more = !finished_;
    return Status::Ok;
}

Status TdsNetSource::getData(ByteSpan buffer, std::size_t& length, bool& more) {
    length = 0;
    RETURN_IF_FAILED(copyOut(buffer, length));
    more = !finished_;
    return Status::Ok;
}

Status TdsNetSource::prepareToCache() {
    if (reply_ != nullptr) {
        while (!finished_) {
            if (!chunked_) {
                RETURN_IF_FAILED(reply().skipBytes(rest()));
                delivered_ = total_;
                finished_ = true;
            } else if (chunkRest_ == 0) {
                RETURN_IF_FAILED(openChunk());
            } else {
                RETURN_IF_FAILED(reply().skipBytes(chunkRest_));
                delivered_ += chunkRest_;
                chunkRest_ = 0;
            }
        }
    }
    return init();
}

} // namespace vantorel
