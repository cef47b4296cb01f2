#pragma once

#include "support/codepage/carried_bytes.h"
#include "support/stream/stream_converter.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantorel {

/// The form that a binary value has on the application's side.
enum class BinaryType : std::int32_t { Bytes = 0, Hex = 1, WideHex = 2 };

/// Delivers bytes as they are, or as hexadecimal text. A buffer never ends between the two digits of a byte.
class ZoBinaryConverter final : public StreamConverter {
public:
    ZoBinaryConverter();

    using StreamConverter::calculateSinkBytes;
    using StreamConverter::reset;

    /// Starts a new value. With `terminate`, text in the sink's last area is terminated, and plain bytes are where
    /// they leave room.
    Status reset(SourceHandle source, SinkHandle sink, BinaryType type, bool terminate);

    void calculateSinkBytes(StreamLength byteCount, StreamLength charCount) override;

private:
    TranscodeStatus transform(ByteView& piece, ByteSpan& room, TextPiece position) override;
    void resetTransform() override { tornDigits_.clear(); }
    std::size_t terminatorWidth() const override;
    Status spoolInto(ZoDataSink& spool) override;
    Status continueFrom(SourceHandle spooled, std::uint64_t byteCount) override;

    BinaryType binaryType_ = BinaryType::Bytes;
    bool terminate_ = false;
    /// The rest of a pair of digits that straddles two areas of one sink.
    CarriedBytes<2 * sizeof(char16_t)> tornDigits_;
};

/// Takes bytes as they are, or as hexadecimal text, of which an odd last digit is dropped.
class ZoBinaryConverterInput final : public StreamConverter {
public:
    ZoBinaryConverterInput();

    using StreamConverter::reset;

    /// Starts a new value.
    Status reset(SourceHandle source, SinkHandle sink, BinaryType type);

private:
    TranscodeStatus transform(ByteView& piece, ByteSpan& room, TextPiece position) override;
    void resetTransform() override { pendingCount_ = 0; }

    BinaryType binaryType_ = BinaryType::Bytes;
    /// The part of a pair of digits that has arrived.
    std::array<std::byte, 2 * sizeof(char16_t)> pendingBytes_{};
    std::size_t pendingCount_ = 0;
};

} // namespace vantorel
