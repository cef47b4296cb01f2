#pragma once

#include "framework/diag/statement_type.h"

#include <array>
#include <cstddef>
#include <vector>

namespace vantorel {

/// A stretch of a statement's text, in its elements. An empty one is not set.
struct TextSpan {
    std::size_t offset = 0;
    std::size_t length = 0;

    std::size_t end() const { return offset + length; }
};

/// The clauses that a query has.
struct SqlClauses {
    bool hasGroupBy = false;
    bool hasUnion = false;
    bool hasIntersect = false;
    bool hasHaving = false;
    /// The FROM list names more than one table.
    bool hasTableList = false;
    bool hasWith = false;
    bool hasCompute = false;
};

/// What the escape translation found of a procedure call.
enum class CallEscapeKind { None = 0, Call = 1, CallWithReturnValue = 3 };

/// What translating the escapes of a statement has found out.
struct EscapeOutcome {
    /// The question marks of the translated text.
    std::size_t markerCount = 0;
    bool returnMarkerDropped = false;
    CallEscapeKind callKind = CallEscapeKind::None;
};

/// What the lexical analysis found in a statement. Offsets count the elements of the text that it belongs to.
struct SqlAnalysis {
    StatementType statementType = StatementType::Unclassified;
    SqlObjectKind objectKind = SqlObjectKind::Unclassified;
    TextSpan verbView;
    TextSpan objectView;
    /// The name behind WHERE CURRENT OF.
    TextSpan cursorNameView;
    std::vector<std::size_t> markerPositions;
    std::array<char16_t, 3> quoteChars{u'\'', u'"', u'`'};
    /// Square brackets quote a name, too.
    bool bracketNames = false;
    /// q'[...]' and Nq'[...]' quote literals, too.
    bool alternativeQuotes = false;
    /// Where FOR UPDATE starts, or 0.
    std::size_t forUpdatePos = 0;
    /// The words CURRENT OF with the cursor's name; the position is 0 without them.
    std::size_t currentOfPos = 0;
    std::size_t currentOfLength = 0;
    SqlClauses clauses;
    /// The escape scan met a semicolon between statements.
    bool hasSeveralStatements = false;
};

} // namespace vantorel
