#pragma once

#include "bench/row_buffers.h"
#include "bench/socket_io.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::bench {

struct BareResult {
    std::size_t rows = 0;
    unsigned long long digest = 0;
};

/// A bare reader on a thread of its own that reads other rows than the bare reader's first reading makes the threads'
/// figures worthless.
inline void requireSameRows(const BareResult& result, const BareResult& first) {
    if (result.rows != first.rows || result.digest != first.digest) {
        die("a bare reader on a thread of its own read " + std::to_string(result.rows) + " rows, digest " +
            std::to_string(result.digest) + ", against " + std::to_string(first.rows) + ", " +
            std::to_string(first.digest));
    }
}

/// Sends the request and reads its reply of the benchmark's rows into the buffers, a rowset at a time, with code that
/// knows nothing but this one row shape. No log-on: the benchmark's server does not ask for one.
BareResult readRowsBare(int port, std::string_view request, RowBuffers& buffers);

/// Sends the request and reads `replyBytes` bytes from the socket, looking at none of them.
void drainReply(int port, std::string_view request, std::size_t replyBytes);

/// Sends the request `times` times on one connection, each time reading its reply to the end of the message.
void exchangeBare(int port, std::string_view request, std::size_t times);

} // namespace vantorel::bench
