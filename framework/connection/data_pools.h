#pragma once

#include "support/stream/binary_converters.h"
#include "support/stream/char_converters.h"
#include "support/stream/memory_stream.h"

#include <array>
#include <memory>
#include <vector>

namespace vantorel {

class BaseConnection;

/// Idle sinks, sources and converters by kind, handed out last in, first out. A handle gives its object back when it
/// ends, which must be before the pools do. An empty handle means a failure, with its diagnostic posted. The pools
/// serve one thread at a time.
class DataObjectPools final : public StreamRecycler {
public:
    static constexpr std::size_t capacityPerKind = 256;

    /// The connection makes the objects of the `Driver` kinds.
    DataObjectPools(BaseConnection& connection, ZoICUHandleCache& converters)
        : connection_(&connection), converters_(converters) {}

    SinkHandle acquireSink(SinkKind kind);
    SourceHandle acquireSource(SourceKind kind);
    ConverterHandle acquireConverter(ConverterKind kind);

    /// These work on the caller's memory.
    StreamHandle<ZoMemorySink> acquireBufferSink(ByteSpan buffer);
    StreamHandle<ZoMemorySource> acquireBufferSource(ByteView data);

    /// A converter that has begun a value.
    ConverterHandle newBinaryConverter(SourceHandle source, SinkHandle sink, BinaryType type, bool terminate);
    ConverterHandle newCharConverter(SourceHandle source, SinkHandle sink, std::int32_t fromPage, std::int32_t toPage,
                                     bool terminate);

    /// Deletes the idle objects.
    void clear();
    /// Follows a statement to the replacement connection of a failover.
    void moveTo(BaseConnection& connection) { connection_ = &connection; }

    void recycle(std::unique_ptr<ZoDataSource> source) noexcept override;
    void recycle(std::unique_ptr<ZoDataSink> sink) noexcept override;
    void recycle(std::unique_ptr<ZoDataConverter> converter) noexcept override;

private:
    /// Kinds count from 1, and the driver's is the last.
    template <typename Object, auto lastKind>
    using Pools = std::array<std::vector<std::unique_ptr<Object>>, static_cast<std::size_t>(lastKind)>;

    template <typename Object, std::size_t kinds, typename Kind>
    StreamHandle<Object> acquire(std::array<std::vector<std::unique_ptr<Object>>, kinds>& pools, Kind kind);

    std::unique_ptr<ZoDataSink> create(SinkKind kind);
    std::unique_ptr<ZoDataSource> create(SourceKind kind);
    std::unique_ptr<ZoDataConverter> create(ConverterKind kind);

    BaseConnection* connection_;
    ZoICUHandleCache& converters_;
    Pools<ZoDataSink, SinkKind::Driver> idleSinks_;
    Pools<ZoDataSource, SourceKind::Driver> idleSources_;
    Pools<ZoDataConverter, ConverterKind::Driver> idleConverters_;
};

} // namespace vantorel
