#include "tds/readers/utf16_converter.h"

#include "support/base/bytes.h"

#include <algorithm>

namespace vantorel {

Status UTF16Converter::reset(SourceHandle source, std::optional<std::uint64_t> length, SinkHandle sink,
                             bool terminate) {
    attach(std::move(source), std::move(sink));
    terminate_ = terminate;
    sourceLeft_ = length;
    sourceDone_ = length == std::uint64_t{0};
    return takeArea();
}

Status UTF16Converter::resetSink() {
    return takeArea();
}

void UTF16Converter::calculateSinkBytes(StreamLength byteCount, StreamLength /*charCount*/) {
    setExpectedSinkBytes(byteCount);
}

Status UTF16Converter::takeArea() {
    area_ = {};
    written_ = 0;
    limit_ = 0;
    if (sink() == nullptr || source() == nullptr) {
        return failUnsupported();
    }
    bool more = false;
    ByteSpan area;
    RETURN_IF_FAILED(sink()->getData(area, more));
    area_ = area.first(area.size() - area.size() % unitSize);
    limit_ = terminate_ ? area_.size() - std::min(area_.size(), unitSize) : area_.size();
    return Status::Ok;
}

Status UTF16Converter::readFromSource(std::size_t& delivered, bool& more) {
    while (room() > 0 && !sourceDone_) {
        std::size_t wanted = room();
        if (sourceLeft_) {
            wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, *sourceLeft_));
        }
        std::size_t copied = 0;
        bool sourceMore = false;
        RETURN_IF_FAILED(source()->getData(area_.subspan(written_, wanted), copied, sourceMore));
        written_ += copied;
        delivered += copied;
        if (sourceLeft_) {
            *sourceLeft_ -= copied;
        }
        sourceDone_ = !sourceMore || sourceLeft_ == std::uint64_t{0};
        if (copied == 0) {
            break;
        }
    }
    more = !sourceDone_;
    return Status::Ok;
}

// An application takes a piece that was cut for a buffer full up to its terminator, so a piece is never shortened to
// keep a surrogate pair whole: the next piece begins with the pair's trail.
Status UTF16Converter::convert() {
    if (sink() == nullptr || source() == nullptr) {
        return failUnsupported();
    }
    std::size_t delivered = 0;
    bool more = false;
    RETURN_IF_FAILED(readFromSource(delivered, more));
    if (terminate_ && !area_.empty()) {
        storeLittleEndian<char16_t>(area_.data() + written_, u'\0');
    }
    RETURN_IF_FAILED(sink()->dataWritten(written_, more));
    countSinkBytes(delivered, more);
    return Status::Ok;
}

} // namespace vantorel
