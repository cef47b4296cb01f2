#pragma once

#include "support/base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantorel {

/// The flag byte that opens each row piece of a direct-path stream.
enum class DirectPathPieceFlag : std::uint8_t {
    Middle = 3, ///< neither the first nor the last piece of a row
    Last = 6,   ///< the last piece of a row continued from an earlier piece
    First = 9,  ///< the first piece of a row that goes on in the next piece
    Whole = 12,
    ShortOld = 28, ///< a whole row in the short form, at stream levels below 300
    Short = 60,    ///< a whole row in the short form
};

/// The stream levels at which the value forms change.
inline constexpr std::uint16_t directPathLevelWithShortLengths = 300;
inline constexpr std::uint16_t directPathLevelWithWideCursorSlack = 256;

/// A row piece carries the values of at most this many columns: its count is one byte.
inline constexpr std::size_t directPathMaxValuesPerPiece = 255;
/// The longest value piece of a LONG or LOB value.
inline constexpr std::size_t directPathLongPieceLimit = 65520;
/// A LONG or LOB value piece is closed when less room than this remains.
inline constexpr std::size_t directPathLeastRoom = 6;

/// Writes the data of one direct-path stream call: row pieces with their values, in a flat area whose size is the
/// stream capacity. Row lengths, piece flags and counts are patched in place when a piece closes; nothing is ever
/// written beyond the capacity, and every `put` that does not fit writes nothing and answers false. A row piece
/// never holds more than 255 values: the 256th value opens a continuation piece.
class DirectPathStreamWriter {
public:
    /// Allocates the area; false when memory is exhausted. Level 300 and above use the one-byte value lengths.
    [[nodiscard]] bool prepare(std::size_t capacity, std::uint16_t level);

    /// Empties the stream for the next call; a row that was cut goes on with `continueRow`.
    void clear() { used_ = 0; }

    [[nodiscard]] ByteView data() const { return {area_.get(), used_}; }
    [[nodiscard]] std::size_t used() const { return used_; }
    [[nodiscard]] std::size_t room() const { return capacity_ - used_; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    [[nodiscard]] std::uint16_t level() const { return level_; }

    /// Opens a row: flag 12, or 60 (28 below level 300) with a length field in the short form. False without room.
    [[nodiscard]] bool beginRow(bool shortForm);
    /// Opens the piece of flag 6 that continues a row cut at the end of the previous stream.
    [[nodiscard]] bool continueRow();
    /// Closes the row's last piece.
    void endRow();
    /// Takes back everything of the row written to this stream.
    void rollbackRow() { used_ = rowStart_; }
    /// Whether the row began in this stream.
    [[nodiscard]] bool rowBeganHere() const { return rowInStream_; }

    /// One value in the short or the long length form; false when it does not fit with the piece it may need.
    [[nodiscard]] bool putValue(ByteView value);
    [[nodiscard]] bool putNull();
    /// The bytes that a value of this length takes, its length field included.
    [[nodiscard]] std::size_t valueSize(std::size_t length) const;

    /// Closes the current piece as one that goes on (12 becomes 9, others 3), for a row cut at the end of the
    /// stream or within a long value.
    void cutPiece();

    // A LONG or LOB value, in value pieces of at most 65520 bytes.

    /// Opens a value piece; `utf16Clob` asks for the prefix of a UTF-16 CLOB below level 300. False without room.
    [[nodiscard]] bool beginLongPiece(bool utf16Clob);
    /// What the open value piece can still take.
    [[nodiscard]] std::size_t longPieceRoom() const;
    /// Appends at most `longPieceRoom()` bytes; answers how many it took.
    std::size_t appendLong(ByteView bytes);
    /// The room of the open value piece, for a caller that writes into it and then commits what it wrote.
    [[nodiscard]] ByteSpan longPieceSpace() { return {area_.get() + used_, longPieceRoom()}; }
    void commitLong(std::size_t count) {
        used_ += count;
        longLength_ += count;
    }
    /// Patches the open value piece's length.
    void endLongPiece();
    /// Takes back an open value piece that stayed empty: the field turned out missing.
    void dropLongPiece();
    /// Opens a new row piece of flag 6 in this stream, for a long value that goes on; false without room.
    [[nodiscard]] bool continueInNewPiece();

private:
    void putByte(std::uint8_t value) { area_[used_++] = std::byte{value}; }
    void putUb2(std::uint16_t value);
    void openPiece(DirectPathPieceFlag flag);
    void closePiece();
    [[nodiscard]] bool makeRoomForValue(std::size_t size);

    std::unique_ptr<std::byte[]> area_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    std::uint16_t level_ = directPathLevelWithShortLengths;

    std::size_t rowStart_ = 0;
    std::size_t pieceStart_ = 0;
    std::size_t pieceValues_ = 0;
    bool shortRow_ = false;
    bool rowInStream_ = false;
    bool pieceOpen_ = false;

    std::size_t longBegin_ = 0;  ///< where the open value piece begins, its prefix included
    std::size_t longStart_ = 0;  ///< where its length field stands
    std::size_t longLength_ = 0; ///< bytes in the open value piece
    std::size_t longLimit_ = 0;  ///< what its length field can carry
    bool longSingleByte_ = false;
};

} // namespace vantorel
