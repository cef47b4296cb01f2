/*
 * Converts text between code pages, a window or a buffer at a time. Reading goes from convert
 * through fill to the virtual window; writing goes through a stack buffer to writeTarget. Both
 * directions share one transcoder and offset_, which counts consumed source bytes in the one and
 * written target bytes in the other, so they must not be mixed without a reset. The transcoder is
 * opened by the first convert after construction or reset.
 */
#include "support/store/stored_text_converter.h"

#include "support/store/blk_tmp_file.h"
#include "support/store/mem_file.h"
#include "support/store/tmp_file.h"

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

constexpr std::size_t targetPieceSize = 2048;

Status warnTruncated() {
    return checkICUreturn(U_BUFFER_OVERFLOW_ERROR);
}

// Adapts the writable span that a store lends to the read-only view that window returns.
template <typename Store>
Status windowOf(Store& store, std::uint64_t offset, ByteView& bytes) {
    ByteSpan lent;
    RETURN_IF_FAILED(store.tmpPointer(offset, lent));
    bytes = lent;
    return Status::Ok;
}

} // namespace

// The length ends the text of a source, but caps the output into a memory target. Clearing isOpen_
// makes the next convert open the transcoder anew.
Status StoredTextConverter::reset(std::uint64_t length) {
    length_ = length;
    offset_ = 0;
    isOpen_ = false;
    transcoder_.setReportMode(ReportCodePageErrors::Ignore);
    return emptyTarget();
}

Status StoredTextConverter::open() {
    if (!isOpen_) {
        RETURN_IF_FAILED(transcoder_.open(fromPage_, toPage_));
        // Set only after success, so that the next convert tries a failed open again.
        isOpen_ = true;
    }
    return Status::Ok;
}

Status StoredTextConverter::window(std::uint64_t offset, ByteView& bytes) {
    // Clamping makes an offset past the end give an empty view, which fill reports as a range
    // error.
    bytes = memory_.subspan(static_cast<std::size_t>(std::min<std::uint64_t>(offset, memory_.size())));
    return Status::Ok;
}

// Feeds window after window to the transcoder until the room is full or the source ends. A
// ZoTmpFile text of 5000 bytes comes as 2048, 2048 and 904 bytes, and the third is marked Last.
// Once the source is used up, a call still makes one pass with an empty view, so that pending
// output can come out.
Status StoredTextConverter::fill(ByteSpan& room, bool& more) {
    TranscodeStatus status = TranscodeStatus::Done;
    do {
        ByteView source;
        if (offset_ < length_) {
            RETURN_IF_FAILED(window(offset_, source));
            if (source.empty()) {
                return failOutsideStore();
            }
            source = source.first(static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), length_ - offset_)));
        }
        const std::uint64_t end = offset_ + source.size();
        status = transcoder_.convert(source, room, end == length_ ? TextPiece::Last : TextPiece::More);
        // What is left in source was not consumed, so offset_ stops at the first unread byte.
        offset_ = end - source.size();
    } while (status == TranscodeStatus::Done && offset_ < length_);
    more = status == TranscodeStatus::TargetFull;
    return failed(status) ? checkICUreturn(transcoder_.error()) : Status::Ok;
}

Status StoredTextConverter::convert(ByteSpan destination, TextTermination termination, Piece& piece) {
    piece = {};
    RETURN_IF_FAILED(open());
    const bool terminated = termination == TextTermination::Terminated;
    const std::size_t terminatorSize = terminated ? transcoder_.to().sizes().minimum : 0;
    if (destination.size() < terminatorSize) {
        piece.more = true;
        return warnTruncated();
    }
    // An application takes a piece that was cut for a buffer full up to its terminator, so the piece ends where the
    // buffer does, in whole code units: inside a character or a surrogate pair, whose rest begins the next piece.
    const std::size_t usable = destination.size() - terminatorSize;
    // With two-byte units, a destination of 11 bytes leaves 9 usable and 8 to fill. The maximum
    // with 1 prevents a division by zero when there is no terminator.
    const std::size_t filled = usable - usable % std::max<std::size_t>(terminatorSize, 1);
    ByteSpan room = destination.first(filled);
    RETURN_IF_FAILED(fill(room, piece.more));
    piece.written = filled - room.size();
    writeTerminator(destination.subspan(piece.written), terminatorSize);
    transcoder_.reportSubstitution();
    return terminated && piece.more ? warnTruncated() : Status::Ok;
}

Status StoredTextConverter::convert(ByteView data, std::uint64_t& total, TextPiece piece) {
    total = 0;
    RETURN_IF_FAILED(open());
    std::array<std::byte, targetPieceSize> buffer;
    // Starting as TargetFull gives one pass even for empty data.
    for (TranscodeStatus status = TranscodeStatus::TargetFull; status == TranscodeStatus::TargetFull;) {
        ByteSpan room = buffer;
        status = transcoder_.convert(data, room, piece);
        if (failed(status)) {
            return checkICUreturn(transcoder_.error());
        }
        const ByteView output(buffer.data(), buffer.size() - room.size());
        RETURN_IF_FAILED(writeTarget(offset_, output));
        offset_ += output.size();
    }
    transcoder_.reportSubstitution();
    total = offset_;
    return Status::Ok;
}

// Multiplies before dividing, so that an odd rest is not rounded down too early: 5 bytes of
// two-byte units at 4 bytes each give 10, not 8.
std::uint64_t StoredTextConverter::estimateRest() const {
    const std::size_t longest = transcoder_.to().sizes().maximum;
    return (length_ - offset_) * longest / transcoder_.from().sizes().minimum + transcoder_.pendingUnits() * longest +
           transcoder_.pendingBytes();
}

Status ZoBlkTmpFileConverter::convert(ByteSpan destination, TextTermination termination, std::size_t& written,
                                      std::optional<std::uint64_t>& remaining) {
    written = 0;
    remaining.reset();
    Piece piece;
    RETURN_IF_FAILED(convert(destination, termination, piece));
    written = piece.written;
    // An unset value means that the rest is unknown. An estimate of 0 stays unset too, because
    // more text follows.
    if (!piece.more) {
        remaining = 0;
    } else if ((estimate_ || hasFixedWidths()) && estimateRest() != 0) {
        remaining = estimateRest();
    }
    return Status::Ok;
}

Status ZoBlkTmpFileConverter::window(std::uint64_t offset, ByteView& bytes) {
    return source_ != nullptr ? windowOf(*source_, offset, bytes) : StoredTextConverter::window(offset, bytes);
}

Status ZoBlkTmpFileConverter::writeTarget(std::uint64_t offset, ByteView bytes) {
    return target_ != nullptr ? target_->write(offset, bytes) : failOutsideStore();
}

Status ZoBlkTmpFileConverter::emptyTarget() {
    return target_ != nullptr ? target_->clear() : Status::Ok;
}

// The length is taken once, here; text added to the source later needs a reset.
ZoTmpFileConverter::ZoTmpFileConverter(const MemFile& source, std::int32_t fromPage, std::int32_t toPage)
    : StoredTextConverter(fromPage, toPage, source.length()), memFile_(&source) {}

Status ZoTmpFileConverter::window(std::uint64_t offset, ByteView& bytes) {
    if (memFile_ != nullptr) {
        bytes = memFile_->tmpPointer(offset);
        return Status::Ok;
    }
    return source_ != nullptr ? windowOf(*source_, offset, bytes) : StoredTextConverter::window(offset, bytes);
}

Status ZoTmpFileConverter::writeTarget(std::uint64_t offset, ByteView bytes) {
    if (target_ != nullptr) {
        return target_->tmpWrite(offset, bytes);
    }
    // With 100 bytes of memory and a reset to 40, 10 bytes at offset 30 fit and 20 fail without
    // being copied.
    if (!rangeFits(offset, bytes.size(), std::min<std::uint64_t>(length(), targetMemory_.size()))) {
        ignoreOutcome(warnTruncated());
        return Status::Failed;
    }
    copyBytes(targetMemory_.data() + static_cast<std::size_t>(offset), bytes);
    return Status::Ok;
}

Status ZoTmpFileConverter::emptyTarget() {
    if (target_ != nullptr) {
        target_->tmpTruncate();
    }
    return Status::Ok;
}

} // namespace vantorel
