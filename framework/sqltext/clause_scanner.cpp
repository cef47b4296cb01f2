/*
 * Reads an SQL statement once, token by token, and records in its analysis what was asked for:
 * parameter markers, the clauses of a query, the place of FOR UPDATE, or the cursor of a
 * positioned update or delete. scanSqlClauses clears old markers, runs a ClauseScanner and then,
 * if asked, lets rewriteOrderBy work on a plain query. The scanner's fields carry state from token
 * to token, so a ClauseScanner serves one run over one text.
 */
#include "framework/sqltext/clause_scanner.h"

#include "framework/diag/errors.h"
#include "framework/sqltext/messages.h"
#include "framework/sqltext/order_by_rewrite.h"

#include <utility>

namespace vantorel {
namespace {

struct ClauseKeyword {
    std::u16string_view phrase;
    bool SqlClauses::*flag;
};

constexpr ClauseKeyword clauseKeywords[] = {
    {u"UNION", &SqlClauses::hasUnion},     {u"INTERSECT", &SqlClauses::hasIntersect},
    {u"HAVING", &SqlClauses::hasHaving},   {u"GROUP BY", &SqlClauses::hasGroupBy},
    {u"COMPUTE", &SqlClauses::hasCompute},
};

constexpr std::u16string_view fromListEnds[] = {u"WHERE", u"ORDER", u"MINUS"};

/// One pass over a statement. Keywords count at any depth of parentheses, except in a table expression's query.
class ClauseScanner {
public:
    ClauseScanner(BaseSqlStringW& text, ClauseScan scan)
        : analysis_(text.analysis), scan_(scan), scanner_(text.view()) {
        useQuotesOf(analysis_, scanner_);
    }

    Status run() {
        const StatementType type = analysis_.statementType;
        const bool mayBePositioned = (scan_.currentOf || scan_.rewriteOrderBy) &&
                                     (type == StatementType::Update || type == StatementType::Delete);
        for (ZoTokenW token = nextSqlToken(scanner_); token.type != TokenType::End; token = nextSqlToken(scanner_)) {
            // Markers are noted before the test for table expressions, so those inside a WITH
            // query count too.
            if (token.type == TokenType::QuestionMark && scan_.markers) {
                analysis_.markerPositions.push_back(token.position);
            }
            if (type == StatementType::Select && !isInTableExpression(token)) {
                if (is(token, u"FOR UPDATE")) {
                    analysis_.forUpdatePos = token.position;
                    break;
                }
                noteQueryClause(token);
            } else if (mayBePositioned && is(token, u"WHERE CURRENT OF")) {
                return noteCursorName(token);
            }
        }
        return Status::Ok;
    }

private:
    enum class FromList { NotYet, Open, Ended };

    // noteCursorName relies on the scanner standing behind the last word once a phrase of several
    // words has matched.
    bool is(ZoTokenW& token, std::u16string_view phrase) {
        return token.type == TokenType::Name && scanner_.isEqualCi(token, phrase);
    }

    /// Follows WITH name [(columns)] AS (query), and tells whether the token belongs to the query.
    bool isInTableExpression(ZoTokenW& token) {
        if (expressionDepth_ > 0) {
            expressionDepth_ += (token.type == TokenType::LeftParen) - (token.type == TokenType::RightParen);
            return true;
        }
        // In WITH c AS (SELECT 1) SELECT a FROM t, WITH raises awaitsExpression_, AS raises
        // afterAs_, and the parenthesis right after it sets the depth to 1. The closing one brings
        // it back to 0 but still counts as inside. The next SELECT ends the wait, so that a later
        // AS before an alias is not taken for the start of an expression. START WITH is excluded,
        // as it belongs to a hierarchical query.
        const bool followsAs = std::exchange(afterAs_, awaitsExpression_ && is(token, u"AS"));
        const bool followsStart = std::exchange(afterStart_, is(token, u"START"));
        if (followsAs && token.type == TokenType::LeftParen) {
            expressionDepth_ = 1;
        } else if (!followsStart && is(token, u"WITH")) {
            analysis_.clauses.hasWith = true;
            awaitsExpression_ = true;
        } else if (is(token, u"SELECT")) {
            awaitsExpression_ = false;
        }
        return expressionDepth_ > 0;
    }

    void noteQueryClause(ZoTokenW& token) {
        // In SELECT a, b FROM t WHERE x IN (1, 2) neither comma counts: the first comes before
        // FROM, and WHERE has ended the list before the second. In FROM t, u the comma sets
        // hasTableList.
        if (token.type == TokenType::Comma && fromList_ == FromList::Open) {
            analysis_.clauses.hasTableList = true;
        }
        if (token.type != TokenType::Name) {
            return;
        }
        if (fromList_ == FromList::NotYet && is(token, u"FROM")) {
            fromList_ = FromList::Open;
        } else if (fromList_ == FromList::Open && scanner_.isInSetCi(token, fromListEnds)) {
            fromList_ = FromList::Ended;
        }
        for (const auto& [phrase, flag] : clauseKeywords) {
            if (is(token, phrase)) {
                analysis_.clauses.*flag = true;
                fromList_ = FromList::Ended;
                return;
            }
        }
    }

    Status noteCursorName(const ZoTokenW& clause) {
        const ZoTokenW name = nextSqlToken(scanner_);
        if (name.type == TokenType::End) {
            return fail(Error::SyntaxOrAccessViolation, SqlTextMessage::CursorNameMissing);
        }
        analysis_.currentOfPos = clause.position + std::u16string_view(u"WHERE ").size();
        analysis_.currentOfLength = name.endPosition() - analysis_.currentOfPos;
        analysis_.cursorNameView = {name.position, name.length()};
        return Status::Ok;
    }

    SqlAnalysis& analysis_;
    ClauseScan scan_;
    ZoScannerW scanner_;
    FromList fromList_ = FromList::NotYet;
    int expressionDepth_ = 0;
    bool awaitsExpression_ = false;
    bool afterAs_ = false;
    bool afterStart_ = false;
};

} // namespace

void useQuotesOf(const SqlAnalysis& analysis, ZoScannerW& scanner) {
    scanner.quoteChars = analysis.quoteChars;
    scanner.bracketNames = analysis.bracketNames;
    scanner.alternativeQuotes = analysis.alternativeQuotes;
}

ZoTokenW nextSqlToken(ZoScannerW& scanner) {
    scanner.commentTokens = true;
    ZoTokenW token;
    do {
        token = scanner.getToken(SearchType::Name);
    } while (token.type == TokenType::Comment);
    return token;
}

Status scanSqlClauses(BaseSqlStringW& text, ClauseScan scan, std::size_t& addedColumns) {
    if (scan.markers) {
        // The scan appends, so a second one over the same text would otherwise list each marker
        // twice.
        text.analysis.markerPositions.clear();
    }
    RETURN_IF_FAILED(ClauseScanner(text, scan).run());
    // Position 0 can stand for no FOR UPDATE, since a query does not begin with it. addedColumns
    // stays untouched unless the rewrite runs.
    const bool isPlainQuery = text.analysis.statementType == StatementType::Select && text.analysis.forUpdatePos == 0;
    return scan.rewriteOrderBy && isPlainQuery ? rewriteOrderBy(text, addedColumns) : Status::Ok;
}

} // namespace vantorel
