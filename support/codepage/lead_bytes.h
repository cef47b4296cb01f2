#pragma once

// Where the characters of multi-byte text end.

#include "support/base/bytes.h"
#include "support/codepage/handle_cache.h"
#include "support/codepage/keyed_cache.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace vantorel {

/// For each byte value, whether it begins a longer character.
using LeadByteMap = std::array<bool, 256>;
using ZoPCU8Cache = KeyedCache<std::int32_t, LeadByteMap>;

/// Null when memory is exhausted.
std::unique_ptr<LeadByteMap> generateLeadByteMap(IcuConverter& converter);

/// Builds and caches the map on first use. Null after a diagnostic.
const LeadByteMap* getPossibleLeadByteMap(ZoPCU8Cache& maps, ZoICUHandleCache& pool, std::int32_t codePage);

// These go by the cached map alone, so a lead byte begins a character of two bytes. Where they need a map and none is
// cached they answer nothing, and post nothing.

std::optional<bool> isPossibleLeadByte(const ZoPCU8Cache& maps, std::int32_t codePage, std::byte byte);

struct TextCounts {
    /// Up to the end of the last whole character.
    std::size_t bytes = 0;
    /// A last character that is cut short counts.
    std::size_t characters = 0;
};

std::optional<TextCounts> getCounts(const ZoPCU8Cache& maps, std::int32_t codePage, ByteView text);
std::optional<std::size_t> getCountOfChars(const ZoPCU8Cache& maps, std::int32_t codePage, ByteView text);
std::optional<std::size_t> getCountOfBytes(const ZoPCU8Cache& maps, std::int32_t codePage, ByteView text);

/// The length up to the end of the last whole character, in any code page.
std::size_t getCountOfBytes(IcuConverter& converter, ByteView text);
std::size_t getCountOfUTF8Bytes(ByteView text);

/// Passes the next bytes of a text through the converter's to-Unicode direction, and answers how many bytes of an
/// incomplete character it then holds. They may reach back into earlier calls.
std::size_t readIncompleteTail(IcuConverter& converter, ByteView bytes);

} // namespace vantorel
