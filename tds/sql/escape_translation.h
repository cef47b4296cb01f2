#pragma once

// The ODBC escape clauses that SQL Server does not understand itself, rewritten into T-SQL. Every other brace escape
// ({fn ...}, {d ...}, {oj ...}) goes to the server as the application wrote it. {encrypt N'...'} becomes the binary
// constant that the server decodes as it does LOGIN7 passwords.

#include "framework/sqltext/escape_kinds.h"
#include "framework/sqltext/escape_scanner.h"
#include "framework/sqltext/sql_analysis.h"
#include "support/text/replace_string.h"

#include <cstddef>

namespace vantorel {

class BaseSqlStringW;

/// What the translation needs of the connection.
struct SswpEscapeSettings {
    EscapeSyntax syntax{.quoteChars = {u'\'', u'"', 0}, .bracketNames = true};
    /// {t '...'} becomes a string literal; before TDS 7.3 it goes to the server as it is.
    bool translateTime = false;
    /// The same for {ts '...'}, which SendTimestampEscapeAsString also governs.
    bool translateTimestamp = false;
};

/// Rewrites the escapes of a statement in place. The return-value marker of {? = call ...} always stays.
/// A malformed escape posts a syntax error and leaves the text partly rewritten.
Status translateSswpEscapes(BaseSqlStringW& text, const SswpEscapeSettings& settings, EscapeOutcome& outcome);

/// Writes the T-SQL of one clause whose content is the next `contentLength` units of the unread text, and consumes
/// them. A literal's content comes without its quotes, but {encrypt} has its N'...' whole. A kind that needs no text
/// of its own writes nothing.
Status writeSswpEscapeClause(ZoReplaceStringW& text, std::size_t contentLength, EscapeKind kind);

} // namespace vantorel
