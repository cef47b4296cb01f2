#pragma once

// What the session tells of its time-zone regions: the region id in a DUMP of a timestamp, and the transitions of a
// region as DBMS_UTILITY.GET_TZ_TRANSITIONS gives them.

#include "support/base/bytes.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantorel {

/// One change of a region's offset from UTC.
struct TimeZoneTransition {
    std::int16_t year = 0;
    std::int16_t month = 0;
    std::int16_t day = 0;
    std::int16_t hour = 0;
    std::int16_t minute = 0;
    std::int16_t second = 0;
    std::int16_t offsetHours = 0;
    std::int16_t offsetMinutes = 0;
    std::int16_t flag = 0;
};

struct TimeZoneRegion {
    std::uint16_t regionId = 0;
    std::vector<TimeZoneTransition> transitions;
};

/// The region id in the DUMP text of a TIMESTAMP WITH TIME ZONE: the numbers behind its 16th and 17th commas are the
/// low and high byte, the other way round for a big-endian server. Nothing when the text has fewer commas, or a
/// number there is missing or above 255.
std::optional<std::uint16_t> regionIdFromDump(std::string_view dump, bool bigEndianServer);

/// The transitions of a region: a count byte, then 10 bytes each. Nothing when the block holds fewer bytes than its
/// count needs.
std::optional<std::vector<TimeZoneTransition>> transitionsFromBlock(ByteView block);

} // namespace vantorel
