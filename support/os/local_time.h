#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace vantorel {

/// A local date and time. It orders chronologically.
struct os_time {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;

    friend auto operator<=>(const os_time&, const os_time&) = default;
};

/// The local date and time now.
[[nodiscard]] os_time bosdate();

/// A local date and time that is taken from the clock or read from a time stamp.
class ZoTime {
public:
    /// "hh:mm:ss.cc"
    [[nodiscard]] static std::string getCurrentTimeStamp();
    /// "MM:DD:YYYY:hh:mm:ss.cc"
    [[nodiscard]] static std::string getCurrentDayTimeStamp();

    /// Reads a stamp in the form of `getCurrentDayTimeStamp`, whose hundredths stand in the place of the milliseconds.
    /// False, with nothing posted, when a separator is missing or a field is out of range.
    [[nodiscard]] bool initialize(const char* stamp);
    void captureCurrentTimeStamp() { time_ = bosdate(); }

    [[nodiscard]] const os_time& time() const { return time_; }

    /// Whether this time lies in a later hour of the clock, or on a later day, than the other.
    [[nodiscard]] bool anHourElapsed(const ZoTime& other) const;
    [[nodiscard]] bool aDayElapsed(const ZoTime& other) const;

    friend auto operator<=>(const ZoTime&, const ZoTime&) = default;

private:
    os_time time_;
};

} // namespace vantorel
