// Keyset cursors through ROWIDs: the query's ROWIDs are fetched into a list at the execute, and each row that the
// application positions on is read again, with its current values, by a query of the select list by ROWID.

#include "oracle/statement/keyset.h"

#include "framework/diag/errors.h"
#include "oracle/statement/lob_stream.h"
#include "oracle/statement/messages.h"
#include "oracle/statement/statement.h"

#include "support/parse/scanner.h"
#include "support/text/characters.h"
#include "support/text/compare.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace vantorel {
namespace {

/// The tokens of a statement's text as the server reads it: blanks and comments separate tokens, a quoted literal or
/// name is one (q'[...]' as well, whose delimiters let quotes inside stand alone), and "$" and "#" continue a name.
class StatementTokens {
public:
    explicit StatementTokens(std::u16string_view text) : scanner_(ZoSubStringW(text)) {
        scanner_.skipComments = true;
        scanner_.alternativeQuotes = true;
        scanner_.validMiddleChars.initializeWithBuffer(nameCharacters_, nameCharacters_.size() - 1);
    }

    /// `TokenType::End` at the end of the text, and from then on.
    ZoTokenW next() { return scanner_.getToken(); }

    /// Whether the token starts this phrase of words, ignoring case; a match widens it over the phrase.
    bool startsPhrase(ZoTokenW& token, std::u16string_view phrase) { return scanner_.isEqualCi(token, phrase); }

private:
    std::array<char16_t, 3> nameCharacters_{u'$', u'#', u'\0'};
    ZoScannerW scanner_;
};

bool isWord(const ZoTokenW& token, std::u16string_view word) {
    return token.type == TokenType::Word && strEqualCi(token.view(), word);
}

/// The aggregate functions, in code-unit order.
constexpr std::u16string_view aggregateFunctions[] = {
    u"AVG",
    u"COLLECT",
    u"CORR",
    u"CORR_K",
    u"CORR_S",
    u"COUNT",
    u"COVAR_POP",
    u"COVAR_SAMP",
    u"CUME_DIST",
    u"DENSE_RANK",
    u"FIRST",
    u"GLB",
    u"GROUPING",
    u"GROUPING_ID",
    u"GROUP_ID",
    u"LAST",
    u"LISTAGG",
    u"LUB",
    u"MAX",
    u"MEDIAN",
    u"MIN",
    u"PERCENTILE_CONT",
    u"PERCENTILE_DISC",
    u"PERCENT_RANK",
    u"RANK",
    u"REGR_AVGX",
    u"REGR_AVGY",
    u"REGR_COUNT",
    u"REGR_INTERCEPT",
    u"REGR_R2",
    u"REGR_SLOPE",
    u"REGR_SXX",
    u"REGR_SXY",
    u"REGR_SYY",
    u"STATS_BINOMIAL_TEST",
    u"STATS_CROSSTAB",
    u"STATS_F_TEST",
    u"STATS_KS_TEST",
    u"STATS_MODE",
    u"STATS_MW_TEST",
    u"STATS_ONE_WAY_ANOVA",
    u"STATS_T_TEST_INDEP",
    u"STATS_T_TEST_INDEPU",
    u"STATS_T_TEST_ONE",
    u"STATS_T_TEST_PAIRED",
    u"STATS_WSR_TEST",
    u"STDDEV",
    u"STDDEV_POP",
    u"STDDEV_SAMP",
    u"SUM",
    u"SYS_XMLAGG",
    u"VARIANCE",
    u"VAR_POP",
    u"VAR_SAMP",
    u"XMLAGG",
};

std::u16string upperCase(std::u16string_view text) {
    std::u16string upper(text);
    strUpper(std::span<char16_t>(upper));
    return upper;
}

bool isAggregateFunction(const ZoTokenW& token) {
    if (token.type != TokenType::Word) {
        return false;
    }
    const std::u16string upper = upperCase(token.view());
    return std::binary_search(std::begin(aggregateFunctions), std::end(aggregateFunctions), std::u16string_view(upper));
}

/// A marker of the driver's own text (":V1") or of the application's ("?").
bool isMarker(const ZoTokenW& token) {
    return token.type == TokenType::QuestionMark || token.type == TokenType::Colon;
}

bool isNumber(const ZoTokenW& token) {
    return token.type == TokenType::Number;
}

} // namespace

std::optional<std::u16string> keysetRowIdQuery(std::u16string_view select) {
    StatementTokens tokens(select);
    ZoTokenW token = tokens.next();
    if (!isWord(token, u"SELECT")) {
        return std::nullopt;
    }
    int depth = 0;
    std::optional<std::size_t> from;
    bool whereSeen = false;
    // Positional ORDER BY: ORDER, BY, then a number.
    int orderBy = 0;
    ZoTokenW previous = token;
    bool havePrevious = false;
    for (token = tokens.next(); token.type != TokenType::End; token = tokens.next()) {
        if (havePrevious && isAggregateFunction(previous) && token.type == TokenType::LeftParen) {
            return std::nullopt;
        }
        previous = token;
        havePrevious = true;
        if (token.type == TokenType::LeftParen) {
            ++depth;
            continue;
        }
        if (token.type == TokenType::RightParen) {
            if (depth == 0) {
                return std::nullopt;
            }
            --depth;
            continue;
        }
        if (isMarker(token) && !whereSeen) {
            return std::nullopt;
        }
        if (!from && (isWord(token, u"OVER") || isWord(token, u"ROWNUM"))) {
            return std::nullopt;
        }
        if (depth != 0) {
            continue;
        }
        if (!from) {
            if (isWord(token, u"DISTINCT") || isWord(token, u"UNIQUE")) {
                return std::nullopt;
            }
            if (isWord(token, u"FROM")) {
                from = token.position;
            }
            continue;
        }
        if (isWord(token, u"WHERE")) {
            whereSeen = true;
        }
        if (orderBy == 2 && isNumber(token)) {
            return std::nullopt;
        }
        orderBy = isWord(token, u"ORDER") ? 1 : orderBy == 1 && isWord(token, u"BY") ? 2 : 0;
    }
    if (havePrevious && isAggregateFunction(previous) && !from) {
        return std::nullopt;
    }
    if (!from || depth != 0) {
        return std::nullopt;
    }
    std::u16string text = u" SELECT ROWID ";
    text.append(select.substr(*from));
    return text;
}

std::optional<std::u16string> keysetRowQuery(std::u16string_view select) {
    constexpr std::array<std::u16string_view, 4> listEnds = {u"WHERE", u"HAVING", u"ORDER BY", u"GROUP BY"};
    StatementTokens tokens(select);
    std::optional<std::size_t> first;
    // The select list ends with the last token before the clause that stops it, so that no comment in front of the
    // clause swallows the condition that follows.
    std::optional<std::size_t> headEnd;
    std::size_t lastEnd = 0;
    // FOR UPDATE may stop the select list, or follow the clause that did.
    bool forUpdate = false;
    int depth = 0;
    for (ZoTokenW token = tokens.next(); token.type != TokenType::End; token = tokens.next()) {
        if (!first) {
            first = token.position;
        }
        if (token.type == TokenType::LeftParen) {
            ++depth;
        } else if (token.type == TokenType::RightParen) {
            if (depth == 0) {
                return std::nullopt;
            }
            --depth;
        } else if (depth == 0) {
            const bool locks = tokens.startsPhrase(token, u"FOR UPDATE");
            forUpdate = forUpdate || locks;
            const bool endsList = locks || std::any_of(listEnds.begin(), listEnds.end(), [&](std::u16string_view end) {
                                      return tokens.startsPhrase(token, end);
                                  });
            if (endsList && !headEnd) {
                headEnd = lastEnd;
            }
        }
        lastEnd = token.endPosition();
    }
    if (depth != 0 || !first) {
        return std::nullopt;
    }
    const std::u16string_view head = select.substr(*first, headEnd.value_or(lastEnd) - *first);
    std::u16string text = u" ";
    text.append(head);
    text.append(u" WHERE ROWID = :n1");
    if (forUpdate) {
        text.append(u" FOR UPDATE");
    }
    return text;
}

// The statement's keyset.

namespace {
/// ORA-01008: not all variables bound.
constexpr std::int32_t notAllVariablesBound = 1008;
/// What `getColumnCount` answers for a describe that would block.
constexpr std::int32_t describeWouldBlock = -3;

/// The result of describing the ROWID query: its column count, negative when the describe failed, and then the
/// server's error number (its errors are on the thread's list).
struct RowIdQueryDescribe {
    std::int32_t columns = -1;
    std::int32_t oracleError = 0;
};

/// The cursor's column count, from a describe on the server; one that would block is repeated.
RowIdQueryDescribe countColumns(Or8Statement& statement, TTCStmt& cursor) {
    RowIdQueryDescribe described;
    for (;;) {
        described.columns = cursor.getColumnCount(DescribeMode::ServerOnly);
        if (described.columns != describeWouldBlock) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(statement.ora().asyncSleepTime));
    }
    if (described.columns < 0) {
        described.oracleError = statement.oracle().reportTtcErrors();
    }
    return described;
}

/// Describes the text just set on the cursor. Only a parsed cursor can be described, and a cursor that holds a
/// number from an earlier execution has not parsed this text yet: with the newer execute call the text itself is
/// described, on no cursor, and the number is kept for the execute; otherwise the text is parsed on the cursor first.
RowIdQueryDescribe describeRowIdQuery(Or8Statement& statement, TTCStmt& cursor) {
    if (statement.ora().usesExecuteMode2()) {
        const std::int16_t own = std::exchange(cursor.cursorId, 0);
        const RowIdQueryDescribe described = countColumns(statement, cursor);
        if (cursor.cursorId != 0) {
            ignoreOutcome(cursor.releaseCursor());
        }
        cursor.cursorId = own;
        return described;
    }
    ExecuteCall parse;
    parse.mode = ExecuteMode::ParseOnly;
    if (const std::int32_t parsed = statement.runCall(cursor, parse); parsed != 0) {
        return RowIdQueryDescribe{.columns = -1, .oracleError = parsed};
    }
    return countColumns(statement, cursor);
}

} // namespace

Status OracleKeyset::buildQuery(Or8Statement& statement) {
    const std::optional<std::u16string> text = keysetRowIdQuery(statement.serverSqlText);
    if (!text) {
        return Status::Failed;
    }
    if (!statement.ttcCursor) {
        RETURN_IF_FAILED(statement.newTtcCursor(statement.ttcCursor));
    }
    TTCStmt& queryCursor = *statement.ttcCursor;
    const ErrorMark mark;
    TTCStatus status = repeatWhileBlocked([&] { return queryCursor.setSqlText(*text, false); });
    if (failed(status)) {
        ignoreOutcome(statement.checkTtcResult(status));
        return Status::Failed;
    }
    statement.binder.forgetEntries();
    RowIdQueryDescribe described = describeRowIdQuery(statement, queryCursor);
    bool placeholders = false;
    if (described.columns < 0 && statement.getParamCount() != 0 && described.oracleError == notAllVariablesBound) {
        // The server describes a text with markers only when each has a value: each gets an empty one, once.
        mark.removeSince();
        RETURN_IF_FAILED(statement.bindPlaceholders(queryCursor));
        placeholders = true;
        described = describeRowIdQuery(statement, queryCursor);
    }
    if (placeholders) {
        // The placeholder values must not reach the execution.
        status = repeatWhileBlocked([&] { return queryCursor.setSqlText(*text, false); });
        statement.describeState.placeholderBinds = false;
        statement.binder.forgetEntries();
        if (failed(status)) {
            ignoreOutcome(statement.checkTtcResult(status));
            mark.removeSince();
            return Status::Failed;
        }
    }
    if (described.columns != 1) {
        // The caller's warning says that the cursor became static; what the describe said is not the user's.
        mark.removeSince();
        return Status::Failed;
    }
    return Status::Ok;
}

Status OracleKeyset::load(Or8Statement& statement) {
    if (!statement.ttcCursor) {
        return fail(Error::General, OracleStatementMessage::NoCursor);
    }
    TTCStmt& queryCursor = *statement.ttcCursor;
    fetchedRowIds_.resize(std::size_t{rowIdsPerFetch} * sizeof(RowId));
    fetchedIndicators_.assign(rowIdsPerFetch, 0);
    fetchedLengths_.assign(rowIdsPerFetch, 0);
    rowIdDefine_ = nullptr;
    TTCStatus status = repeatWhileBlocked([&] {
        return queryCursor.defineColumn(rowIdDefine_, 1, fetchedRowIds_.data(), sizeof(RowId), OracleType::Rowid, 0, 0,
                                        fetchedIndicators_.data(), fetchedLengths_.data(), nullptr, nullptr, {});
    });
    if (failed(status)) {
        ignoreOutcome(statement.checkTtcResult(status));
        return Status::Failed;
    }
    ExecuteCall call;
    call.secondForm = statement.ora().usesExecuteMode2();
    call.describe = call.secondForm;
    if (statement.ora().rowsWithExecute()) {
        call.prefetch = rowIdsPerFetch;
    }
    // The rows that come with the execute, even none, are its first block.
    bool fromExecute = call.prefetch.has_value();
    const std::int32_t executed = statement.runCall(queryCursor, call);
    if (executed != 0 && executed != statusValue(TTCStatus::NoData)) {
        return Status::Failed;
    }
    clearRows();
    std::uint64_t taken = 0;
    for (;;) {
        if (!fromExecute) {
            status = repeatWhileBlocked([&] {
                return queryCursor.callState == TTCCallState::ExecutedMode2 ? queryCursor.fetchMode2(rowIdsPerFetch)
                                                                            : queryCursor.fetchMode1(rowIdsPerFetch);
            });
            if (failed(status)) {
                ignoreOutcome(statement.checkTtcResult(status));
                return Status::Failed;
            }
        }
        fromExecute = false;
        const std::uint64_t total = queryCursor.rowCount;
        const std::size_t fresh = static_cast<std::size_t>(total - std::min(total, taken));
        taken = total;
        if (fresh == 0) {
            break;
        }
        const std::size_t batch = std::min<std::size_t>(fresh, rowIdsPerFetch);
        rowIds.reserve(rowIds.size() + batch);
        for (std::size_t row = 0; row < batch; ++row) {
            RowId& id = rowIds.emplace_back();
            std::memcpy(id.data(), fetchedRowIds_.data() + row * sizeof(RowId), sizeof(RowId));
        }
        if (batch < rowIdsPerFetch || status == TTCStatus::NoData) {
            break;
        }
    }
    filled = true;
    statement.cursor.resultRowCount = static_cast<SQLLEN>(rowIds.size());
    return Status::Ok;
}

Status OracleKeyset::prepareRowQuery(Or8Statement& statement) {
    const std::optional<std::u16string> text = keysetRowQuery(statement.serverSqlText);
    if (!text) {
        return fail(Error::General, OracleStatementMessage::TextNotUnderstood);
    }
    if (cursor) {
        // The cursor keeps its text and its ROWID bind from an earlier execution; its columns are defined anew.
        cursor->dropDefines();
        for (std::size_t number = 1; number <= statement.ird().count(); ++number) {
            statement.column(number).defineEntry = nullptr;
        }
        return Status::Ok;
    }
    RETURN_IF_FAILED(statement.newTtcCursor(cursor));
    TTCStatus status = repeatWhileBlocked([&] { return cursor->setSqlText(*text, false); });
    if (failed(status)) {
        ignoreOutcome(statement.checkTtcResult(status));
        ignoreOutcome(statement.freeTtcCursor(cursor));
        return Status::Failed;
    }
    rowIdBind_ = nullptr;
    rowIdIndicator_ = 0;
    rowIdLength_ = sizeof(RowId);
    status = repeatWhileBlocked([&] {
        return cursor->bindParameter(rowIdBind_, 1, rowIdParameter.data(), sizeof(RowId), OracleType::Rowid,
                                     &rowIdIndicator_, &rowIdLength_, nullptr, nullptr);
    });
    if (failed(status)) {
        ignoreOutcome(statement.checkTtcResult(status));
        ignoreOutcome(statement.freeTtcCursor(cursor));
        return Status::Failed;
    }
    return Status::Ok;
}

Status OracleKeyset::fetchRow(Or8Statement& statement, SQLLEN row, SQLUSMALLINT& status) {
    constexpr std::int32_t oracleNullFetched = 1405;
    // One row, and the end behind it.
    constexpr std::uint32_t rowsAsked = 2;
    status = SQL_ROW_NOROW;
    if (!cursor) {
        return fail(Error::General, OracleStatementMessage::NoCursor);
    }
    if (row < 1 || static_cast<std::size_t>(row) > rowIds.size()) {
        return Status::Ok;
    }
    rowIdParameter = rowIds[static_cast<std::size_t>(row) - 1];
    ExecuteCall call;
    call.secondForm = statement.ora().usesExecuteMode2();
    call.describe = call.secondForm;
    if (statement.ora().rowsWithExecute()) {
        call.prefetch = rowsAsked;
    }
    // A row that exists comes with an execute that asks for it.
    const bool rowAsked = call.prefetch.has_value();
    const std::int32_t executed = statement.runCall(*cursor, call);
    if (executed != 0 && executed != statusValue(TTCStatus::NoData) && executed != oracleNullFetched) {
        return Status::Failed;
    }
    bool present = cursor->rowCount != 0;
    if (!present && !rowAsked && executed != statusValue(TTCStatus::NoData)) {
        const TTCStatus fetched = repeatWhileBlocked([&] {
            return cursor->callState == TTCCallState::ExecutedMode2 ? cursor->fetchMode2(rowsAsked)
                                                                    : cursor->fetchMode1(rowsAsked);
        });
        // Only the end of data without a row says that the row is gone; a lost line or a time-out fails the fetch.
        if (failed(fetched)) {
            ignoreOutcome(statement.checkTtcResult(fetched));
            return Status::Failed;
        }
        present = cursor->rowCount != 0;
    }
    statement.rows.bufferRow = 0;
    statement.rows.rowsInBuffer = present ? 1 : 0;
    status = present ? SQL_ROW_SUCCESS : SQL_ROW_DELETED;
    return present ? statement.translateFetchedRows() : Status::Ok;
}

// The statement's hooks.

Status Or8Statement::buildKeysetQuery() {
    return keyset.buildQuery(*this);
}

Status Or8Statement::loadKeyset() {
    return keyset.load(*this);
}

Status Or8Statement::prepareKeysetRowQuery() {
    return keyset.prepareRowQuery(*this);
}

} // namespace vantorel
