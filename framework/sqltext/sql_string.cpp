/*
 * Keeps a statement's text together with the findings of a light lexical analysis, and keeps the
 * two in step while the text is rewritten. Classification reads the leading words once and
 * remembers the answer. The clause scan builds on that answer and leaves its own results in the
 * same analysis. Positions refer to the text as it stands, so edits go through functions that move
 * or reset them.
 */
#include "framework/sqltext/sql_string.h"

#include "framework/sqltext/clause_scanner.h"
#include "support/parse/scanner.h"
#include "support/text/compare.h"
#include "support/text/search.h"

namespace vantorel {
namespace {

template <typename Meaning>
struct Keyword {
    std::u16string_view word;
    Meaning meaning;
};

// The first word alone decides, so a text that starts with WITH counts as a SELECT.
constexpr Keyword<StatementType> verbs[] = {
    {u"SELECT", StatementType::Select}, {u"INSERT", StatementType::Insert}, {u"UPDATE", StatementType::Update},
    {u"DELETE", StatementType::Delete}, {u"CREATE", StatementType::Create}, {u"ALTER", StatementType::Alter},
    {u"DROP", StatementType::Drop},     {u"GRANT", StatementType::Grant},   {u"REVOKE", StatementType::Revoke},
    {u"WITH", StatementType::Select},   {u"XQUERY", StatementType::XQuery},
};

constexpr Keyword<SqlObjectKind> objects[] = {
    {u"TABLE", SqlObjectKind::Table},
    {u"INDEX", SqlObjectKind::Index},
    {u"VIEW", SqlObjectKind::View},
    {u"SYNONYM", SqlObjectKind::Synonym},
};

/// What a token means by a table, and where it stands when it is a name at all.
template <typename Meaning, std::size_t count>
Meaning classify(const ZoTokenW& token, const Keyword<Meaning> (&keywords)[count], Meaning noName, TextSpan& view) {
    if (token.type != TokenType::Name) {
        return noName;
    }
    // Noted before the search, so a word that the table lacks still gets its view along with
    // `Other`.
    view = {token.position, token.length()};
    for (const auto& [word, meaning] : keywords) {
        if (strEqualCi(token.view(), word)) {
            return meaning;
        }
    }
    return Meaning::Other;
}

// The three quoting settings survive, as they do not depend on the text. Each other member returns
// to its default.
void forgetFindings(SqlAnalysis& analysis) {
    analysis = {.quoteChars = analysis.quoteChars,
                .bracketNames = analysis.bracketNames,
                .alternativeQuotes = analysis.alternativeQuotes};
}

} // namespace

Status BaseSqlStringW::assign(std::u16string_view text) {
    RETURN_IF_FAILED(initialize(View(text)));
    forgetFindings(analysis);
    return Status::Ok;
}

StatementType BaseSqlStringW::getStatementType() {
    if (analysis.statementType != StatementType::Unclassified) {
        return analysis.statementType;
    }
    ZoScannerW scanner(view());
    ZoTokenW verb = nextSqlToken(scanner);
    while (verb.type == TokenType::LeftParen) {
        verb = nextSqlToken(scanner);
    }
    // Leading parentheses are skipped: `(SELECT a` gives Select with the view {1, 6}. The word `a`
    // is no object, so the kind is Other with the view {8, 1}. A text without a leading name
    // becomes Empty, which also stops a second attempt.
    analysis.statementType = classify(verb, verbs, StatementType::Empty, analysis.verbView);
    analysis.objectKind = classify(nextSqlToken(scanner), objects, SqlObjectKind::None, analysis.objectView);
    return analysis.statementType;
}

Status BaseSqlStringW::scanClauses(ClauseScan scan, std::size_t* orderItemCount) {
    getStatementType();
    std::size_t addedColumns = 0;
    const Status status = scanSqlClauses(*this, scan, addedColumns);
    // Stored before the status goes back, so the caller gets a count after a failed scan as well.
    if (orderItemCount != nullptr) {
        *orderItemCount = addedColumns;
    }
    return status;
}

Status BaseSqlStringW::copyFrom(const BaseSqlStringW& other) {
    if (&other != this) {
        RETURN_IF_FAILED(initialize(View(other)));
        analysis = other.analysis;
    }
    return Status::Ok;
}

void BaseSqlStringW::clear() {
    ZoStringW::clear();
    forgetFindings(analysis);
}

Status BaseSqlStringW::replacePart(TextSpan part, std::u16string_view newText) {
    RETURN_IF_FAILED(changeChars(part.offset, part.length, newText));

    // A position behind the part moves by the change in length, and one inside it lands right
    // behind the new text. With a part at 10 of length 4 and 6 new elements, 20 becomes 22 and 12
    // becomes 16. Taking the maximum first keeps the subtraction from wrapping. A 0, which means
    // not found, stays 0.
    const auto follow = [&](std::size_t& position) {
        if (position > part.offset) {
            position = std::max(position, part.end()) - part.length + newText.size();
        }
    };
    for (TextSpan* span : {&analysis.verbView, &analysis.objectView, &analysis.cursorNameView}) {
        if (span->length != 0 && span->offset == part.offset) {
            span->length = newText.size();
        } else {
            follow(span->offset);
        }
    }
    follow(analysis.forUpdatePos);
    follow(analysis.currentOfPos);
    return Status::Ok;
}

std::u16string BaseSqlStringW::replaceParamMarkers(const std::function<std::u16string(std::size_t)>& nameOf,
                                                   std::size_t shift) const {
    std::u16string result;
    std::size_t copied = 0;
    std::size_t number = 0;
    // With a shift the second marker gets number 1.
    for (std::size_t marker = shift != 0 ? 1 : 0; marker < analysis.markerPositions.size(); ++marker) {
        const std::size_t position = analysis.markerPositions[marker] - shift;
        result += substr(copied, position - copied).view();
        result += nameOf(++number);
        copied = position + 1;
    }
    result += substr(copied).view();
    return result;
}

void BaseSqlStringW::noteStatementSeparator() {
    if (strFindCi(view(), u"CREATE PROCEDURE") == notFound) {
        analysis.hasSeveralStatements = true;
    }
}

void BaseSqlStringW::truncateAtForUpdate() {
    // After a cut the position equals the length, so a second call does nothing.
    if (analysis.forUpdatePos != 0 && analysis.forUpdatePos < length()) {
        setLength(analysis.forUpdatePos);
    }
}

Status BaseSqlStringW::appendForUpdate() {
    // Points at the blank before FOR, so truncating removes that too.
    analysis.forUpdatePos = length();
    return concat(u" FOR UPDATE");
}

} // namespace vantorel
