#include "oracle/connection/time_zones.h"

namespace vantorel {
namespace {

constexpr std::size_t lowByteComma = 16;
constexpr std::size_t transitionSize = 10;
constexpr int centuryBase = 10100;
constexpr int hourBias = 20;
constexpr int minuteBias = 60;
constexpr int minutesPerHour = 60;

/// The decimal number that starts at `at`, up to the next comma or the end; nothing for anything else.
std::optional<unsigned> byteAt(std::string_view text, std::size_t at) {
    constexpr unsigned largestByte = 255;
    unsigned value = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        if (value > largestByte) {
            return std::nullopt;
        }
    }
    if (digits == 0 || (at < text.size() && text[at] != ',')) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::size_t> afterComma(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; seen < count; ++seen) {
        at = text.find(',', at);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        ++at;
    }
    return at;
}

std::uint8_t byteOf(ByteView block, std::size_t at) {
    return static_cast<std::uint8_t>(block[at]);
}

} // namespace

std::optional<std::uint16_t> regionIdFromDump(std::string_view dump, bool bigEndianServer) {
    const std::optional<std::size_t> first = afterComma(dump, lowByteComma);
    const std::optional<std::size_t> second = afterComma(dump, lowByteComma + 1);
    if (!first || !second) {
        return std::nullopt;
    }
    const std::optional<unsigned> sixteenth = byteAt(dump, *first);
    const std::optional<unsigned> seventeenth = byteAt(dump, *second);
    if (!sixteenth || !seventeenth) {
        return std::nullopt;
    }
    const unsigned low = bigEndianServer ? *seventeenth : *sixteenth;
    const unsigned high = bigEndianServer ? *sixteenth : *seventeenth;
    return static_cast<std::uint16_t>(high * 256 + low);
}

std::optional<std::vector<TimeZoneTransition>> transitionsFromBlock(ByteView block) {
    if (block.empty()) {
        return std::nullopt;
    }
    const std::size_t count = byteOf(block, 0);
    if (block.size() < 1 + count * transitionSize) {
        return std::nullopt;
    }
    std::vector<TimeZoneTransition> transitions;
    transitions.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t at = 1 + index * transitionSize;
        TimeZoneTransition transition;
        transition.year = static_cast<std::int16_t>(byteOf(block, at) * 100 + byteOf(block, at + 1) - centuryBase);
        transition.month = byteOf(block, at + 2);
        transition.day = byteOf(block, at + 3);
        transition.hour = byteOf(block, at + 4);
        transition.minute = byteOf(block, at + 5);
        // The offset's hours and minutes are combined and split again, so that both carry the offset's sign.
        const int offset = (byteOf(block, at + 7) - hourBias) * minutesPerHour + (byteOf(block, at + 8) - minuteBias);
        transition.offsetHours = static_cast<std::int16_t>(offset / minutesPerHour);
        transition.offsetMinutes = static_cast<std::int16_t>(offset % minutesPerHour);
        transition.flag = byteOf(block, at + 9);
        transitions.push_back(transition);
    }
    return transitions;
}

} // namespace vantorel
