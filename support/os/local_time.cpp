#include "support/os/local_time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <tuple>

namespace vantorel {
namespace {

struct StampField {
    std::uint16_t os_time::*member;
    /// What follows the field; nothing has to follow the last.
    char separator;
    std::uint16_t highest;
};

constexpr StampField stampFields[] = {
    {&os_time::month, ':', 12},      {&os_time::day, ':', 31},    {&os_time::year, ':', 2100},
    {&os_time::hour, ':', 23},       {&os_time::minute, ':', 59}, {&os_time::second, '.', 59},
    {&os_time::milliseconds, 0, 99},
};

} // namespace

os_time bosdate() {
    constexpr long nanosecondsInMillisecond = 1'000'000;
    constexpr long lastMillisecond = 999;
    constexpr int firstYear = 1900;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const long rounded = (now.tv_nsec + nanosecondsInMillisecond / 2) / nanosecondsInMillisecond;
    const auto field = [](long value) { return static_cast<std::uint16_t>(value); };
    return {field(local.tm_year + firstYear),
            field(local.tm_mon + 1),
            field(local.tm_mday),
            field(local.tm_hour),
            field(local.tm_min),
            field(local.tm_sec),
            field(std::min(rounded, lastMillisecond))};
}

std::string ZoTime::getCurrentTimeStamp() {
    return getCurrentDayTimeStamp().substr(std::string_view("MM:DD:YYYY:").size());
}

std::string ZoTime::getCurrentDayTimeStamp() {
    constexpr int millisecondsInHundredth = 10;
    const os_time now = bosdate();
    char stamp[std::size(stampFields) * sizeof "65535"];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%04d:%02d:%02d:%02d.%02d", now.month, now.day, now.year, now.hour,
                  now.minute, now.second, now.milliseconds / millisecondsInHundredth);
    return stamp;
}

bool ZoTime::initialize(const char* stamp) {
    constexpr int decimal = 10;
    time_ = {};
    bool inRange = true;
    for (const StampField& field : stampFields) {
        char* end = nullptr;
        const long value = std::strtol(stamp, &end, decimal);
        if (field.separator != 0 && *end != field.separator) {
            return false;
        }
        time_.*field.member = static_cast<std::uint16_t>(value);
        inRange = inRange && value >= 0 && value <= field.highest;
        stamp = end + 1;
    }
    if (!inRange) {
        time_ = {};
    }
    return inRange;
}

bool ZoTime::anHourElapsed(const ZoTime& other) const {
    const auto hourOf = [](const os_time& time) { return std::tie(time.year, time.month, time.day, time.hour); };
    return hourOf(time_) > hourOf(other.time_);
}

bool ZoTime::aDayElapsed(const ZoTime& other) const {
    const auto dayOf = [](const os_time& time) { return std::tie(time.year, time.month, time.day); };
    return dayOf(time_) > dayOf(other.time_);
}

} // namespace vantorel
