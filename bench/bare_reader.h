#pragma once

#include "bench/row_buffers.h"

#include <cstddef>
#include <string_view>

namespace vantorel::bench {

struct BareResult {
    std::size_t rows = 0;
    unsigned long long digest = 0;
};

/// Sends the request and reads its reply of the benchmark's rows into the buffers, a rowset at a time, with code that
/// knows nothing but this one row shape. No log-on: the benchmark's server does not ask for one.
BareResult readRowsBare(int port, std::string_view request, RowBuffers& buffers);

/// Sends the request and reads `replyBytes` bytes from the socket, looking at none of them.
void drainReply(int port, std::string_view request, std::size_t replyBytes);

/// Sends the request `times` times on one connection, each time reading its reply to the end of the message.
void exchangeBare(int port, std::string_view request, std::size_t times);

} // namespace vantorel::bench
