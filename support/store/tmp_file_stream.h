#pragma once

#include "support/store/spill_buffer.h"
#include "support/stream/data_stream.h"

#include <cstddef>
#include <cstdint>

namespace vantorel {

/// Reads back a value of any length: one that a `ZoTmpFileSink` handed over, or one that was appended to it.
class ZoTmpFileSource : public ZoDataSource {
public:
    static constexpr std::size_t defaultBufferSize = 65536;

    /// The size is that of the buffer for `append`; a sink's value is read through the sink's buffer.
    explicit ZoTmpFileSource(std::size_t bufferSize = defaultBufferSize)
        : ZoDataSource(SourceKind::TmpFile), own_(bufferSize) {}

    StoreOffset total() const { return total_; }

    /// Forgets the value, to build a new one.
    void resetForAppend();
    Status append(ByteView data);

    /// Ends the value that was appended, which can then be read.
    Status done();

    /// A sink's buffer and file are only forgotten.
    void freeMemory() override;
    Status init() override { return reset(); }
    Status reset() override;
    Status getData(ByteView& piece, bool& more) override;
    Status getData(ByteSpan buffer, std::size_t& length, bool& more) override;
    Status prepareToCache() override;

private:
    friend class ZoTmpFileSink;

    void readFrom(SpillBuffer& value);
    Status loadPiece();

    SpillBuffer own_;
    SpillBuffer* value_ = &own_;
    StoreOffset total_ = 0;
    bool inFile_ = false;
    StoreOffset loadedEnd_ = 0; ///< how much of the value has been in the buffer
    ByteView unread_;           ///< the part of the buffer that was not handed out yet
};

/// Collects a value of any length. One that fits the buffer makes no file. The file serves value after value, and is
/// deleted by `freeMemory` and with the sink.
class ZoTmpFileSink : public ZoDataSink {
public:
    explicit ZoTmpFileSink(std::size_t bufferSize = ZoTmpFileSource::defaultBufferSize)
        : ZoDataSink(SinkKind::TmpFile), value_(bufferSize) {}

    StoreOffset total() const { return value_.total(); }

    /// Lets the source read the value from its start. The sink must stay as it is for as long as that goes on.
    Status getDataSource(ZoTmpFileSource& source);

    void freeMemory() override { value_.freeMemory(); }
    Status init() override { return reset(); }
    Status reset() override { return value_.makeEmpty(); }
    Status writeData(ByteView data, bool more) override;
    Status getData(ByteSpan& area, bool& more) override;
    Status dataWritten(std::size_t length, bool more) override;
    Status prepareToCache() override { return reset(); }

private:
    SpillBuffer value_;
};

} // namespace vantorel
