#pragma once

#include "framework/convert/conversion_settings.h"
#include "framework/convert/value.h"
#include "support/base/status.h"

namespace vantorel {

/// Converts between text and the date, time and timestamp structures; a number on either side is passed on to
/// `convertNumericValue`. A time becomes a timestamp of today. The scale of the rules is the number of fractional
/// digits that the target keeps.
///
/// Unreadable text fails with 22018 (22008 for an ODBC 2 application), and a date for a time or a time for a date with
/// 07006. `length` receives the bytes of the result; text has no terminator.
Status convertDateTimeValue(const ConversionContext& context, const ValueSource& source, const ValueTarget& target,
                            const ConversionRules& rules, std::size_t& length);

} // namespace vantorel
