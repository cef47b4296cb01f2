#pragma once

#include "support/base/array.h"
#include "support/base/memory.h"
#include "support/stream/data_stream.h"

#include <cstddef>

namespace vantorel {

/// Writes into one buffer. A value that does not fit is no error: the sink keeps what fits and notes the overflow.
class ZoMemorySink : public ZoDataSink {
public:
    explicit ZoMemorySink(ByteSpan buffer = {}) : ZoDataSink(SinkKind::Memory), buffer_(buffer) {}

    /// Starts afresh on the caller's memory, or on a block that the sink then owns.
    void setBuffer(ByteSpan buffer);
    void setBuffer(RamBlock<std::byte> block, std::size_t capacity);

    [[nodiscard]] ByteSpan buffer() const { return buffer_; }
    [[nodiscard]] std::size_t capacity() const { return buffer_.size(); }
    [[nodiscard]] std::size_t written() const { return written_; }
    [[nodiscard]] bool overflow() const { return overflow_; }

    void freeMemory() override;
    Status init() override { return reset(); }
    Status reset() override;
    Status writeData(ByteView data, bool more) override;
    /// Always the whole buffer.
    Status getData(ByteSpan& area, bool& more) override;
    Status dataWritten(std::size_t length, bool more) override;

private:
    ByteSpan buffer_;
    RamBlock<std::byte> ownBuffer_;
    std::size_t written_ = 0;
    bool overflow_ = false;
};

/// Reads one buffer.
class ZoMemorySource : public ZoDataSource {
public:
    explicit ZoMemorySource(ByteView data = {}) : ZoDataSource(SourceKind::Memory), data_(data) {}

    /// Starts afresh on the caller's data, or on a block that the source then owns.
    void setData(ByteView data);
    void setData(RamBlock<std::byte> block, std::size_t length);

    [[nodiscard]] ByteView data() const { return data_; }
    [[nodiscard]] std::size_t position() const { return position_; }

    void freeMemory() override;
    Status init() override { return reset(); }
    Status reset() override;
    /// Always the whole value.
    Status getData(ByteView& piece, bool& more) override;
    Status getData(ByteSpan buffer, std::size_t& length, bool& more) override;

private:
    ByteView data_;
    RamBlock<std::byte> ownData_;
    std::size_t position_ = 0;
};

/// A source without bytes that all threads share. It can only be borrowed.
ZoDataSource& getEmptyDataSource();

/// A value held in blocks of one size.
class MemoryPieces {
public:
    static constexpr std::size_t defaultPieceSize = 1024 * 1024;

    /// The size is positive.
    explicit MemoryPieces(std::size_t pieceSize) : pieceSize_(pieceSize) {}

    [[nodiscard]] std::size_t pieceSize() const { return pieceSize_; }
    [[nodiscard]] std::size_t total() const { return total_; }
    [[nodiscard]] std::size_t count() const { return pieces_.getCount(); }
    /// The used part of a block.
    [[nodiscard]] ByteView operator[](std::size_t index) const;

    /// Fills the last block before it adds another.
    Status append(ByteView data);

    /// Adds a block for the caller to write into; `commit` tells how much of it is used.
    Status addPiece(ByteSpan& area);
    void commit(std::size_t length);

    void clear();

private:
    struct Piece {
        RamBlock<std::byte> block;
        std::size_t used = 0;
    };

    std::size_t pieceSize_;
    std::size_t total_ = 0;
    ZoArray<Piece> pieces_;
};

/// Collects a value of any length in memory.
class ZoMultiMemorySink : public ZoDataSink {
public:
    explicit ZoMultiMemorySink(std::size_t pieceSize = MemoryPieces::defaultPieceSize)
        : ZoDataSink(SinkKind::MultiMemory), pieces_(pieceSize) {}

    [[nodiscard]] const MemoryPieces& pieces() const { return pieces_; }
    [[nodiscard]] std::size_t total() const { return pieces_.total(); }

    void freeMemory() override { pieces_.clear(); }
    Status init() override { return reset(); }
    Status reset() override;
    Status writeData(ByteView data, bool more) override;
    /// Always a new piece.
    Status getData(ByteSpan& area, bool& more) override;
    Status dataWritten(std::size_t length, bool more) override;
    Status prepareToCache() override { return reset(); }

private:
    MemoryPieces pieces_;
};

/// Collects a value of any length in memory, part by part, and then reads it.
class ZoMultiMemorySource : public ZoDataSource {
public:
    explicit ZoMultiMemorySource(std::size_t pieceSize = MemoryPieces::defaultPieceSize)
        : ZoDataSource(SourceKind::MultiMemory), pieces_(pieceSize) {}

    Status append(ByteView data) { return pieces_.append(data); }
    [[nodiscard]] std::size_t total() const { return pieces_.total(); }

    /// These three drop the value.
    void freeMemory() override;
    Status init() override;
    Status prepareToCache() override { return init(); }

    Status reset() override;
    Status getData(ByteView& piece, bool& more) override;
    Status getData(ByteSpan buffer, std::size_t& length, bool& more) override;

private:
    [[nodiscard]] ByteView restOfPiece() const;

    MemoryPieces pieces_;
    std::size_t position_ = 0;
};

} // namespace vantorel
