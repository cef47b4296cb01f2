// The connection makes the LOB sinks and sources that the streaming pools ask for under the driver's kind.

#include "oracle/connection/connection.h"
#include "oracle/statement/lob_stream.h"

namespace vantorel {

std::unique_ptr<ZoDataSink> Or8Connection::createLobSink() {
    auto sink = std::make_unique<ZoLobSink>();
    if (failed(sink->init())) {
        return nullptr;
    }
    return sink;
}

std::unique_ptr<ZoDataSource> Or8Connection::createLobSource() {
    auto source = std::make_unique<ZoLobSource>();
    if (failed(source->init())) {
        return nullptr;
    }
    return source;
}

} // namespace vantorel
