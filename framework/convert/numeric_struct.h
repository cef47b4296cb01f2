#pragma once

#include "framework/convert/decimal_number.h"
#include "framework/convert/sql_to_c.h"

namespace vantorel {

/// Fills the structure with the precision and scale of the layout, or without one with those that the number needs;
/// `usePositiveScale` then turns a negative scale into zeros. Fractional digits that find no place are dropped with the
/// warning 01S07; integer digits that find none fail with 22003.
Status makeNumericStruct(const DecimalNumber& number, std::optional<NumericLayout> layout, bool usePositiveScale,
                         SQL_NUMERIC_STRUCT& numeric);

} // namespace vantorel
