/*
 * Keeps a few fixed-size blocks of the data file in memory and moves the read position through
 * them. makeCurrent finds or fills a slot and reads the following block ahead; peek, nextHeldBlock
 * and enterNextBlock rely on that to see past a block's end. nextReadOffset_ mirrors where the
 * file stands, so code that moves the file must keep it true or mark it unknown. A position can be
 * recorded and returned to, with the row count put back. Rejected rows are passed over by the
 * field reader and then copied byte for byte from the file.
 */
#include "framework/bulk/bulk_load_file.h"

#include "framework/bulk/messages.h"
#include "framework/diag/errors.h"
#include "support/base/scope_exit.h"
#include "support/errors/errors.h"

#include <algorithm>
#include <cerrno>
#include <new>

// The blocks of the data file, read positions and the copying of rejected rows.

namespace vantorel {

namespace {

constexpr std::size_t copyBufferSize = 65536;
constexpr std::uint64_t unknownReadOffset = ~std::uint64_t(0);

} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// Blocks

Status BulkLoadFile::readBlock(std::uint64_t number, Block& block) {
    // The slot is given up first: if the read fails, heldBlock cannot find half-filled bytes under
    // a number.
    block.number = noBlock;
    block.units = 0;
    const std::uint64_t offset = number * blockSize_;
    std::size_t held = 0;
    // A read may return less than asked for, so reading goes on until the block is full or a read
    // returns nothing. A block behind the end of the data is kept with zero units.
    while (held < blockSize_) {
        const std::uint64_t at = offset + held;
        std::size_t count = 0;
        const std::int64_t seekTo = at == nextReadOffset_ ? currentFilePosition : static_cast<std::int64_t>(at);
        RETURN_IF_FAILED(bosFileRead(dataFile_, seekTo, ByteSpan(block.bytes.get() + held, blockSize_ - held), count));
        nextReadOffset_ = at + count;
        if (count == 0) {
            break;
        }
        held += count;
    }
    if (unitBytes_ == 2) {
        if (held % 2 != 0) {
            return malformed(offset + held);
        }
        if (swapBytes_) {
            for (std::size_t index = 0; index < held; index += 2) {
                std::swap(block.bytes[index], block.bytes[index + 1]);
            }
        }
    }
    block.units = static_cast<std::uint32_t>(held / unitBytes_);
    block.number = number;
    return Status::Ok;
}

const BulkLoadFile::Block* BulkLoadFile::heldBlock(std::uint64_t number) const {
    for (std::size_t index = 0; index < blocksInUse_; ++index) {
        if (blocks_[index].number == number) {
            return &blocks_[index];
        }
    }
    return nullptr;
}

// Picks the slot to overwrite: a free one at once, else the one farthest from the block to keep.
// With blocks 4, 5 and 9 held and 6 and 7 to keep, the distances are 2, 1 and 3, so 9 goes. If no
// slot qualifies the result is blocksInUse_, which is no valid slot; makeCurrent asks for blocks
// that are not held, so two slots are enough to prevent that.
std::size_t BulkLoadFile::slotFor(std::uint64_t keep, std::uint64_t alsoKeep) const {
    std::size_t chosen = blocksInUse_;
    std::uint64_t farthest = 0;
    for (std::size_t index = 0; index < blocksInUse_; ++index) {
        const std::uint64_t number = blocks_[index].number;
        if (number == keep || number == alsoKeep) {
            continue;
        }
        if (number == noBlock) {
            return index;
        }
        const std::uint64_t distance = number > keep ? number - keep : keep - number;
        if (chosen == blocksInUse_ || distance > farthest) {
            chosen = index;
            farthest = distance;
        }
    }
    return chosen;
}

Status BulkLoadFile::makeCurrent(std::uint64_t number) {
    std::size_t slot = blocksInUse_;
    for (std::size_t index = 0; index < blocksInUse_; ++index) {
        if (blocks_[index].number == number) {
            slot = index;
        }
    }
    if (slot == blocksInUse_) {
        slot = slotFor(number, number + 1);
        RETURN_IF_FAILED(readBlock(number, blocks_[slot]));
    }
    current_ = slot;
    // A full block may be followed by another, which is read ahead so that a field's end can be seen in it.
    if (current().units == blockUnits_ && heldBlock(number + 1) == nullptr) {
        // If the data ends exactly with the current block, the block read here has zero units,
        // which nextHeldBlock takes as the end.
        RETURN_IF_FAILED(readBlock(number + 1, blocks_[slotFor(number, number + 1)]));
    }
    return Status::Ok;
}

Status BulkLoadFile::nextBlock() {
    // The hook runs while the old blocks are still intact; if it fails, nothing has moved.
    RETURN_IF_FAILED(callReadHook());
    return makeCurrent(current().number + 1);
}

Status BulkLoadFile::callReadHook() {
    return readHook_ ? readHook_() : Status::Ok;
}

// Hands out a block as the file holds it, after a single read: units are not swapped and a short
// read is not topped up. Zero units mean that no whole unit was read.
Status BulkLoadFile::readNextBlockPlain(const std::byte*& block, std::uint32_t& units) {
    // The file stands where the last read ended; the block there is taken as the one that begins at that offset.
    const std::size_t slot = blocksInUse_ > 1 ? (current_ + 1) % blocksInUse_ : current_;
    Block& target = blocks_[slot];
    const std::uint64_t offset = nextReadOffset_;
    target.number = noBlock;
    target.units = 0;
    std::size_t count = 0;
    RETURN_IF_FAILED(bosFileRead(dataFile_, currentFilePosition, ByteSpan(target.bytes.get(), blockSize_), count));
    nextReadOffset_ = offset + count;
    target.units = static_cast<std::uint32_t>(count / unitBytes_);
    target.number = offset / blockSize_;
    // Two slots with the same number would let heldBlock return the older bytes.
    for (std::size_t index = 0; index < blocksInUse_; ++index) {
        if (index != slot && blocks_[index].number == target.number) {
            blocks_[index].number = noBlock;
        }
    }
    current_ = slot;
    position_ = 0;
    block = target.bytes.get();
    units = target.units;
    return Status::Ok;
}

// Looks ahead without moving, across at most one block boundary. With 100 units in a full block
// and the position at 99, one ahead is index 100 and so unit 0 of the next block. No value means
// that the data ends before it or that its block is not held.
std::optional<std::uint32_t> BulkLoadFile::peek(std::uint32_t ahead) const {
    const Block& block = current();
    const std::uint64_t index = std::uint64_t(position_) + ahead;
    if (index < block.units) {
        return unitAt(block, static_cast<std::uint32_t>(index));
    }
    if (block.units != blockUnits_) {
        return std::nullopt;
    }
    const Block* next = heldBlock(block.number + 1);
    const std::uint64_t inNext = index - block.units;
    if (next == nullptr || inNext >= next->units) {
        return std::nullopt;
    }
    return unitAt(*next, static_cast<std::uint32_t>(inNext));
}

// Counts bytes from the start of the file: with blocks of 65536 bytes and two-byte units, unit 5
// of block 2 lies at 131082.
std::uint64_t BulkLoadFile::offsetOf(std::uint64_t block, std::uint32_t unit) const {
    return block * blockSize_ + std::uint64_t(unit) * unitBytes_;
}

std::uint64_t BulkLoadFile::getReadOffset() const {
    return current().number == noBlock ? 0 : offsetHere();
}

// A closing quote that begins the next block still belongs to the field returned last, so it is
// added while it is pending.
std::uint64_t BulkLoadFile::getFieldEndOffset() const {
    return getReadOffset() + (pendingQuote_ ? unitBytes_ : 0);
}

const BulkLoadFile::Block* BulkLoadFile::nextHeldBlock() const {
    const Block* next = currentIsFull() ? heldBlock(current().number + 1) : nullptr;
    return next != nullptr && next->units > 0 ? next : nullptr;
}

// The position may lie behind the block's end: 102 in a block of 100 units becomes 2 in the next.
// The subtraction has to come before nextBlock, which changes what current() is. At the end of the
// data the position is held at the last block's end, so that offsets taken there stay right.
Status BulkLoadFile::enterNextBlock(bool& more) {
    while (position_ >= current().units) {
        if (nextHeldBlock() == nullptr) {
            position_ = current().units;
            more = false;
            return Status::Ok;
        }
        position_ -= current().units;
        RETURN_IF_FAILED(nextBlock());
    }
    more = true;
    return Status::Ok;
}

Status BulkLoadFile::advance(std::uint32_t units) {
    position_ += units;
    // A position at the very end of a block stays there until a unit is needed, so that a piece that ends with the
    // block is still valid when it is returned.
    if (position_ > current().units) {
        bool more = false;
        RETURN_IF_FAILED(ensureUnit(more));
    }
    return Status::Ok;
}

Status BulkLoadFile::stepInReference() {
    ++position_;
    return continueInReference();
}

// The data may not end inside a reference, so a missing unit is an error here.
Status BulkLoadFile::continueInReference() {
    bool more = false;
    RETURN_IF_FAILED(ensureUnit(more));
    return more ? Status::Ok : malformed(offsetHere());
}

// ---------------------------------------------------------------------------------------------------------------------
// Re-reading

void BulkLoadFile::recordRereadOffset(std::uint64_t offset) {
    // The row count is kept with the offset so that seekReadPosition can restore both. Resetting
    // the column stops later rows from replacing the recorded place.
    rereadOffset_ = offset;
    rowsReadAtReread_ = rowsRead_;
    rereadColumn_ = -1;
}

void BulkLoadFile::prepareReread(std::uint32_t column) {
    // Stores which delimiter stands in front of the column: column 3 is reached over the one that
    // ends column 2, so 2 is stored. Columns 0 and 1 both give 0, the start of a row.
    rereadColumn_ = static_cast<std::int32_t>(std::max<std::uint32_t>(column, 1) - 1);
    if (blocksInUse_ == 2 && blockSize_ != 0) {
        // The third block only saves reads; without memory for it reading goes on without it.
        blocks_[2].bytes.reset(new (std::nothrow) std::byte[blockSize_]);
        if (blocks_[2].bytes) {
            blocks_[2].number = noBlock;
            blocksInUse_ = 3;
        }
    }
}

Status BulkLoadFile::seekReadPosition(std::uint64_t offset, std::uint32_t column) {
    if (blockSize_ == 0) {
        return fail(Error::FunctionSequence);
    }
    column = std::max<std::uint32_t>(column, 1);
    // The offset is that of the delimiter in front of the column. The next read steps over it and
    // raises the number by one, so column 3 is prepared as 2.
    currentColumn_ = column - 1;
    if (rowsReadAtReread_ && offset == rereadOffset_) {
        // Rows counted since the reader passed this delimiter, the next one begun meanwhile included, are read again
        // and counted again.
        rowsRead_ = *rowsReadAtReread_;
    } else if (column == 1 && rowsRead_ > 0) {
        // The row begins again and is counted again.
        --rowsRead_;
    }
    pendingQuote_ = false;
    closeSideFile();
    RETURN_IF_FAILED(makeCurrent(offset / blockSize_));
    position_ = static_cast<std::uint32_t>((offset % blockSize_) / unitBytes_);
    // The first row has no delimiter in front of it, so reading there starts with the field
    // itself.
    resume_ = column == 1 && offset == offsetOf(0, dataStart_) ? Resume::RowStart : Resume::Delimiter;
    return Status::Ok;
}

// ---------------------------------------------------------------------------------------------------------------------
// Failed rows

Status BulkLoadFile::rejectRow(BulkField& field) {
    ReadHook saved = std::exchange(readHook_, ReadHook());
    const ScopeExit restore([&] { readHook_ = std::move(saved); });
    wantedColumn_ = 0;
    const std::uint64_t start = rowStart_;
    rejecting_ = true;
    rejectedRowStart_ = start;
    const ScopeExit rejected([&] { rejecting_ = false; });
    // Fields are read until the row start moves, at a record delimiter or at the end of the data.
    // By then `field` holds the first field of the next row, or the end, and is left so for the
    // caller. The bytes between the old and the new row start, record delimiter included, are the
    // rejected row.
    do {
        RETURN_IF_FAILED(readField(field));
    } while (!field.atEnd() && rowStart_ == start);
    // The row is copied from the file, not from the blocks: these may hold its units byte-swapped.
    return copyToFailedRows(start, rowStart_);
}

// Copies from `start` up to, but not including, `end`. Full reads split 150000 bytes into 65536,
// 65536 and 18928. A closed failed-rows file or an empty range is a success with nothing read.
Status BulkLoadFile::copyToFailedRows(std::uint64_t start, std::uint64_t end) {
    if (!failedRowsFile_.isOpen() || end <= start) {
        return Status::Ok;
    }
    if (!copyBuffer_) {
        copyBuffer_ = allocateBytes(copyBufferSize);
        if (!copyBuffer_) {
            return Status::Failed;
        }
    }
    Status outcome = Status::Ok;
    std::uint64_t at = start;
    while (at < end) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(copyBufferSize, end - at));
        std::size_t count = 0;
        outcome = bosFileRead(dataFile_, static_cast<std::int64_t>(at), ByteSpan(copyBuffer_.get(), wanted), count);
        if (failed(outcome)) {
            break;
        }
        if (count == 0) {
            outcome = dataNameIsWide_ ? fail(Error::General, BulkMessage::DataFileEndsEarly, dataFileNameW_, at)
                                      : fail(Error::General, BulkMessage::DataFileEndsEarly, dataFileName_, at);
            break;
        }
        outcome = bosFileWrite(failedRowsFile_, currentFilePosition, ByteView(copyBuffer_.get(), count));
        if (failed(outcome)) {
            break;
        }
        at += count;
    }
    // Block reads go on at the file's position; when it cannot be restored, the next one seeks for itself.
    const Status back = seekDataFile(nextReadOffset_);
    if (failed(back)) {
        nextReadOffset_ = unknownReadOffset;
    }
    // A failed copy outranks a failed seek in the result.
    return failed(outcome) ? outcome : back;
}

Status BulkLoadFile::copyFailedRows() {
    for (const BulkByteRange& range : failedRanges_) {
        RETURN_IF_FAILED(copyToFailedRows(range.start, range.end));
    }
    return Status::Ok;
}

Status BulkLoadFile::seekDataFile(std::uint64_t offset) {
    if (bosFileSeek(dataFile_, static_cast<std::int64_t>(offset), SeekOrigin::Start) < 0) {
        return fail(ErrorsMessage::SystemError, errno);
    }
    return Status::Ok;
}

} // namespace vantorel
