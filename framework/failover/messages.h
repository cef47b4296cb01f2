/*
 * Gives the failover messages fixed numbers, held in 32 bits.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class FailoverMessage : std::int32_t {
    ResultChanged = 6176,
    ResultChangedFailoverAbandoned = 6177,
};

} // namespace vantorel
