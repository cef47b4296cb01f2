#pragma once

// The rewrites of a statement's text before it goes to the server, and what the prepare reads from the text: the
// batch that it holds, the procedure that it calls and the types that CAST gives its parameter markers. The text is
// UTF-16 throughout; comments are "--" to the line end and "/*" to "*/", and the apostrophe, the double quote and
// the grave accent quote.

#include "support/base/status.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

/// The longest procedure name, with its schema, that a CALL may name.
inline constexpr std::size_t maxProcedureNameLength = 127;

/// The text between two quote characters, each quote character in it doubled.
std::u16string nrqQuotedText(std::u16string_view text, char16_t quote);

/// A string literal of SQL: the text between apostrophes, each apostrophe in it doubled.
inline std::u16string nrqStringLiteral(std::u16string_view text) {
    return nrqQuotedText(text, u'\'');
}

/// Upper-cases the text but for its parts between double quotes, which are delimited names.
void nrqUpperCaseOutsideQuotes(std::u16string& text);

/// A query that ends in the word LIMIT and a count, outside quotes and comments, ends in FETCH FIRST count ROWS ONLY
/// instead. Answers whether it was rewritten. The caller gives only queries, without their trailing ';' and blanks.
bool rewriteLimitClause(std::u16string& text);

/// For a server that takes no control characters: a "--" comment outside quotes becomes one blank together with its
/// line end, and runs of line ends and of tabs outside quotes become one blank each.
Status stripControlCharacters(std::u16string& text);

/// The text without the ';' and white space at its end.
std::u16string_view trimStatementEnd(std::u16string_view text);

/// Whether the text holds several statements: a ';' remains once the ';' and white space at its end are dropped,
/// and no CREATE PROCEDURE comes before it.
bool hasStatementSeparator(std::u16string_view text);

/// One statement of a batch, with the numbers of its first and last parameter marker counted from 1 over the whole
/// text, or 0 for a statement without markers.
struct NrqBatchStatement {
    std::u16string text;
    std::uint16_t firstMarker = 0;
    std::uint16_t lastMarker = 0;
};

/// Cuts the text at its separators; empty statements are dropped and the last one loses its trailing white space.
/// Markers are counted as the framework's marker scan counts them.
std::vector<NrqBatchStatement> splitBatch(std::u16string_view text);

/// Whether the text opens, after white space, with "CALL ".
bool isCallStatementText(std::u16string_view text);

/// Whether any argument of the CALL, up to the closing parenthesis of its list, is a number or a quoted literal. With
/// `specialValues` the words INF, NAN, SNAN and INFINITY, signed or not, count as literals too.
bool hasLiteralCallArguments(std::u16string_view text, bool specialValues);

/// Where an unqualified procedure name is looked for on a Midra server.
struct ProcedureNaming {
    bool midra = false;
    std::u16string alternateId;
    std::u16string collection;
};

/// The procedure that a CALL names: quotes removed, upper-cased unless it was quoted, and on Midra an unqualified
/// name prefixed with the alternate id or else the collection. A name longer than `maxProcedureNameLength` fails.
Status extractProcedureName(std::u16string_view text, const ProcedureNaming& naming, std::u16string& name);

/// Whether the text holds CAST(? or CAST (?, with at most one blank before the "(" and after it.
bool hasCastParameterMarker(std::u16string_view text);

/// The type that a CAST gives one parameter marker.
struct CastParameterType {
    /// 448 VARCHAR or 496 INTEGER.
    std::uint16_t sqldaType = 0;
    std::uint16_t length = 0;
};

/// One entry per marker of the text, at the positions that the framework's marker scan found: the type of a marker
/// followed by AS VARCHAR(n) or AS INTEGER, and nothing for every other. A VARCHAR length that is no 16-bit number
/// fails.
Status describeCastParameters(std::u16string_view text, std::span<const std::size_t> markerPositions,
                              std::vector<std::optional<CastParameterType>>& types);

/// The table and schema that the FROM clause of a query names first, without the identifier quotes around them; the
/// schema is empty for an unqualified name, and both are empty without a FROM.
struct FromClauseNames {
    std::u16string schema;
    std::u16string table;
};
FromClauseNames fromClauseNames(std::u16string_view text, char16_t identifierQuote);

/// Appends a blank and the suffix to a statement that ends where its first parenthesised group closes, or that has
/// none.
Status appendCreateTableString(std::u16string& text, std::u16string_view suffix);

} // namespace vantorel
