#pragma once

#include "framework/convert/conversion_settings.h"
#include "framework/convert/value.h"
#include "support/base/status.h"

namespace vantorel {

/// Converts between text, bits, integers, packed decimals, digit records and floating-point numbers. A date counts as
/// its Julian day number, a time as its seconds of the day, a timestamp as a day number with a fraction.
///
/// Text that is no number fails with 22018, a value out of the target's range with 22003, and bytes or a GUID on either
/// side with 07006. Dropped fractional digits are reported as the rules say. `length` receives the bytes of the result;
/// text has no terminator. After a failure the target may be partly written.
Status convertNumericValue(const ConversionContext& context, const ValueSource& source, const ValueTarget& target,
                           const ConversionRules& rules, std::size_t& length);

} // namespace vantorel
