#include "oracle/directpath/stream_writer.h"

#include <algorithm>
#include <new>

namespace vantorel {

namespace {

constexpr std::uint8_t nullValue = 0xFF;
constexpr std::uint8_t longLengthMarker = 0xFE;
constexpr std::size_t longestShortLength = 250;
constexpr std::size_t longestValue = 0xFFFF;
constexpr std::size_t pieceHeader = 2;     // flag and count
constexpr std::size_t shortRowHeader = 4;  // flag, length and count
constexpr std::size_t rowLengthOffset = 1; // behind the flag of a short row
constexpr std::size_t utf16ClobPrefixRoom = 260;
constexpr std::uint8_t utf16ClobPrefix[] = {0xFF, 0xFC, 0x00};

} // namespace

bool DirectPathStreamWriter::prepare(std::size_t capacity, std::uint16_t level) {
    area_.reset(new (std::nothrow) std::byte[capacity]);
    capacity_ = area_ ? capacity : 0;
    used_ = 0;
    level_ = level;
    return area_ != nullptr;
}

void DirectPathStreamWriter::putUb2(std::uint16_t value) {
    storeBigEndian<std::uint16_t>(area_.get() + used_, value);
    used_ += 2;
}

void DirectPathStreamWriter::openPiece(DirectPathPieceFlag flag) {
    pieceStart_ = used_;
    putByte(static_cast<std::uint8_t>(flag));
    if (shortRow_) {
        putUb2(0);
    }
    putByte(0);
    pieceValues_ = 0;
    pieceOpen_ = true;
}

void DirectPathStreamWriter::closePiece() {
    if (!pieceOpen_) {
        return;
    }
    const std::size_t countAt = pieceStart_ + (shortRow_ ? shortRowHeader - 1 : pieceHeader - 1);
    area_[countAt] = std::byte{static_cast<std::uint8_t>(pieceValues_)};
    if (shortRow_) {
        storeBigEndian<std::uint16_t>(area_.get() + pieceStart_ + rowLengthOffset,
                                      static_cast<std::uint16_t>(used_ - pieceStart_));
    }
    pieceOpen_ = false;
}

bool DirectPathStreamWriter::beginRow(bool shortForm) {
    if (room() < (shortForm ? shortRowHeader : pieceHeader)) {
        return false;
    }
    rowStart_ = used_;
    rowInStream_ = true;
    shortRow_ = shortForm;
    const bool oldLevel = level_ < directPathLevelWithShortLengths;
    openPiece(!shortForm ? DirectPathPieceFlag::Whole
                         : (oldLevel ? DirectPathPieceFlag::ShortOld : DirectPathPieceFlag::Short));
    return true;
}

bool DirectPathStreamWriter::continueRow() {
    if (room() < pieceHeader) {
        return false;
    }
    rowStart_ = used_;
    rowInStream_ = false;
    shortRow_ = false;
    openPiece(DirectPathPieceFlag::Last);
    return true;
}

void DirectPathStreamWriter::endRow() {
    closePiece();
}

void DirectPathStreamWriter::cutPiece() {
    if (!pieceOpen_) {
        return;
    }
    auto& flag = area_[pieceStart_];
    flag = std::byte{static_cast<std::uint8_t>(flag == std::byte{static_cast<std::uint8_t>(DirectPathPieceFlag::Whole)}
                                                   ? DirectPathPieceFlag::First
                                                   : DirectPathPieceFlag::Middle)};
    closePiece();
}

std::size_t DirectPathStreamWriter::valueSize(std::size_t length) const {
    if (level_ < directPathLevelWithShortLengths) {
        return 2 + length;
    }
    return (length <= longestShortLength ? 1 : 3) + length;
}

// The 256th value of a row opens a continuation piece, since a piece's count is one byte.
bool DirectPathStreamWriter::makeRoomForValue(std::size_t size) {
    if (pieceValues_ < directPathMaxValuesPerPiece) {
        return room() >= size;
    }
    if (shortRow_ || room() < pieceHeader + size) {
        return false;
    }
    cutPiece();
    openPiece(DirectPathPieceFlag::Last);
    return true;
}

bool DirectPathStreamWriter::putValue(ByteView value) {
    if (value.size() > longestValue || !makeRoomForValue(valueSize(value.size()))) {
        return false;
    }
    if (level_ < directPathLevelWithShortLengths) {
        putUb2(static_cast<std::uint16_t>(value.size()));
    } else if (value.size() <= longestShortLength) {
        putByte(static_cast<std::uint8_t>(value.size()));
    } else {
        putByte(longLengthMarker);
        putUb2(static_cast<std::uint16_t>(value.size()));
    }
    copyBytes(area_.get() + used_, value);
    used_ += value.size();
    ++pieceValues_;
    return true;
}

bool DirectPathStreamWriter::putNull() {
    const std::size_t size = level_ < directPathLevelWithShortLengths ? 2 : 1;
    if (!makeRoomForValue(size)) {
        return false;
    }
    putByte(nullValue);
    if (size == 2) {
        putByte(nullValue);
    }
    ++pieceValues_;
    return true;
}

bool DirectPathStreamWriter::beginLongPiece(bool utf16Clob) {
    if (!makeRoomForValue(directPathLeastRoom)) {
        return false;
    }
    longLength_ = 0;
    longBegin_ = used_;
    if (level_ >= directPathLevelWithShortLengths) {
        longSingleByte_ = room() - 1 <= longestShortLength;
        longStart_ = used_;
        if (longSingleByte_) {
            putByte(0);
            longLimit_ = std::min(longestShortLength, room());
        } else {
            putByte(longLengthMarker);
            putUb2(0);
            longLimit_ = std::min(directPathLongPieceLimit, room());
        }
    } else {
        longSingleByte_ = false;
        if (utf16Clob && room() > utf16ClobPrefixRoom) {
            copyBytes(area_.get() + used_, bytesOf(utf16ClobPrefix, sizeof utf16ClobPrefix));
            used_ += sizeof utf16ClobPrefix;
        }
        longStart_ = used_;
        putUb2(0);
        longLimit_ = std::min(directPathLongPieceLimit, room());
    }
    ++pieceValues_;
    return true;
}

std::size_t DirectPathStreamWriter::longPieceRoom() const {
    if (room() < directPathLeastRoom && longLength_ != 0) {
        return 0;
    }
    return std::min(longLimit_ - longLength_, room());
}

std::size_t DirectPathStreamWriter::appendLong(ByteView bytes) {
    const std::size_t taken = std::min(bytes.size(), longPieceRoom());
    copyBytes(area_.get() + used_, bytes.first(taken));
    used_ += taken;
    longLength_ += taken;
    return taken;
}

void DirectPathStreamWriter::endLongPiece() {
    if (longSingleByte_) {
        area_[longStart_] = std::byte{static_cast<std::uint8_t>(longLength_)};
    } else {
        const std::size_t field = level_ >= directPathLevelWithShortLengths ? longStart_ + 1 : longStart_;
        storeBigEndian<std::uint16_t>(area_.get() + field, static_cast<std::uint16_t>(longLength_));
    }
}

void DirectPathStreamWriter::dropLongPiece() {
    used_ = longBegin_;
    --pieceValues_;
}

bool DirectPathStreamWriter::continueInNewPiece() {
    if (room() < pieceHeader + directPathLeastRoom) {
        return false;
    }
    cutPiece();
    openPiece(DirectPathPieceFlag::Last);
    return true;
}

} // namespace vantorel
