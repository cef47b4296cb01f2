#pragma once

#include "framework/sqltext/escape_scanner.h"

#include <optional>

namespace vantorel {

/// Checks the shape of a date, time or timestamp; any other kind passes. A zone suffix changes a timestamp's kind.
Status checkEscapeLiteral(std::u16string_view literal, const EscapeSyntax& syntax, EscapeKind& kind);

/// The kind of an interval by the qualifier that its text holds; none when it holds no qualifier.
std::optional<EscapeKind> intervalKindOf(std::u16string_view argument);

/// The kind of an interval by its qualifier. One without a qualifier is refused.
Status findIntervalKind(std::u16string_view argument, EscapeKind& kind);

} // namespace vantorel
