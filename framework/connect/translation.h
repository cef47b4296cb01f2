#pragma once

// Passing data through the connection's translation library into another buffer. `BaseConnection` translates in place.

#include "framework/connection/connection.h"

namespace vantorel {

/// Without a library these copy, with a warning when the output is too short.
Status copyTranslateToDriver(const BaseConnection& connection, SQLSMALLINT sqlType, ByteView input, ByteSpan output,
                             std::size_t& length);
Status copyTranslateToDataSource(const BaseConnection& connection, SQLSMALLINT sqlType, ByteView input, ByteSpan output,
                                 std::size_t& length);

} // namespace vantorel
