#pragma once

// The byte forms in which the engine sends BINARY_FLOAT, BINARY_DOUBLE and date and time values: the counterparts of
// the decoders of oracle/values, for binds and the direct-path stream.

#include "oracle/values/date_time.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantorel {

/// The order-preserving form, most significant byte first: a positive value (or +0) gets its top bit set, a negative
/// one has all its bits inverted.
[[nodiscard]] std::array<std::byte, binaryFloatSize> encodeBinaryFloat(float value);
[[nodiscard]] std::array<std::byte, binaryDoubleSize> encodeBinaryDouble(double value);

/// The bytes of a DATE (7), a TIMESTAMP with nanoseconds (11) or a TIMESTAMP WITH TIME ZONE (13, with the zone bytes
/// hours + 20 and minutes + 60). `bytes` must hold 13 bytes; the answer is the count written.
[[nodiscard]] std::size_t encodeOracleDateTime(const OracleDateTime& value, std::size_t size, OracleZoneOffset zone,
                                               std::span<std::byte, oracleZonedTimestampSize> bytes);

} // namespace vantorel
