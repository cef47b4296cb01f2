/*
 * Turns two version values into the forms the connection keeps: a TDS version number in one byte
 * order, and a fixed-width text of product version and build.
 */
#include "tds/connection/server_version.h"

#include "tds/types/engine_state.h"

namespace vantorel {
namespace {

// Appends exactly width characters, zero-padded, by walking a divisor down from the highest place:
// 7 at width 2 gives "07", 2100 at width 4 "2100". A build of 12345 reaches the limit 10000 and
// becomes "****".
void appendDigits(std::u16string& text, unsigned value, unsigned width) {
    constexpr unsigned radix = 10;
    unsigned limit = 1;
    for (unsigned digit = 0; digit < width; ++digit) {
        limit *= radix;
    }
    if (value >= limit) {
        text.append(width, u'*');
        return;
    }
    for (unsigned divisor = limit / radix; divisor != 0; divisor /= radix) {
        text.push_back(static_cast<char16_t>(u'0' + value / divisor % radix));
    }
}

} // namespace

std::uint32_t normalisedTdsVersion(std::uint32_t version) {
    constexpr std::uint32_t oldForm71 = 0x07010000;
    constexpr std::uint32_t oldForm70 = 0x07000000;
    if (version > oldForm71) {
        return version;
    }
    if (version == oldForm71) {
        return static_cast<std::uint32_t>(TdsVersion::Tds71);
    }
    return static_cast<std::uint32_t>(version == oldForm70 ? TdsVersion::Tds70 : TdsVersion::None);
}

std::u16string dbmsVersionText(std::uint8_t major, std::uint8_t minor, std::uint16_t build) {
    std::u16string text;
    appendDigits(text, major, 2);
    text.push_back(u'.');
    appendDigits(text, minor, 2);
    text.push_back(u'.');
    appendDigits(text, build, 4);
    return text;
}

} // namespace vantorel
