/*
 * Finds escape clauses in a statement and takes one apart into kind, function and argument.
 * `scanForEscape` gives the start of the next escape; `readEscapeClause` expects a text that
 * begins there, finds the closing marker first and then reads vendor, keyword and argument in that
 * order. All searches step through the text with `skipHidden`, so they agree on what is quoted or
 * commented out. Positions and spans count from the start of the text passed in, not from that of
 * the whole statement.
 */
#include "framework/sqltext/escape_scanner.h"

#include "framework/diag/errors.h"
#include "framework/sqltext/escape_literals.h"
#include "framework/sqltext/messages.h"
#include "support/parse/scanner.h"
#include "support/text/characters.h"
#include "support/text/trim.h"

#include <algorithm>

namespace vantorel {
namespace {

// It begins like a line comment, so `skipHidden` has to exempt it.
constexpr std::u16string_view longOpening = u"--(*";
constexpr std::u16string_view longClosing = u"*)--";

struct EscapeKeyword {
    std::u16string_view phrase;
    EscapeKind kind;
};

// A phrase may cover several tokens, as "? = CALL" does. The kind given for INTERVAL is
// provisional; `examineArgument` replaces it by the one that the qualifier names.
constexpr EscapeKeyword keywords[] = {
    {u"T", EscapeKind::Time},
    {u"D", EscapeKind::Date},
    {u"TS", EscapeKind::Timestamp},
    {u"FN", EscapeKind::Function},
    {u"OJ", EscapeKind::OuterJoin},
    {u"ESCAPE", EscapeKind::LikeEscape},
    {u"CALL", EscapeKind::Call},
    {u"? = CALL", EscapeKind::CallWithReturnValue},
    {u"INTERVAL", EscapeKind::IntervalYear},
    {u"B", EscapeKind::QuotedLiteral},
    {u"L", EscapeKind::FreeText},
};

Status refuse(SqlTextMessage message) {
    return fail(Error::SyntaxOrAccessViolation, message);
}

// The result lies behind the closing text. When that is missing it is the text's end, so an
// unclosed quote or comment hides everything after it.
std::size_t endOf(std::u16string_view text, std::u16string_view closing, std::size_t from) {
    const std::size_t found = text.find(closing, from);
    return found == text.npos ? text.size() : found + closing.size();
}

/// Where a text quoted as q'[...]' or Nq'[...]' that starts at `position` ends; nothing when none starts there. A word
/// that merely ends in q does not start one.
std::optional<std::size_t> alternativeQuoteEnd(std::u16string_view text, std::size_t position) {
    // `quote` is where the apostrophe must be: one unit on for q, two for Nq. In Nq'[a]b]' it is
    // 2, the bracket at 5 is followed by b and does not close, the one at 7 is followed by the
    // apostrophe, and the result is 9.
    std::size_t quote = position + 1;
    if (quote < text.size() && (text[position] == u'n' || text[position] == u'N')) {
        ++quote;
    }
    if (quote + 1 >= text.size() || text[quote] != u'\'' || (text[quote - 1] != u'q' && text[quote - 1] != u'Q') ||
        (position > 0 && (zoIsAlphaNumeric(text, position - 1) || text[position - 1] == u'_'))) {
        return std::nullopt;
    }
    const char16_t close = alternativeQuoteClosing(text[quote + 1]);
    for (std::size_t at = quote + 2; at + 1 < text.size(); ++at) {
        if (text[at] == close && text[at + 1] == u'\'') {
            return at + 2;
        }
    }
    return text.size();
}

/// The first position from `position` on that is in no quoted text and no comment.
std::size_t skipHidden(std::u16string_view text, std::size_t position, const EscapeSyntax& syntax) {
    // Hidden parts can follow one another directly, so the search goes on until it meets a visible
    // unit.
    while (position < text.size()) {
        const std::u16string_view rest = text.substr(position);
        // This comes before the plain quotes: the q stands in front of the apostrophe, and an
        // apostrophe inside such a literal would end it too early if it were read as a plain one.
        if (const std::optional<std::size_t> end =
                syntax.alternativeQuotes ? alternativeQuoteEnd(text, position) : std::nullopt) {
            position = *end;
        } else if (rest[0] != 0 && std::ranges::find(syntax.quoteChars, rest[0]) != syntax.quoteChars.end()) {
            // A doubled quote needs no care: in 'it''s' the first part ends at the second
            // apostrophe, and the next round takes the rest as another quoted text. The test
            // against 0 above keeps an unused entry of `quoteChars` from matching.
            position = endOf(text, rest.substr(0, 1), position + 1);
        } else if (rest[0] == u'[' && syntax.bracketNames) {
            // Here a doubled closing bracket must be stepped over, since it does not look like a
            // new opening. In "[a]]b]" the first search ends at 3, finds another bracket there,
            // and the second ends at 6.
            do {
                position = endOf(text, u"]", position + 1);
            } while (position < text.size() && text[position] == u']');
        } else if (rest.starts_with(u"--") && !rest.starts_with(longOpening)) {
            position = endOf(text, u"\n", position);
        } else if (rest.starts_with(u"/*")) {
            position = endOf(text, u"*/", position + 2);
        } else {
            break;
        }
    }
    return position;
}

/// The position of the marker that closes the escape at the text's start.
std::optional<std::size_t> findClosing(std::u16string_view text, const EscapeSyntax& syntax) {
    // The closing markers still due, innermost last. The text must begin with an opening marker:
    // that fills the stack before `back` is first used, and the last entry is never popped. In
    // "{fn F({d '}'})}" the quoted brace is skipped, the one at 12 closes the inner escape, and 14
    // is returned.
    std::vector<std::u16string_view> awaited;
    for (std::size_t position = 0; (position = skipHidden(text, position, syntax)) < text.size();) {
        const std::u16string_view rest = text.substr(position);
        if (rest.starts_with(longOpening)) {
            awaited.push_back(longClosing);
            position += longOpening.size();
        } else if (rest[0] == u'{') {
            awaited.push_back(u"}");
            ++position;
        } else if (!rest.starts_with(awaited.back())) {
            ++position;
        } else if (awaited.size() == 1) {
            return position;
        } else {
            position += awaited.back().size();
            awaited.pop_back();
        }
    }
    return std::nullopt;
}

/// Reads VENDOR(name),PRODUCT(name).
Status readVendor(ZoScannerW& scanner, bool& isOdbc) {
    const auto take = [&](std::u16string_view phrase) {
        ZoTokenW token = scanner.getToken();
        return scanner.isEqualCi(token, phrase);
    };
    if (!take(u"VENDOR (")) {
        return refuse(SqlTextMessage::EscapeVendorMissing);
    }
    // Each `take` consumes a token even when it does not match, so the order of these calls is the
    // grammar. Another vendor or product is no error: `isOdbc` becomes false and the rest stays
    // unread.
    isOdbc = take(u"MICROSOFT");
    if (isOdbc && !take(u") , PRODUCT (")) {
        return refuse(SqlTextMessage::EscapeVendorMissing);
    }
    isOdbc = isOdbc && take(u"ODBC");
    return !isOdbc || take(u")") ? Status::Ok : refuse(SqlTextMessage::EscapeVendorMissing);
}

bool hasTwoArguments(std::u16string_view arguments, const EscapeSyntax& syntax) {
    int depth = 0;
    int commas = 0;
    for (std::size_t position = 0; (position = skipHidden(arguments, position, syntax)) < arguments.size();
         ++position) {
        const char16_t unit = arguments[position];
        depth += (unit == u'(' || unit == u'{') - (unit == u')' || unit == u'}');
        // Depth 1 is directly inside the outer parentheses. In "('a,b', f(x,y))" the quoted comma
        // is skipped and the one at depth 2 ignored, which leaves one comma and so two arguments.
        commas += unit == u',' && depth == 1;
    }
    return commas == 1;
}

/// Narrows the argument of a literal to what stands between its quotes.
void dropQuotes(std::u16string_view text, TextSpan& argument) {
    const std::u16string_view given = text.substr(argument.offset, argument.length);
    const std::size_t opening = given.starts_with(u"N'") || given.starts_with(u"n'") ? 2 : 1;
    // The length must exceed the opening, or a lone apostrophe would serve as both quotes. For
    // "N'abc'" the opening is 2 and the new length 6 - 2 - 1 = 3. An argument without quotes stays
    // as it is.
    if (given.size() > opening && given[opening - 1] == u'\'' && given.back() == u'\'') {
        argument = {argument.offset + opening, given.size() - opening - 1};
    }
}

/// Settles what only the argument can tell, and checks a literal.
Status examineArgument(std::u16string_view text, const EscapeSyntax& syntax, EscapeClause& clause) {
    // Evaluated anew at each call, because the steps below narrow `clause.argument` in between.
    const auto argument = [&] { return text.substr(clause.argument.offset, clause.argument.length); };
    switch (clause.kind) {
    case EscapeKind::Time:
    case EscapeKind::Date:
    case EscapeKind::Timestamp:
    case EscapeKind::QuotedLiteral:
        // Any other argument keeps a line break at its end, which may close a comment.
        clause.argument.length = strRightTrim(argument());
        // The trim has to come first, since the closing quote is looked for in the last unit.
        dropQuotes(text, clause.argument);
        return checkEscapeLiteral(argument(), syntax, clause.kind);
    case EscapeKind::IntervalYear:
        return findIntervalKind(argument(), clause.kind);
    default:
        if (clause.function == ScalarFunction::Locate && hasTwoArguments(argument(), syntax)) {
            clause.function = ScalarFunction::LocateFromStart;
        }
        return Status::Ok;
    }
}

/// Reads the keyword and a function's name; the scanner is left in front of the argument.
Status readKeyword(ZoScannerW& scanner, bool isLong, EscapeClause& clause) {
    ZoTokenW token = scanner.getToken();
    const auto* keyword = std::ranges::find_if(
        keywords, [&](const EscapeKeyword& candidate) { return scanner.isEqualCi(token, candidate.phrase); });
    if (keyword == std::end(keywords)) {
        clause.form = EscapeClause::Form::PlainBrace;
        // A short brace with an unknown word is left as ordinary text. After a long opening, or a
        // question mark that does not lead to CALL, the same is an error.
        return isLong || token.type == TokenType::QuestionMark ? refuse(SqlTextMessage::InvalidEscape) : Status::Ok;
    }
    clause.kind = keyword->kind;
    if (clause.kind == EscapeKind::Function) {
        token = scanner.getToken();
        if (token.type == TokenType::End) {
            return refuse(SqlTextMessage::FunctionNameMissing);
        }
        clause.function = findScalarFunction(token);
    }
    return Status::Ok;
}

} // namespace

EscapeSearch scanForEscape(std::u16string_view text, const EscapeSyntax& syntax) {
    EscapeSearch search;
    for (std::size_t position = 0; (position = skipHidden(text, position, syntax)) < text.size(); ++position) {
        const char16_t unit = text[position];
        if (unit == u'{' || (unit == u'-' && text.substr(position).starts_with(longOpening))) {
            search.start = position;
            break;
        }
        search.markerCount += unit == u'?';
        // Anything behind the semicolon counts, even a blank: "DELETE; " has a separator,
        // "DELETE;" has none.
        search.hasSeparator = search.hasSeparator || (unit == u';' && position + 1 < text.size());
    }
    return search;
}

std::optional<std::size_t> findEscapeEnd(std::u16string_view text, const EscapeSyntax& syntax) {
    return findClosing(text, syntax);
}

Status readEscapeClause(std::u16string_view text, const EscapeSyntax& syntax, EscapeClause& clause) {
    const bool isLong = text.starts_with(longOpening);
    const std::optional<std::size_t> closing = findClosing(text, syntax);
    if (!closing) {
        return refuse(SqlTextMessage::EscapeNotClosed);
    }
    // The assignment also resets the other fields, so a clause can be used again. When the escape
    // is not closed, it keeps its old content.
    clause = {.length = *closing + (isLong ? longClosing.size() : 1)};

    // The scanner ends before the closing marker and the blanks in front of it. It still begins at
    // the text's start, so that token positions are offsets into `text`; `setPosition` passes the
    // opening instead.
    ZoScannerW scanner(text.substr(0, text.find_last_not_of(u' ', *closing - 1) + 1));
    scanner.setPosition(isLong ? longOpening.size() : 1);
    bool isOdbc = true;
    if (isLong) {
        RETURN_IF_FAILED(readVendor(scanner, isOdbc));
    }
    if (!isOdbc) {
        clause.form = EscapeClause::Form::Foreign;
        return Status::Ok;
    }
    RETURN_IF_FAILED(readKeyword(scanner, isLong, clause));
    if (clause.form != EscapeClause::Form::Odbc) {
        return Status::Ok;
    }
    const std::size_t start = scanner.getToken().position;
    // For "{ts '2024-01-31 10:20:30'}" the marker is at 25 and `start` is 4, which gives {4, 21};
    // without its quotes the argument becomes {5, 19}.
    clause.argument = {start, scanner.text().size() - start};
    return examineArgument(text, syntax, clause);
}

} // namespace vantorel
