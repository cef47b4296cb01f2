#pragma once

// The procedures of `SqlToCConverter` whose results vary in length, and so may be cut.

#include "framework/convert/sql_to_c.h"

namespace vantorel {

using SqlToCPlan = SqlToCConverter::Plan;

Status refuseDelivery(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                      PiecewiseValue& piece);

/// Copies the bytes from the offset on, as many whole code units as fit, and the plan's terminator.
void deliverPiece(const SqlToCPlan& plan, ByteView whole, const BaseOutString& output, PiecewiseValue& piece);

Status deliverText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                   PiecewiseValue& piece);
Status deliverHexText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                      PiecewiseValue& piece);
Status deliverExactText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                        PiecewiseValue& piece);
Status deliverFloatText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                        PiecewiseValue& piece);
Status deliverDateTimeText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                           PiecewiseValue& piece);
Status deliverGuidText(const SqlToCPlan& plan, const ValueSource& value, const BaseOutString& output,
                       PiecewiseValue& piece);

} // namespace vantorel
