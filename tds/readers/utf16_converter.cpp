#include "tds/readers/utf16_converter.h"

#include "support/base/bytes.h"
#include "support/text/stepping.h"

#include <algorithm>

namespace vantorel {

Status UTF16Converter::reset(SourceHandle source, std::optional<std::uint64_t> length, SinkHandle sink,
                             bool terminate) {
    attach(std::move(source), std::move(sink));
    terminate_ = terminate;
    sourceLeft_ = length;
    sourceDone_ = length == std::uint64_t{0};
    held_.reset();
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

Status UTF16Converter::convert() {
    if (sink() == nullptr || source() == nullptr) {
        return failUnsupported();
    }
    std::size_t delivered = 0;
    bool more = false;
    if (held_ && room() >= unitSize) {
        storeLittleEndian<char16_t>(area_.data() + written_, *held_);
        written_ += unitSize;
        delivered += unitSize;
        held_.reset();
    }
    if (!held_) {
        RETURN_IF_FAILED(readFromSource(delivered, more));
    }
    more = more || held_.has_value();
    if (terminate_ && !area_.empty()) {
        // The pair is kept whole only where the piece has something else to show and the value goes on.
        if (more && !held_ && written_ >= 2 * unitSize) {
            const auto last = loadLittleEndian<char16_t>(area_.data() + written_ - unitSize);
            if (isLeadSurrogate(last)) {
                held_ = last;
                written_ -= unitSize;
                delivered -= std::min(delivered, unitSize);
            }
        }
        storeLittleEndian<char16_t>(area_.data() + written_, u'\0');
    }
    RETURN_IF_FAILED(sink()->dataWritten(written_, more));
    countSinkBytes(delivered, more);
    return Status::Ok;
}

} // namespace vantorel
