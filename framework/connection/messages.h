/*
 * Gives names to the numbers of messages about a connection.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class ConnectionMessage : std::int32_t {
    TransactionCommitted = 6048,
    AttributeAboveMaximum = 6067,
    FailedOver = 6174,
    NoServerLeft = 6175,
};

} // namespace vantorel
