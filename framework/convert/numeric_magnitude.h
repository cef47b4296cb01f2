#pragma once

#include "framework/convert/value.h"
#include "support/base/bytes.h"
#include "support/base/status.h"

#include <span>
#include <string_view>

namespace vantorel {

/// The digits of the largest magnitude that an SQL_NUMERIC_STRUCT holds, 2^128 - 1.
constexpr std::size_t maxNumericDigits = 39;

/// Writes a little-endian magnitude of at most 16 bytes as digits without leading zeros, and a zero byte after them.
/// `digits` has room for `maxNumericDigits + 1`. Returns the number of digits.
std::size_t numericToDigits(ByteView magnitude, char* digits);

/// Fills a record with magnitude / 10^scale.
void numericToDigitRecord(ByteView magnitude, int scale, bool negative, DecimalDigitRecord& record);

/// Stores the value of the digits, followed by `appendedZeros` zeros, as a little-endian magnitude. 2^128 or more fails
/// with 22003.
Status digitsToNumeric(std::string_view digits, std::span<std::byte, SQL_MAX_NUMERIC_LEN> magnitude,
                       std::size_t appendedZeros = 0);

} // namespace vantorel
