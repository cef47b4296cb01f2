#pragma once

#include <cstdint>
#include <string>

namespace vantorel {

/// The session's time zones: the connection sets the client's offset, the server's return values set the server's,
/// and date and time decoding adds the delta.
struct TTCTimeZone {
    std::int8_t clientHours = 0;
    std::int8_t clientMinutes = 0;
    std::int8_t serverHours = 0;
    std::int8_t serverMinutes = 0;
    std::int8_t deltaHours = 0;
    std::int8_t deltaMinutes = 0;

    /// Server less client, with minutes from -59 to 59 that take the sign of the hours when there are hours.
    void updateTimeZoneDelta();
};

/// What the server's return values give the connection.
struct TTCServerValues {
    TTCTimeZone timeZone;
    std::u16string editionName;
};

} // namespace vantorel
