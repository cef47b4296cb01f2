#pragma once

#include "support/stream/data_stream.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantorel {

/// Streams a long UTF-16LE value into an application's SQL_C_WCHAR buffers when those are UTF-16LE too: no
/// conversion, only careful cutting. Each piece fills its area with whole code units and, when terminating, ends in a
/// 2-byte terminator; a surrogate pair that the end of an area cuts continues in the next piece.
///
/// The source must hand out whole code units. The connection makes one for the pools, which reuse it.
class UTF16Converter final : public ZoDataConverter {
public:
    UTF16Converter() : ZoDataConverter(ConverterKind::Driver) {}

    /// Starts a new value of `length` bytes, none for a length that is not known, and takes the sink's first area.
    /// Fails when the sink lends no area.
    Status reset(SourceHandle source, std::optional<std::uint64_t> length, SinkHandle sink, bool terminate);

    /// Fills the current area with the next piece and hands it to the sink.
    Status convert() override;
    Status init() override { return Status::Ok; }
    /// A value cannot be read again from the reply.
    Status reset() override { return failUnsupported(); }
    /// Takes a fresh area from the sink, for the application's next buffer.
    Status resetSink() override;
    void calculateSinkBytes(StreamLength byteCount, StreamLength charCount) override;

private:
    static constexpr std::size_t unitSize = sizeof(char16_t);

    Status takeArea();
    Status readFromSource(std::size_t& delivered, bool& more);
    std::size_t room() const { return limit_ - written_; }

    ByteSpan area_;
    /// Bytes of the area in use, and where its room for data ends.
    std::size_t written_ = 0;
    std::size_t limit_ = 0;
    /// Bytes of the value not yet read; none when that is not known.
    std::optional<std::uint64_t> sourceLeft_;
    bool terminate_ = false;
    bool sourceDone_ = false;
};

} // namespace vantorel
