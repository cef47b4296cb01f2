/*
 * Gives the number of the message posted for an unanswered cancel.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class TdsPacketMessage : std::int32_t {
    CancelNotAcknowledged = 1245,
};

} // namespace vantorel
