/*
 * Takes a source from the pools, points it at a cached sink or at the reply, and hands it out as a
 * general handle only once that has succeeded.
 */
#include "tds/readers/long_value_source.h"

#include "support/store/tmp_file_stream.h"
#include "tds/packet/net_source.h"

namespace vantorel {

SourceHandle openCachedValueSource(DataObjectPools& pools, ZoTmpFileSink& sink) {
    SourceHandle handle = pools.acquireSource(SourceKind::TmpFile);
    if (!handle) {
        return {};
    }
    StreamHandle<ZoTmpFileSource> source = std::move(handle).as<ZoTmpFileSource>();
    if (failed(sink.getDataSource(*source))) {
        return {};
    }
    return source;
}

SourceHandle openReplyValueSource(DataObjectPools& pools, TdsNetReadBuffer* const& reply, std::uint64_t length,
                                  bool wide, bool chunked) {
    SourceHandle handle = pools.acquireSource(SourceKind::Driver);
    // The handle is narrowed to TdsNetSource below, so a source that reports another kind is
    // turned away first.
    if (!handle || handle->kind() != SourceKind::Driver) {
        return {};
    }
    StreamHandle<TdsNetSource> source = std::move(handle).as<TdsNetSource>();
    if (failed(source->setValue(reply, length, wide, chunked))) {
        return {};
    }
    return source;
}

} // namespace vantorel
