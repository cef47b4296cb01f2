#pragma once

#include <cstdint>

namespace vantorel {

/// The sort id of the SQL collation that goes with a code page of the server, for the collation of text
/// parameters; 0 for a code page that has none.
std::uint8_t sortIdForCodePage(std::int32_t codePage);

} // namespace vantorel
