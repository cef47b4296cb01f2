#pragma once

#include "framework/connection/data_pools.h"

#include <cstdint>

namespace vantorel {

class TdsNetReadBuffer;
class ZoTmpFileSink;

// Where a long value streams from, for the readers of text, ntext, image and the PLP types. An empty handle means a
// failure, with its diagnostic posted.

/// A source over a value that was cached in a record's sink.
[[nodiscard]] SourceHandle openCachedValueSource(DataObjectPools& pools, ZoTmpFileSink& sink);

/// A source over a value that is still in the reply: `length` bytes, in PLP chunks when `chunked`. The reader is
/// taken by reference because the statement may move to another reply buffer while the value streams. Once this
/// succeeds the source owns the rest of the value and passes over what is not read when it goes back to its pool.
[[nodiscard]] SourceHandle openReplyValueSource(DataObjectPools& pools, TdsNetReadBuffer* const& reply,
                                                std::uint64_t length, bool wide, bool chunked);

} // namespace vantorel
