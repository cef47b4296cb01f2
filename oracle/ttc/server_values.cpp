/*
 * Works out how far the server's time zone is from the client's, as hours and minutes of one sign;
 * it must run again whenever either offset changes.
 */
#include "oracle/ttc/server_values.h"

namespace vantorel {

void TTCTimeZone::updateTimeZoneDelta() {
    constexpr int minutesPerHour = 60;
    auto minutes = static_cast<int>(serverMinutes) - clientMinutes;
    auto hours = static_cast<int>(static_cast<std::int8_t>(serverHours - clientHours));
    // Server +5:30 and client +2:45 differ by 3 hours and -15 minutes, which becomes 2 hours and
    // 45 minutes.
    if (hours > 0 && minutes < 0) {
        minutes += minutesPerHour;
        hours -= 1;
    } else if (hours > 0 && minutes >= minutesPerHour) {
        minutes -= minutesPerHour;
        hours += 1;
    } else if (hours < 0 && minutes > 0) {
        minutes -= minutesPerHour;
        hours += 1;
    } else if (hours <= 0 && minutes <= -minutesPerHour) {
        minutes += minutesPerHour;
        hours -= 1;
    } else if (hours == 0 && minutes >= minutesPerHour) {
        minutes -= minutesPerHour;
        hours += 1;
    }
    deltaHours = static_cast<std::int8_t>(hours);
    deltaMinutes = static_cast<std::int8_t>(minutes);
}

} // namespace vantorel
