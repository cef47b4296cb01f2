#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantorel {

/// A collation on the wire: its locale id and flags as a little-endian 32-bit word, then its sort id.
inline constexpr std::size_t tdsCollationSize = 5;
inline constexpr std::size_t tdsCollationSortIdOffset = 4;

/// What a SQL collation's sort id tells of the code page of its character data.
inline constexpr std::int32_t noCodePageForSortId = -1;

/// The IANA code page of a sort id, or `noCodePageForSortId`.
std::int32_t tdsSortIdToCodePage(std::uint8_t sortId);

/// The IANA code page of a Windows locale id, or 0 for one that has none.
std::int32_t tdsLcidToCodePage(std::uint32_t localeId);

/// The code page of character data in a 5-byte collation: UTF-8 when its flag says so, else by its sort id, or by its
/// locale id when the sort id is 0. None for a collation that names no code page.
std::optional<std::int32_t> tdsCollationCodePage(const std::byte* collation);

} // namespace vantorel
