#pragma once

// The values of result columns as the fetch leaves them in the row buffer, turned into the framework's value kinds.
// Fixed-size values and text go to the conversions in place; only a LOB read for a C type other than text or bytes
// reaches the server.

#include "framework/convert/value.h"
#include "oracle/cursor/entries.h"
#include "oracle/statement/row_buffer.h"
#include "oracle/values/date_time.h"
#include "support/base/bytes.h"
#include "support/base/status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace vantorel {

class BaseOutString;
class CharacterConverter;
class Or8Connection;
class Or8IRDRecord;
class Or8Statement;
struct TimeZoneRegion;

/// The row of the buffer that holds the current row's values: the first before any row.
[[nodiscard]] inline std::size_t currentBufferRow(const OracleRowBuffer& rows) {
    return rows.bufferRow > 0 ? static_cast<std::size_t>(rows.bufferRow) : 0;
}

/// The 32-bit length that stands in front of a LONG value, or of a value in the static cache, in host order.
[[nodiscard]] inline std::uint32_t storedValueLength(const std::byte* element) {
    std::uint32_t length = 0;
    std::memcpy(&length, element, sizeof length);
    return length;
}

/// The 18 characters of a ROWID's text.
inline constexpr std::size_t rowidTextLength = 18;
using RowidText = std::array<char, rowidTextLength>;

/// The four numbers of a ROWID.
struct RowidParts {
    std::uint32_t objectNumber = 0;
    std::uint32_t fileNumber = 0;
    std::uint32_t blockNumber = 0;
    std::uint32_t rowNumber = 0;

    bool isNull() const { return objectNumber == 0 && fileNumber == 0 && blockNumber == 0 && rowNumber == 0; }
};

/// The numbers of a ROWID image of the fetch (type 11): a first byte of 0 is NULL (none). False for an image whose
/// numbers do not fit it.
[[nodiscard]] bool readRowidImage(ByteView image, std::optional<RowidParts>& parts);
/// The numbers of a UROWID in its 13-byte form (type 208); none for NULL or another length.
[[nodiscard]] std::optional<RowidParts> readUrowidImage(ByteView image);
/// "OOOOOOFFFBBBBBBRRR" in the server's base-64 alphabet.
[[nodiscard]] RowidText formatRowid(const RowidParts& parts);

/// The offset of a region's time at a moment of UTC (year, month, day, hour, minute as in `OracleDateTime`): the last
/// transition not later than it, or the first when all are later; none for a region without transitions.
[[nodiscard]] std::optional<OracleZoneOffset> regionOffsetAt(const TimeZoneRegion& region, const OracleDateTime& utc);

/// A TIMESTAMP WITH LOCAL TIME ZONE, which the server sends in the database's zone, in the session's time: to UTC by
/// the database's offset, then by the session's region at that moment, or without a region by the session's offset.
[[nodiscard]] bool localTimeOfLtz(ByteView value, OracleZoneOffset database, const TimeZoneRegion* sessionRegion,
                                  OracleZoneOffset session, OracleDateTime& local);

/// The length of the first `characters` characters of UTF-8 text, at most its length.
[[nodiscard]] std::size_t utf8PrefixLength(ByteView text, std::size_t characters);

/// The length of the first `characters` characters of text in a multi-byte code page, at most its length; the text
/// stays whole when ICU cannot step through it. Fails only when the code page has no converter.
[[nodiscard]] Status charPrefixLength(CharacterConverter& converters, std::int32_t codePage, ByteView text,
                                      std::size_t characters, std::size_t& length);

/// Whether a NUMBER's text that was cut to the application's buffer (`capacity` bytes) lost only fraction digits, so
/// that the truncation warning stands; otherwise the value does not fit. The exponent of an exponent form counts as
/// the integer part.
[[nodiscard]] bool integerPartFits(std::string_view text, std::size_t capacity, std::size_t unitSize);

/// The timestamp structure of a decoded DATE or TIMESTAMP.
[[nodiscard]] inline SQL_TIMESTAMP_STRUCT timestampOf(const OracleDateTime& moment) {
    SQL_TIMESTAMP_STRUCT timestamp{};
    timestamp.year = moment.year;
    timestamp.month = static_cast<SQLUSMALLINT>(moment.month);
    timestamp.day = moment.day;
    timestamp.hour = static_cast<SQLUSMALLINT>(moment.hour);
    timestamp.minute = static_cast<SQLUSMALLINT>(moment.minute);
    timestamp.second = moment.second;
    timestamp.fraction = moment.nanoseconds;
    return timestamp;
}

/// The value of a result column in the current row, through the direct delivery that a bound column of the C type
/// would have. False, having reported no length, for a value that only the general conversion serves.
[[nodiscard]] bool deliverColumnDirectly(Or8Statement& statement, SQLUSMALLINT number, SQLSMALLINT cType,
                                         const BaseOutString& output);

} // namespace vantorel
