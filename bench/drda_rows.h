#pragma once

#include "bench/conversation_replay.h"
#include "bench/replay_runs.h"

#include <memory>

namespace vantorel::bench {

/// The bare decoder of the benchmark's rows in DRDA reply chains: the QRYDTA objects of the query, whose rows carry
/// the seven columns as Derby sends them, none of them nullable: INTEGER, BIGINT, DOUBLE, DECIMAL(18,4) packed,
/// TIMESTAMP as its 26 characters, and two VARCHARs in UTF-8, each row a null SQLCA and a data group.
std::unique_ptr<RowDecoder> makeQrydtaRowDecoder();

/// Gives the DSSs of a recorded reply the correlation ids of the request that came, in place of those of the recorded
/// request, as a server answers each command under the id that the client gave it.
bool adaptCorrelators(const Exchange& recorded, const std::string& request, std::string& reply);

} // namespace vantorel::bench
