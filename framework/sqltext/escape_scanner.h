#pragma once

// Finding ODBC escape clauses in a statement, and reading what one says.

#include "framework/sqltext/escape_kinds.h"
#include "framework/sqltext/sql_analysis.h"
#include "support/base/status.h"

#include <optional>
#include <string_view>

namespace vantorel {

/// What the search for escapes needs to know of a server's SQL.
struct EscapeSyntax {
    std::array<char16_t, 3> quoteChars{};
    bool bracketNames = false;
    /// q'[...]' and Nq'[...]' quote literals, too.
    bool alternativeQuotes = false;
    bool allowsTimeLiteralFraction = false;
    std::size_t longestTimestampLiteral = 0;
};

/// What stands outside quotes and comments in front of the next escape.
struct EscapeSearch {
    /// Where its opening "{" or "--(*" is; nothing when the text has no further escape.
    std::optional<std::size_t> start;
    std::size_t markerCount = 0;
    /// A semicolon that is not the text's last character.
    bool hasSeparator = false;
};

EscapeSearch scanForEscape(std::u16string_view text, const EscapeSyntax& syntax);

/// Where the marker that closes the escape at the text's start begins, past quotes, comments and nested escapes;
/// nothing when it is not closed.
std::optional<std::size_t> findEscapeEnd(std::u16string_view text, const EscapeSyntax& syntax);

struct EscapeClause {
    enum class Form {
        Odbc,
        /// Another vendor's long escape, which stays as a whole.
        Foreign,
        /// A brace that starts no escape; what follows it is ordinary text.
        PlainBrace,
    };

    Form form = Form::Odbc;
    EscapeKind kind = EscapeKind::FreeText;
    ScalarFunction function = ScalarFunction::Unknown;
    /// What follows the keyword or the function's name, without the quotes of a literal.
    TextSpan argument;
    /// Up to the end of the closing marker.
    std::size_t length = 0;
};

/// Reads and checks the escape with which the text begins.
Status readEscapeClause(std::u16string_view text, const EscapeSyntax& syntax, EscapeClause& clause);

} // namespace vantorel
