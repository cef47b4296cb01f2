/*
 * Checks date, time and timestamp literals against patterns of characters, and derives the kind of
 * an interval from the words in its text. Only the form is tested, not the values, so a month 13
 * passes. The kind goes in and comes out by reference: a zone suffix or an interval qualifier
 * replaces the one that the keyword gave.
 */
#include "framework/sqltext/escape_literals.h"

#include "framework/diag/errors.h"
#include "framework/sqltext/messages.h"
#include "support/text/characters.h"
#include "support/text/search.h"

#include <algorithm>

namespace vantorel {
namespace {

// In a shape, 9 is a digit, s a sign, and _ a separator of the server's choice.
constexpr std::u16string_view dateShape = u"9999_99_99";
constexpr std::u16string_view timeShape = u"99:99:99";
// The separators are open, so "2024-01-31 10:20:30" and "2024-01-31-10.20.30" both fit.
constexpr std::u16string_view timestampShape = u"9999_99_99_99_99_99";
constexpr std::u16string_view zoneShape = u"s99:99";

bool fits(char16_t unit, char16_t shape) {
    switch (shape) {
    case u'9':
        return isAsciiDigit(unit);
    case u's':
        return unit == u'+' || unit == u'-';
    case u'_':
        // The driver puts the literal between quotes again, which a quote inside it would end.
        return unit != u'\'';
    default:
        return unit == shape;
    }
}

bool hasShape(std::u16string_view text, std::u16string_view shape) {
    // Ranges of different length are unequal, so a text that is too short or too long fails here.
    return std::ranges::equal(text, shape, fits);
}

/// The shape, and then nothing or a point with any digits.
bool hasShapeAndFraction(std::u16string_view text, std::u16string_view shape) {
    // `substr` merely cuts off at the end of a short text, and `hasShape` then refuses it, so the
    // `substr` below cannot start past the end.
    if (!hasShape(text.substr(0, shape.size()), shape)) {
        return false;
    }
    const std::u16string_view fraction = text.substr(shape.size());
    return fraction.empty() || (fraction[0] == u'.' && std::ranges::all_of(fraction.substr(1), isAsciiDigit));
}

bool isTimestamp(std::u16string_view text, const EscapeSyntax& syntax, EscapeKind& kind) {
    // The 25 units asked for are 19 of the timestamp and 6 of the zone, which keeps the
    // subtraction from wrapping. In "2024-01-31 10:20:30+02:00" the last 6 fit the zone, and the
    // first 19 are then checked alone.
    if (text.size() >= timestampShape.size() + zoneShape.size() &&
        hasShape(text.substr(text.size() - zoneShape.size()), zoneShape)) {
        kind = EscapeKind::TimestampWithZone;
        return hasShapeAndFraction(text.substr(0, text.size() - zoneShape.size()), timestampShape);
    }
    // Without a zone the server's limit on the length counts, and a point needs a digit after it,
    // which `hasShapeAndFraction` does not ask for.
    return text.size() <= syntax.longestTimestampLiteral && !text.ends_with(u'.') &&
           hasShapeAndFraction(text, timestampShape);
}

Status require(bool isValid, SqlTextMessage message) {
    return isValid ? Status::Ok : fail(Error::SyntaxOrAccessViolation, message);
}

struct IntervalQualifier {
    std::u16string_view words;
    std::u16string_view leadingField;
    EscapeKind kind;
};

/// The first that occurs decides.
constexpr IntervalQualifier qualifiers[] = {
    {u"TO MONTH", u"", EscapeKind::IntervalYearToMonth},
    {u"YEAR", u"", EscapeKind::IntervalYear},
    {u"MONTH", u"", EscapeKind::IntervalMonth},
    {u"TO HOUR", u"", EscapeKind::IntervalDayToHour},
    {u"TO MIN", u"DAY", EscapeKind::IntervalDayToMinute},
    {u"TO MIN", u"HOUR", EscapeKind::IntervalHourToMinute},
    {u"TO SEC", u"DAY", EscapeKind::IntervalDayToSecond},
    {u"TO SEC", u"HOUR", EscapeKind::IntervalHourToSecond},
    {u"TO SEC", u"MIN", EscapeKind::IntervalMinuteToSecond},
    {u"DAY", u"", EscapeKind::IntervalDay},
    {u"HOUR", u"", EscapeKind::IntervalHour},
    {u"MIN", u"", EscapeKind::IntervalMinute},
    {u"SEC", u"", EscapeKind::IntervalSecond},
};

} // namespace

Status checkEscapeLiteral(std::u16string_view literal, const EscapeSyntax& syntax, EscapeKind& kind) {
    switch (kind) {
    case EscapeKind::Date:
        return require(hasShape(literal, dateShape), SqlTextMessage::InvalidDateLiteral);
    case EscapeKind::Time:
        return require(syntax.allowsTimeLiteralFraction ? hasShapeAndFraction(literal, timeShape)
                                                        : hasShape(literal, timeShape),
                       SqlTextMessage::InvalidTimeLiteral);
    case EscapeKind::Timestamp:
        return require(isTimestamp(literal, syntax, kind), SqlTextMessage::InvalidTimestampLiteral);
    default:
        return Status::Ok;
    }
}

std::optional<EscapeKind> intervalKindOf(std::u16string_view argument) {
    const auto occurs = [&](std::u16string_view words) {
        return words.empty() || strFindCi(argument, words) != notFound;
    };
    // Longer qualifiers stand before the words they contain. DAY TO MINUTE holds both "TO MIN" and
    // "DAY" and is settled there; if the plain DAY entry came earlier, it would become
    // `IntervalDay`.
    for (const IntervalQualifier& qualifier : qualifiers) {
        if (occurs(qualifier.words) && occurs(qualifier.leadingField)) {
            return qualifier.kind;
        }
    }
    return std::nullopt;
}

Status findIntervalKind(std::u16string_view argument, EscapeKind& kind) {
    const std::optional<EscapeKind> found = intervalKindOf(argument);
    if (!found) {
        // A refusal leaves `kind` as it was.
        return fail(Error::SyntaxOrAccessViolation, SqlTextMessage::InvalidEscape);
    }
    kind = *found;
    return Status::Ok;
}

} // namespace vantorel
