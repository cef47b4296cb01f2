#pragma once

#include "framework/statement/statement_state.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// The alias of a replaced literal is this and its item number.
constexpr std::u16string_view longNumericAliasPrefix = u"VORNAX_NUMERIC_ALIAS";

struct NumericLiteralRewrite {
    std::u16string text;
    /// Without any, the application's own text is to be used.
    std::vector<LongNumericLiteral> literals;
};

/// Replaces each item of a select list that is a numeric literal of more than 19 characters by a placeholder, for which
/// the driver returns the value as it was written. Nothing is replaced when such a literal starts an expression,
/// when its column cannot be told from its place in the list, or when the query stores its rows or merges them with
/// those of another.
NumericLiteralRewrite rewriteLongNumericLiterals(std::u16string_view text);

} // namespace vantorel
