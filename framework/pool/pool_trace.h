#pragma once

#include "framework/connection/connection.h"
#include "support/config/tracing.h"

namespace vantorel {

/// Marks in a connection's packet log where its user changes.
inline void tracePoolEvent(const BaseConnection& connection, std::string_view line) {
    if (connection.packetLog) {
        const PrivateErrorList ignored;
        ignoreOutcome(connection.packetLog->write(bytesOf(line)));
        ignoreOutcome(connection.packetLog->flush());
    }
}

} // namespace vantorel
