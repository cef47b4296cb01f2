#pragma once

#include <array>
#include <cstdint>

namespace vantorel {

/// The scrambler's default key. Its definition is generated from the build setting VANTOREL_SCRAMBLER_KEY.
extern const std::array<std::uint8_t, 16> defaultScramblerKey;

} // namespace vantorel
