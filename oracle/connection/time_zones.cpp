// The time zones of the session: its offsets, the region of its zone, and the transitions of a region, asked of the
// server once and kept until the next execute (the regions for the life of the connection).

#include "oracle/connection/time_zones.h"

#include "framework/diag/errors.h"
#include "oracle/connection/connection.h"
#include "oracle/connection/messages.h"

namespace vantorel {
namespace {

using Message = OracleConnectionMessage;

constexpr std::uint32_t oneIteration = 1;
constexpr std::uint32_t offsetWidth = 16;
/// Long enough for any edition name, which a shorter column would cut.
constexpr std::uint32_t editionWidth = 128;
constexpr std::uint32_t dumpWidth = 512;
constexpr std::uint32_t transitionBlockSize = 10004;
constexpr std::uint16_t bigEndianByteOrder = 1;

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

/// "+05:30" or "-08:00"; nothing for a text of another shape.
bool parseOffset(std::u16string_view text, std::int8_t& hours, std::int8_t& minutes) {
    const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= u'0' && text[at] <= u'9'; };
    if (text.size() < 6 || (text[0] != u'+' && text[0] != u'-') || !digit(1) || !digit(2) || text[3] != u':' ||
        !digit(4) || !digit(5)) {
        return false;
    }
    const int h = (text[1] - u'0') * 10 + (text[2] - u'0');
    const int m = (text[4] - u'0') * 10 + (text[5] - u'0');
    const int sign = text[0] == u'-' ? -1 : 1;
    hours = static_cast<std::int8_t>(sign * h);
    minutes = static_cast<std::int8_t>(sign * m);
    return true;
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

Status Or8Connection::fetchTimeZoneOffsets(bool withDatabaseZone, OracleTimeZones& zones) {
    // Servers from 11.2 on also say the session's edition, which an execute may have changed.
    const bool withEdition = connData.serverVersion > 111999;
    std::u16string text = u"SELECT ";
    std::vector<std::uint32_t> widths;
    if (withEdition) {
        text += u"SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), ";
        widths.push_back(editionWidth);
    }
    if (withDatabaseZone) {
        text += u"TZ_OFFSET (DBTIMEZONE), ";
        widths.push_back(offsetWidth);
    }
    text += u"TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL";
    widths.push_back(offsetWidth);
    std::vector<std::u16string> values;
    RETURN_IF_FAILED(queryInternalRow(text, widths, values));
    std::size_t column = 0;
    if (withEdition && !values[column++].empty()) {
        currentEdition = values[0];
    }
    if (withDatabaseZone && !parseOffset(values[column++], zones.databaseHours, zones.databaseMinutes)) {
        return fail(Error::General, Message::BadTimeZoneOffset, values[column - 1]);
    }
    if (!parseOffset(values[column], zones.sessionHours, zones.sessionMinutes)) {
        return fail(Error::General, Message::BadTimeZoneOffset, values[column]);
    }
    return Status::Ok;
}

Status Or8Connection::readTimeZones() {
    OracleTimeZones zones;
    RETURN_IF_FAILED(fetchTimeZoneOffsets(true, zones));
    timeZones = zones;
    TTCTimeZone& engine = serverValues.timeZone;
    engine.clientHours = zones.databaseHours;
    engine.clientMinutes = zones.databaseMinutes;
    engine.serverHours = zones.sessionHours;
    engine.serverMinutes = zones.sessionMinutes;
    engine.updateTimeZoneDelta();
    cachedSessionTzHours = zones.sessionHours;
    cachedSessionTzMinutes = zones.sessionMinutes;
    sessionTzOffsetStale = false;
    return Status::Ok;
}

Status Or8Connection::getSessionTimeZone(std::int8_t& hours, std::int8_t& minutes) {
    if (sessionTzOffsetStale) {
        hours = 0;
        minutes = 0;
        OracleTimeZones zones;
        RETURN_IF_FAILED(fetchTimeZoneOffsets(false, zones));
        cachedSessionTzHours = zones.sessionHours;
        cachedSessionTzMinutes = zones.sessionMinutes;
        sessionTzOffsetStale = false;
    }
    hours = cachedSessionTzHours;
    minutes = cachedSessionTzMinutes;
    return Status::Ok;
}

Status Or8Connection::getSessionTimeZoneRegionId(std::uint16_t& regionId, bool& found) {
    if (!regionLookupNeeded) {
        regionId = sessionTzRegionId;
        found = regionId != 0;
        return Status::Ok;
    }
    const std::uint32_t widths[] = {dumpWidth};
    std::vector<std::u16string> values;
    RETURN_IF_FAILED(queryInternalRow(
        u"SELECT DUMP(TO_TIMESTAMP_TZ('1999-12-0111:00:00','YYYY-MM-DDHH:MI:SSTZR')) FROM DUAL", widths, values));
    const std::string dump(values[0].begin(), values[0].end());
    const bool bigEndian = session_ && session_->byteOrder == bigEndianByteOrder;
    const std::optional<std::uint16_t> id = regionIdFromDump(dump, bigEndian);
    if (!id) {
        return fail(Error::General, Message::BadTimeZoneDump, values[0]);
    }
    sessionTzRegionId = *id;
    regionLookupNeeded = false;
    regionId = *id;
    found = *id != 0;
    return Status::Ok;
}

Status Or8Connection::getTimeZoneRegion(std::uint16_t regionId, const TimeZoneRegion*& region) {
    region = nullptr;
    if (lastTimeZoneRegion != nullptr && lastTimeZoneRegion->regionId == regionId) {
        region = lastTimeZoneRegion;
        return Status::Ok;
    }
    for (const std::unique_ptr<TimeZoneRegion>& known : timeZoneRegions) {
        if (known->regionId == regionId) {
            region = lastTimeZoneRegion = known.get();
            return Status::Ok;
        }
    }
    return loadTimeZoneRegion(regionId, region);
}

Status Or8Connection::loadTimeZoneRegion(std::uint16_t regionId, const TimeZoneRegion*& region) {
    std::unique_ptr<TTCStmt> cursor;
    RETURN_IF_FAILED(newTtcCursor(cursor));
    std::int32_t id = regionId;
    // The element of a LONG RAW holds its value behind a length of its own.
    constexpr std::size_t lengthPrefix = valuePrefixSize(OracleType::LongRaw);
    std::vector<std::byte> block(lengthPrefix + transitionBlockSize);
    std::int16_t indicators[2] = {};
    std::uint16_t lengths[2] = {sizeof id, 0};
    TTCBind* input = nullptr;
    TTCBind* output = nullptr;
    const std::u16string text = u"BEGIN DBMS_UTILITY.GET_TZ_TRANSITIONS (:i1,:o1);END;";
    TTCStatus status = cursor->setSqlText(text, false);
    if (!failed(status)) {
        status = cursor->bindParameter(input, 1, reinterpret_cast<std::byte*>(&id), sizeof id, OracleType::Integer,
                                       &indicators[0], &lengths[0], nullptr, nullptr);
    }
    if (!failed(status)) {
        status = cursor->bindParameter(output, 2, block.data(), static_cast<std::uint32_t>(block.size()),
                                       OracleType::LongRaw, &indicators[1], &lengths[1], nullptr, nullptr);
    }
    if (!failed(status)) {
        cursor->isPlsql = true;
        const auto mode = static_cast<ExecuteMode>(autoCommitOption);
        status = ora.usesExecuteMode2() ? cursor->executeMode2(oneIteration, mode, false)
                                        : cursor->executeMode1(oneIteration, mode);
    }
    Status outcome = checkTtcResult(status) == 0 ? Status::Ok : Status::Failed;
    std::optional<std::vector<TimeZoneTransition>> transitions;
    if (succeeded(outcome)) {
        const ByteView value = ByteView(block).subspan(lengthPrefix);
        const std::size_t returned = indicators[1] == -1 ? 0 : std::min<std::size_t>(lengths[1], value.size());
        transitions = transitionsFromBlock(value.first(returned));
        if (!transitions) {
            outcome = fail(Error::General, Message::BadTimeZoneTransitions, regionId);
        }
    }
    ignoreOutcome(freeTtcCursor(cursor));
    RETURN_IF_FAILED(outcome);
    auto loaded = std::make_unique<TimeZoneRegion>();
    loaded->regionId = regionId;
    loaded->transitions = std::move(*transitions);
    region = lastTimeZoneRegion = loaded.get();
    timeZoneRegions.push_back(std::move(loaded));
    return Status::Ok;
}

} // namespace vantorel
