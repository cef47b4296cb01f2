// Keyset cursors through ROWIDs: the query's ROWIDs are fetched into a list at the execute, and each row that the
// application positions on is read again, with its current values, by a query of the select list by ROWID.

#include "oracle/statement/keyset.h"

#include "framework/diag/errors.h"
#include "oracle/statement/lob_stream.h"
#include "oracle/statement/messages.h"
#include "oracle/statement/statement.h"

#include "support/text/characters.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace vantorel {
namespace {

/// One token of a statement's text: a word, a quoted literal or identifier, or a single other character. Blanks and
/// comments separate tokens.
struct SqlToken {
    std::size_t start = 0;
    std::u16string_view text;
    bool isWord = false;
};

bool isWordCharacter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' ||
           c == u'#' || c > 0x7F;
}

class SqlTokens {
public:
    explicit SqlTokens(std::u16string_view text) : text_(text) {}

    /// False at the end of the text.
    bool next(SqlToken& token) {
        skipBlanksAndComments();
        if (at_ >= text_.size()) {
            return false;
        }
        const std::size_t start = at_;
        const char16_t c = text_[at_];
        if (isWordCharacter(c)) {
            while (at_ < text_.size() && isWordCharacter(text_[at_])) {
                ++at_;
            }
            token = {start, text_.substr(start, at_ - start), true};
            return true;
        }
        if (c == u'\'' || c == u'"') {
            skipQuoted(c);
        } else {
            ++at_;
        }
        token = {start, text_.substr(start, at_ - start), false};
        return true;
    }

private:
    void skipBlanksAndComments() {
        while (at_ < text_.size()) {
            const char16_t c = text_[at_];
            if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f') {
                ++at_;
            } else if (c == u'-' && at_ + 1 < text_.size() && text_[at_ + 1] == u'-') {
                const std::size_t end = text_.find(u'\n', at_);
                at_ = end == std::u16string_view::npos ? text_.size() : end + 1;
            } else if (c == u'/' && at_ + 1 < text_.size() && text_[at_ + 1] == u'*') {
                const std::size_t end = text_.find(u"*/", at_ + 2);
                at_ = end == std::u16string_view::npos ? text_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    /// A doubled quote stays inside.
    void skipQuoted(char16_t quote) {
        ++at_;
        while (at_ < text_.size()) {
            if (text_[at_] == quote) {
                if (at_ + 1 < text_.size() && text_[at_ + 1] == quote) {
                    at_ += 2;
                    continue;
                }
                ++at_;
                return;
            }
            ++at_;
        }
    }

    std::u16string_view text_;
    std::size_t at_ = 0;
};

bool equalsWord(const SqlToken& token, std::u16string_view word) {
    if (!token.isWord || token.text.size() != word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        char16_t c = token.text[i];
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
        if (c != word[i]) {
            return false;
        }
    }
    return true;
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

bool isAggregateFunction(const SqlToken& token) {
    if (!token.isWord) {
        return false;
    }
    const std::u16string upper = upperCase(token.text);
    return std::binary_search(std::begin(aggregateFunctions), std::end(aggregateFunctions), std::u16string_view(upper));
}

/// A marker of the driver's own text (":V1") or of the application's ("?").
bool isMarker(const SqlToken& token) {
    return token.text == u"?" || token.text == u":";
}

bool startsWithDigit(const SqlToken& token) {
    return !token.text.empty() && token.text[0] >= u'0' && token.text[0] <= u'9';
}

} // namespace

std::optional<std::u16string> keysetRowIdQuery(std::u16string_view select) {
    SqlTokens tokens(select);
    SqlToken token;
    if (!tokens.next(token) || !equalsWord(token, u"SELECT")) {
        return std::nullopt;
    }
    int depth = 0;
    std::optional<std::size_t> from;
    bool whereSeen = false;
    // Positional ORDER BY: ORDER, BY, then a number.
    int orderBy = 0;
    SqlToken previous = token;
    bool havePrevious = false;
    while (tokens.next(token)) {
        if (havePrevious && isAggregateFunction(previous) && token.text == u"(") {
            return std::nullopt;
        }
        previous = token;
        havePrevious = true;
        if (token.text == u"(") {
            ++depth;
            continue;
        }
        if (token.text == u")") {
            if (depth == 0) {
                return std::nullopt;
            }
            --depth;
            continue;
        }
        if (isMarker(token) && !whereSeen) {
            return std::nullopt;
        }
        if (!from && (equalsWord(token, u"OVER") || equalsWord(token, u"ROWNUM"))) {
            return std::nullopt;
        }
        if (depth != 0) {
            continue;
        }
        if (!from) {
            if (equalsWord(token, u"DISTINCT") || equalsWord(token, u"UNIQUE")) {
                return std::nullopt;
            }
            if (equalsWord(token, u"FROM")) {
                from = token.start;
            }
            continue;
        }
        if (equalsWord(token, u"WHERE")) {
            whereSeen = true;
        }
        if (orderBy == 2 && startsWithDigit(token)) {
            return std::nullopt;
        }
        orderBy = equalsWord(token, u"ORDER") ? 1 : orderBy == 1 && equalsWord(token, u"BY") ? 2 : 0;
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
    SqlTokens tokens(select);
    SqlToken token;
    std::optional<std::size_t> first;
    bool forUpdate = false;
    int depth = 0;
    bool stopped = false;
    std::optional<std::size_t> pendingAt;
    std::size_t pendingHeadEnd = 0;
    std::u16string_view pending;
    // The select list ends with the last token before the stop, so that no comment in front of it swallows the
    // condition that follows.
    std::size_t headEnd = 0;
    std::size_t lastEnd = 0;
    while (tokens.next(token)) {
        if (!first) {
            first = token.start;
        }
        const std::size_t previousEnd = lastEnd;
        lastEnd = token.start + token.text.size();
        if (token.text == u"(") {
            ++depth;
        } else if (token.text == u")") {
            if (depth == 0) {
                return std::nullopt;
            }
            --depth;
        }
        if (depth != 0 || stopped) {
            pendingAt.reset();
            continue;
        }
        if (pendingAt) {
            const bool pair =
                (pending == u"ORDER" || pending == u"GROUP") ? equalsWord(token, u"BY") : equalsWord(token, u"UPDATE");
            if (pair) {
                headEnd = pendingHeadEnd;
                stopped = true;
                forUpdate = pending == u"FOR";
                continue;
            }
            pendingAt.reset();
        }
        if (equalsWord(token, u"WHERE") || equalsWord(token, u"HAVING")) {
            headEnd = previousEnd;
            stopped = true;
        } else if (equalsWord(token, u"ORDER") || equalsWord(token, u"GROUP") || equalsWord(token, u"FOR")) {
            pendingAt = token.start;
            pendingHeadEnd = previousEnd;
            pending = equalsWord(token, u"ORDER") ? u"ORDER" : equalsWord(token, u"GROUP") ? u"GROUP" : u"FOR";
        }
    }
    if (!stopped) {
        headEnd = lastEnd;
    }
    if (depth != 0 || !first) {
        return std::nullopt;
    }
    // FOR UPDATE may follow the clause that stopped the select list.
    if (!forUpdate) {
        SqlTokens rest(select);
        SqlToken a;
        SqlToken b;
        bool haveA = false;
        int level = 0;
        while (rest.next(b)) {
            if (b.text == u"(") {
                ++level;
            } else if (b.text == u")") {
                --level;
            } else if (level == 0 && haveA && equalsWord(a, u"FOR") && equalsWord(b, u"UPDATE")) {
                forUpdate = true;
            }
            a = b;
            haveA = true;
        }
    }
    const std::u16string_view head = select.substr(*first, headEnd - *first);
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
