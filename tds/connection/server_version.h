#pragma once

// What LOGINACK tells of the server's version, in the forms in which the connection keeps it.

#include <cstdint>
#include <string>

namespace vantorel {

/// Old servers send the TDS version in the other byte order; of those forms only 7.0 and 7.1 are known, and any other
/// becomes 0.
std::uint32_t normalisedTdsVersion(std::uint32_t version);

/// "MM.mm.bbbb", with asterisks for a part that has too many digits.
std::u16string dbmsVersionText(std::uint8_t major, std::uint8_t minor, std::uint16_t build);

} // namespace vantorel
