#pragma once

#include "framework/sqltext/sql_analysis.h"
#include "support/text/string.h"

#include <functional>
#include <string>

namespace vantorel {

/// What `scanClauses` does besides noting the clauses of a query.
struct ClauseScan {
    bool markers = false;
    /// Looks for WHERE CURRENT OF in an UPDATE or DELETE.
    bool currentOf = false;
    /// Appends the ORDER BY items of a query to its select list and orders by their numbers.
    bool rewriteOrderBy = false;
};

/// A statement's text with the results of a light lexical analysis. The text is always a copy of its own, so it can be
/// rewritten and outlives the application's buffer.
class BaseSqlStringW : public ZoStringW {
public:
    /// Starts afresh with a text that is not analysed.
    Status assign(std::u16string_view text);

    /// Classifies the text at the first call; later changes of the text leave the answer as it is.
    StatementType getStatementType();

    /// `orderItemCount` receives the number of columns that the ORDER BY rewrite has added.
    Status scanClauses(ClauseScan scan, std::size_t* orderItemCount = nullptr);

    /// Becomes a copy of another text and its analysis.
    Status copyFrom(const BaseSqlStringW& other);

    /// Forgets the text and the analysis.
    void clear();

    std::u16string_view textOf(TextSpan span) const { return substr(span.offset, span.length); }

    /// Replaces a stretch of the text and keeps the views and the two clause positions right, but not the markers'.
    Status replacePart(TextSpan part, std::u16string_view newText);

    /// The text with each recorded marker replaced by the name that `nameOf` gives its number, counted from 1.
    /// A `shift` says that the caller has removed that many characters in front of the second marker since the scan,
    /// and that the first marker is to be passed over.
    std::u16string replaceParamMarkers(const std::function<std::u16string(std::size_t)>& nameOf,
                                       std::size_t shift = 0) const;

    /// For a semicolon that the escape scan met between statements. The body of a procedure that the text creates
    /// is one statement, whatever it holds.
    void noteStatementSeparator();

    /// Drops FOR UPDATE and all that follows it.
    void truncateAtForUpdate();
    Status appendForUpdate();

    SqlAnalysis analysis;
};

} // namespace vantorel
