#pragma once

// Trace outputs. They are set up by an attribute text of key=value pairs:
//   ODBCTraceMode         0 rolling files, 1 a memory buffer that is emptied into rolling files, 2 a memory buffer
//   TraceFile             directory, base name and extension of the files; their number goes behind the base name
//   ODBCTraceMaxFileSize  in KB (10240)
//   ODBCTraceMaxNumFiles  files before the numbering starts over (10); its digits are the width of the number
//   ODBCTraceFlush        0 never (default), 1 when `flush` is called, 2 after every write
//   ODBCTraceMemBuffSize  in KB (1024)

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <memory>
#include <string_view>

namespace vantorel {

/// An output that any number of threads may write to. Only `open` can throw `std::bad_alloc`.
class ZoTracing {
public:
    virtual ~ZoTracing() = default;

    virtual Status open(std::string_view attributes) = 0;
    /// An output that is not open drops the bytes.
    virtual Status write(ByteView bytes) = 0;
    virtual Status close() = 0;
    virtual Status flush() { return Status::Ok; }
};

class ZoTracingMgr {
public:
    /// A new output of the kind that the attributes name, still to be opened; null after a failure.
    [[nodiscard]] static std::unique_ptr<ZoTracing> getTracing(std::string_view attributes);
};

} // namespace vantorel
