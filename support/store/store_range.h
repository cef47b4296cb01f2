#pragma once

#include "support/base/status.h"

#include <cstdint>
#include <limits>

namespace vantorel {

/// A place in a temporary store. Operations take offsets wider than this, so that one out of range is noticed.
using StoreOffset = std::uint32_t;

/// What the caller may do with bytes that a store lends.
enum class StoreAccess { Read, Write };

inline constexpr std::uint64_t maxStoreLength = std::numeric_limits<StoreOffset>::max();

/// Whether a range ends at or before the limit.
constexpr bool rangeFits(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
    return offset <= limit && length <= limit - offset;
}

/// Fails as a full disk does when the range would make a store longer than it can be.
Status checkStoreLimit(std::uint64_t offset, std::uint64_t length);

/// Posts the error for a range that a store does not hold.
Status failOutsideStore();

} // namespace vantorel
