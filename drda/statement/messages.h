/*
 * Numbers the failures that DRDA statement code reports, as fixed values of a 32-bit enum.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class DrdaStatementMessage : std::int32_t {
    UnsupportedType = 1209,
    UnknownTriplet = 8294,
    QueryNotOpen = 8301,
    ConnectionGone = 8388,
    StatementBehindArray = 8398,
    ChainMissesRows = 8399,
};

} // namespace vantorel
