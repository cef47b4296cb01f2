#include "support/stream/stream_converter.h"

#include "support/base/scope_exit.h"
#include "support/errors/errors.h"
#include "support/text/messages.h"

#include <algorithm>
#include <utility>

namespace vantorel {

Status StreamConverter::convert() {
    return advance(!isInput() || direct());
}

Status StreamConverter::reset() {
    RETURN_IF_FAILED(source()->reset());
    RETURN_IF_FAILED(sink()->reset());
    setDirect(false);
    setExpectedSinkBytes(std::nullopt);
    rewind();
    return takeArea();
}

Status StreamConverter::resetSink() {
    return takeArea();
}

Status StreamConverter::resetSource() {
    piece_ = {};
    sourceMore_ = true;
    return source()->reset();
}

Status StreamConverter::flushSink() {
    if (direct()) {
        return Status::Ok;
    }
    sourceMore_ = false;
    return advance(true);
}

Status StreamConverter::start(bool copies, LastAreaRule rule) {
    copies_ = copies;
    rule_ = rule;
    rewind();
    return takeArea();
}

void StreamConverter::setOnlyPiece(ByteView text) {
    piece_ = text;
    sourceMore_ = false;
}

Status StreamConverter::readAhead() {
    return piece_.empty() && sourceMore_ ? nextPiece() : Status::Ok;
}

Status StreamConverter::drainInto(ZoDataSink& spool, bool copy) {
    SinkHandle other = spool;
    swapSink(other);
    const ScopeExit restore([this, &other, copied = std::exchange(copies_, copy)] {
        swapSink(other);
        copies_ = copied;
        hasArea_ = false;
    });
    RETURN_IF_FAILED(takeArea());
    return advance(true);
}

bool StreamConverter::isInput() const {
    return kind() == ConverterKind::BinaryInput || kind() == ConverterKind::CharInput;
}

void StreamConverter::rewind() {
    piece_ = {};
    sourceMore_ = true;
    valueLost_ = false;
    resetTransform();
}

// A failure may have swallowed a part of the value, so going on would pass the rest off as the whole.
Status StreamConverter::advance(bool endsValue) {
    if (std::exchange(valueLost_, true)) {
        return fail(SqlState::General, TextMessage::ConversionFailed);
    }
    RETURN_IF_FAILED(finishCall(pump(endsValue)));
    valueLost_ = false;
    return Status::Ok;
}

Status StreamConverter::pump(bool endsValue) {
    if (copies_ && !sink()->lendsBuffer()) {
        return passPiecesOn(endsValue);
    }
    while (!awaitsSink_) {
        if (!hasArea_) {
            RETURN_IF_FAILED(takeArea());
        }
        const TranscodeStatus status = fillArea(endsValue);
        if (failed(status)) {
            return Status::Failed;
        }
        if (status == TranscodeStatus::Done) {
            awaitsSink_ = !isInput();
            return endsValue ? handOver(false) : Status::Ok;
        }
        RETURN_IF_FAILED(handOver(true));
        awaitsSink_ = !sinkMore_;
    }
    return Status::Ok;
}

TranscodeStatus StreamConverter::fillArea(bool endsValue) {
    if (copies_ && direct() && !sinkMore_ && piece_.empty() && sourceMore_) {
        return readIntoArea();
    }
    for (;;) {
        const TranscodeStatus status = movePiece(endsValue && !sourceMore_ ? TextPiece::Last : TextPiece::More);
        if (status != TranscodeStatus::Done || !sourceMore_) {
            return status;
        }
        if (failed(nextPiece())) {
            return TranscodeStatus::Failed;
        }
    }
}

TranscodeStatus StreamConverter::readIntoArea() {
    std::size_t length = 0;
    do {
        if (failed(source()->getData(room_, length, sourceMore_))) {
            return TranscodeStatus::Failed;
        }
        room_ = room_.subspan(length);
    } while (sourceMore_ && length > 0 && !room_.empty());
    return sourceMore_ ? TranscodeStatus::TargetFull : TranscodeStatus::Done;
}

TranscodeStatus StreamConverter::movePiece(TextPiece position) {
    if (!copies_) {
        return transform(piece_, room_, position);
    }
    moveBytes(piece_, room_);
    return piece_.empty() ? TranscodeStatus::Done : TranscodeStatus::TargetFull;
}

Status StreamConverter::passPiecesOn(bool endsValue) {
    do {
        RETURN_IF_FAILED(readAhead());
        const ByteView piece = std::exchange(piece_, {});
        const bool more = sourceMore_ || !endsValue;
        if (!piece.empty() || !more) {
            countSinkBytes(piece.size(), more);
            RETURN_IF_FAILED(sink()->writeData(piece, more));
        }
    } while (sourceMore_);
    return Status::Ok;
}

Status StreamConverter::nextPiece() {
    return source()->getData(piece_, sourceMore_);
}

Status StreamConverter::takeArea() {
    hasArea_ = false;
    awaitsSink_ = false;
    sinkMore_ = true;
    if (sink()->lendsBuffer()) {
        RETURN_IF_FAILED(sink()->getData(area_, sinkMore_));
    } else if (!copies_) {
        if (!ownBuffer_ && !(ownBuffer_ = ramAllocBlock<std::byte>(stagingSize_))) {
            return Status::Failed;
        }
        area_ = {ownBuffer_.get(), stagingSize_};
    }
    room_ = area_;
    if (!sinkMore_) {
        const std::size_t usable = area_.size() - std::min(rule_.reserve, area_.size());
        room_ = area_.first(usable - usable % rule_.unit);
    }
    hasArea_ = true;
    return Status::Ok;
}

Status StreamConverter::handOver(bool more) {
    auto length = static_cast<std::size_t>(room_.data() - area_.data());
    if (!sinkMore_) {
        finishLastArea(length, more);
    }
    hasArea_ = false;
    countSinkBytes(length, more);
    return sink()->lendsBuffer() ? sink()->dataWritten(length, more) : sink()->writeData(area_.first(length), more);
}

void StreamConverter::finishLastArea(std::size_t length, bool more) {
    finishingLastArea(area_.first(length), more);
    writeTerminator(area_.subspan(length), terminatorWidth());
}

} // namespace vantorel
