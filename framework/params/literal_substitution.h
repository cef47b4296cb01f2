#pragma once

#include "framework/statement/statement.h"
#include "support/text/replace_string.h"

#include <optional>
#include <string_view>

namespace vantorel {

/// Writes the value of a character parameter as a literal, for a driver that sends its parameters inside the text.
/// No value is NULL, which a driver without `DriverTraits::substitutesNullLiteral` sends as the empty text.
Status appendTextLiteral(const BaseStatement& statement, ZoReplaceStringW& text, SQLSMALLINT sqlType,
                         std::optional<std::u16string_view> value);

} // namespace vantorel
