#pragma once

#include "bench/replay_runs.h"

#include <memory>

namespace vantorel::bench {

/// The bare decoder of the benchmark's rows in TTC replies: TNS DATA packets whose row data messages carry the seven
/// columns as NUMBER, NUMBER, BINARY_DOUBLE, NUMBER(18,4), TIMESTAMP(6), VARCHAR2 and NVARCHAR2 in UTF-16, from a
/// server of 10g or later that the client executed with the 0x5E call.
std::unique_ptr<RowDecoder> makeTtcRowDecoder();

} // namespace vantorel::bench
