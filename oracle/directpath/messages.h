#pragma once

#include <cstdint>

namespace vantorel {

enum class DirectPathMessage : std::int32_t {
    NumberTooSmall = 1201,
    NumberTooLarge = 1202,
    FilledWithNull = 6125,
    FilledWithBlank = 6126,
    FilledWithZero = 6127,
    FilledWithZeroDigit = 6128,
    FilledWithFirstDate = 6129,
    ValueTooLong = 6130,
    FieldMissing = 6131,
    NullInNotNullColumn = 6132,
    NumberOrDateTooLong = 6133,
    ZoneIgnored = 6168,
    StreamSizeTooSmall = 10736,
    RowRejected = 10737,
};

} // namespace vantorel
