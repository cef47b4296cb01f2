/*
 * Gives the refusals of the SQL text code their message numbers, each written out, so that a new
 * entry shifts no existing number.
 */
#pragma once

#include <cstdint>

namespace vantorel {

enum class SqlTextMessage : std::int32_t {
    InvalidEscape = 6005,
    EscapeNotClosed = 6021,
    UnsupportedEscape = 6022,
    EscapeVendorMissing = 6028,
    InvalidDateLiteral = 6029,
    InvalidTimeLiteral = 6030,
    InvalidTimestampLiteral = 6031,
    TooFewFunctionArguments = 6040,
    TextAfterFunctionArguments = 6041,
    OuterJoinMissing = 6046,
    FunctionNameMissing = 6049,
    CursorNameMissing = 6051,
};

} // namespace vantorel
