#pragma once

#include "support/base/bytes.h"
#include "support/base/status.h"

#include <cstdint>
#include <optional>

namespace vantorel {

/// Fills the bytes from the operating system's secure generator. It touches no state of the process.
Status secureRandom(ByteSpan bytes);

/// Random values from `secureRandom`. An empty result is a failure, with its reason on the error list.
class RandomNumberGenerator {
public:
    Status GenerateBlock(ByteSpan block) { return secureRandom(block); }
    [[nodiscard]] std::optional<std::uint8_t> GenerateByte();
    [[nodiscard]] std::optional<bool> GenerateBit();

    /// Every value from `min` to `max`, both included, is equally likely.
    [[nodiscard]] std::optional<std::uint32_t> GenerateU32(std::uint32_t min, std::uint32_t max);
};

} // namespace vantorel
