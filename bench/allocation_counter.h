#pragma once

#include <cstdint>

namespace vantorel::bench {

/// Allocations made by the whole process since it started, counted by the benchmark's own malloc, which the
/// driver and the driver manager call too.
std::uint64_t allocationsSoFar();

} // namespace vantorel::bench
