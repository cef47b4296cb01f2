#pragma once

#include "support/base/status.h"

#include <array>
#include <cstdint>
#include <optional>
#include <sqlext.h>
#include <string_view>

namespace vantorel {

// An interval code is one of SQL_CODE_YEAR to SQL_CODE_MINUTE_TO_SECOND.

enum class IntervalField : std::uint8_t { Year, Month, Day, Hour, Minute, Second };

/// The fields of an interval type, from the leading one to the last.
struct IntervalFields {
    IntervalField leading;
    IntervalField last;

    bool isYearMonth() const { return leading <= IntervalField::Month; }
    bool isSingle() const { return leading == last; }
};

/// None for a number that is no interval code.
std::optional<IntervalFields> intervalFields(int code);

/// Digits that were read after any white space.
struct UnsignedDecimal {
    std::uint32_t value;
    std::size_t digitCount;
};

/// Takes a number off the front of the text. None when there is no digit or the number needs more than 32 bits.
std::optional<UnsignedDecimal> readUnsignedDecimal(std::string_view& text);

/// The part of an interval literal between its apostrophes, without a sign.
struct IntervalBody {
    std::string_view fields;
    /// A minus sign may stand before the opening apostrophe and after it; two cancel out.
    bool negative;
};

/// None for a text without two apostrophes.
std::optional<IntervalBody> findIntervalBody(std::string_view literal);

/// Reads a literal such as INTERVAL '-3 04:05:06.5' DAY TO SECOND; its keywords are not looked at. The fraction is
/// in nanoseconds. Unreadable text fails with 22018, a field out of its bounds with 22015.
Status parseIntervalText(int code, std::string_view literal, SQL_INTERVAL_STRUCT& interval);

struct IntervalLiteral {
    std::array<char, 96> characters;
    std::size_t size = 0;

    std::string_view text() const { return {characters.data(), size}; }
};

/// Writes the literal for a column of the given size and fractional digits. Fails with 22015 when a field does not fit.
Status buildIntervalLiteral(int code, const SQL_INTERVAL_STRUCT& interval, std::size_t columnSize,
                            int fractionPrecision, IntervalLiteral& literal);

/// Spreads an interval over other fields of its class. What is too small for the last of them is lost with the warning
/// 01S07. Fails with 22015 when the leading field overflows, and with 07006 between years and days.
Status convertInterval(int sourceCode, const SQL_INTERVAL_STRUCT& source, int targetCode, SQL_INTERVAL_STRUCT& target);

/// The value of an interval's field, whichever half of the structure holds it.
std::uint32_t intervalFieldValue(const SQL_INTERVAL_STRUCT& interval, IntervalField field);

} // namespace vantorel
