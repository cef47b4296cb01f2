// Prepare: the text rewritten for the server, its kind, the cursor model, and the text set on the cursor.

#include "oracle/statement/messages.h"
#include "oracle/statement/statement.h"

#include <array>

namespace vantorel {
namespace {

// Unlike std::isspace, this depends on no locale and takes any char16_t. A no-break space, for
// instance, is no blank here and ends the skipping in nextWord.
bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

bool isWordCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

/// The words of the text from `position`, in upper case, past blanks, comments and opening parentheses.
std::u16string nextWord(std::u16string_view text, std::size_t& position) {
    for (;;) {
        while (position < text.size() && (isBlank(text[position]) || text[position] == u'(')) {
            ++position;
        }
        if (text.substr(position, 2) == u"--") {
            const std::size_t end = text.find(u'\n', position);
            // An unclosed comment runs to the end of the text, so the word comes back empty and
            // position stays within the text, as substr needs.
            position = end == std::u16string_view::npos ? text.size() : end + 1;
            continue;
        }
        if (text.substr(position, 2) == u"/*") {
            const std::size_t end = text.find(u"*/", position + 2);
            position = end == std::u16string_view::npos ? text.size() : end + 2;
            continue;
        }
        break;
    }
    // position is left just behind the word, so a second call reads the word after it. A character
    // that is neither skipped nor part of a word gives an empty string and does not move position.
    std::u16string word;
    while (position < text.size() && isWordCharacter(text[position])) {
        word.push_back(upper(text[position++]));
    }
    return word;
}

bool isDataStatement(StatementType type) {
    return type == StatementType::Delete || type == StatementType::Insert || type == StatementType::Select ||
           type == StatementType::Update;
}

// The answer becomes the cursor's isPlsql flag, which openRefCursorResult reads before it delivers
// output values, and it also keeps the last ";" of these kinds in the text.
bool runsAsBlock(OracleStatementKind kind) {
    return kind == OracleStatementKind::Block || kind == OracleStatementKind::ProcedureCall ||
           kind == OracleStatementKind::ExecuteImmediate;
}

/// Whether the server would refuse the text's last ";": every statement but a block and a definition, whose body
/// may end with one.
bool dropsTrailingSemicolon(OracleStatementKind kind) {
    return !runsAsBlock(kind) && kind != OracleStatementKind::Create && kind != OracleStatementKind::Other;
}

// Removes one semicolon together with the blanks behind it: "COMMIT ; " becomes "COMMIT ". A text
// without a final semicolon keeps its trailing blanks, and an empty one passes through unchanged.
void stripTrailingSemicolon(std::u16string& text) {
    std::size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1])) {
        --end;
    }
    if (end > 0 && text[end - 1] == u';') {
        text.resize(end - 1);
    }
}

} // namespace

// Only the leading words decide. A first word that the table does not know gives Other, and so
// does a text without any word.
OracleStatementKind classifyOracleStatement(std::u16string_view text, bool fromCallEscape) {
    std::size_t position = 0;
    const std::u16string first = nextWord(text, position);
    if (first != u"BEGIN") {
        return oracleKindOfFirstWord(first).value_or(OracleStatementKind::Other);
    }
    // This test comes before the look at the following words, so a block that stems from a call
    // escape is a ProcedureCall whatever stands behind its BEGIN.
    if (fromCallEscape) {
        return OracleStatementKind::ProcedureCall;
    }
    std::size_t next = position;
    // Both calls advance the same position, and the second runs only if the first word matched.
    // "BEGIN EXECUTE IMMEDIATE" matches, while "BEGIN EXECUTE_JOB" stays a Block because the
    // underscore belongs to the word.
    if (nextWord(text, next) == u"EXECUTE" && nextWord(text, next) == u"IMMEDIATE") {
        return OracleStatementKind::ExecuteImmediate;
    }
    return OracleStatementKind::Block;
}

Status Or8Statement::applyRewrites(BaseSqlStringW& text, std::u16string& working) {
    SqlRewriteSettings settings;
    settings.nameMarkers = getParamCount() > 0 || prepared.markerCount > 0;
    settings.scanLiterals = ora().parseSql;
    settings.treatEmptyAsNull = ora().treatEmptyAsNull;
    settings.keepWhiteSpace = ora().keepWhiteSpace;
    // The type comes from the framework's analysis of the application's text, since the Oracle
    // kind is only worked out later, from the rewritten text.
    settings.dataStatement = isDataStatement(text.getStatementType());
    if (settings.nameMarkers && runState.retryWithoutReturnValue) {
        // The call failed because the procedure returns nothing: it goes again without the return value.
        runState.retryWithoutReturnValue = false;
        settings.dropReturnMarker = true;
    }
    SqlRewrite rewrite;
    RETURN_IF_FAILED(rewriteSqlForOracle(text.view(), settings, rewrite));
    if (rewrite.returnMarkerDropped) {
        prepared.hasReturnValue = true;
    }
    // Markers for application parameters and for literals taken out of the text share one
    // numbering from 1. With the markers parameter, literal, parameter, the binder gets positions
    // 1 and 3, and the literal is bound at 2.
    std::vector<std::uint32_t> positions;
    for (std::size_t position = 0; position < rewrite.markers.size(); ++position) {
        if (rewrite.markers[position].kind == MarkerSource::Kind::Parameter) {
            positions.push_back(static_cast<std::uint32_t>(position + 1));
        }
    }
    binder.setBindPositions(std::move(positions));
    RETURN_IF_FAILED(makeDeferredLobParams(rewrite));
    working = std::move(rewrite.text);
    return Status::Ok;
}

// Copies the literals into entries that the statement owns, because the rewrite result lives only
// until applyRewrites returns. The list is emptied first, so a new prepare leaves no literal of
// the previous text behind.
Status Or8Statement::makeDeferredLobParams(const SqlRewrite& rewrite) {
    deferredLobParams.clear();
    for (std::size_t position = 0; position < rewrite.markers.size(); ++position) {
        const MarkerSource& marker = rewrite.markers[position];
        if (marker.kind != MarkerSource::Kind::Literal) {
            continue;
        }
        const LongLiteral& literal = rewrite.literals[marker.index];
        DeferredLobParam& entry = deferredLobParams.emplace_back();
        // Each literal is bound at its own place among the text's markers.
        entry.paramNumber = static_cast<std::uint16_t>(position + 1);
        entry.oracleType = literal.binary ? OracleType::Blob : OracleType::Clob;
        if (literal.binary) {
            entry.value = literal.bytes;
        } else {
            const auto* bytes = reinterpret_cast<const std::byte*>(literal.text.data());
            // Text goes in as the raw bytes of its UTF-16 units in host order, so a literal of 5
            // units takes 10 bytes.
            entry.value.assign(bytes, bytes + literal.text.size() * sizeof(char16_t));
        }
    }
    return Status::Ok;
}

Status Or8Statement::prepareStatement(BaseSqlStringW& text) {
    // Only the query branch below selects another model, so the one chosen for an earlier text has
    // to be undone here.
    cursorModel = OracleCursorModel::ForwardOnly;
    runState.executedWithoutResult = false;
    savedSql.reset();
    savedSqlState = SavedTextRestore::None;

    std::u16string working;
    RETURN_IF_FAILED(applyRewrites(text, working));
    if (!ttcCursor) {
        RETURN_IF_FAILED(newTtcCursor(ttcCursor));
    }
    runState.executedOnce = false;
    // Classification reads the rewritten text, in which a call escape already shows as a block;
    // the callKind test tells it from a block that the application wrote itself.
    kind = classifyOracleStatement(working, prepared.callKind != CallEscapeKind::None);
    runState.newlyPrepared = true;

    bool resultExpected = false;
    switch (kind) {
    case OracleStatementKind::Select:
    case OracleStatementKind::With:
        resultColumnCount.reset();
        if (options.cursorType == SQL_CURSOR_KEYSET_DRIVEN) {
            keyset.clearRows();
            cursorModel = OracleCursorModel::Keyset;
        } else if (options.cursorType == SQL_CURSOR_STATIC) {
            cursorModel = OracleCursorModel::Static;
        }
        resultExpected = true;
        break;
    case OracleStatementKind::ProcedureCall:
        // Without a description of the procedure its REF CURSORs are unknown, so it has no result.
        resultExpected = call.hasRefCursors();
        break;
    default:
        break;
    }
    ttcCursor->isPlsql = runsAsBlock(kind);
    runState.retryInsert = false;
    if (dropsTrailingSemicolon(kind)) {
        stripTrailingSemicolon(working);
    }
    // Every query goes through the parser, which finds the lock clause itself; a text that it cannot read fails only
    // where the framework's scan saw a clause.
    if (prepared.hasForUpdate || kind == OracleStatementKind::Select || kind == OracleStatementKind::With) {
        // Has to run before the text moves into serverSqlText, because it edits working in place
        // and both the parser and the cursor take their text from serverSqlText.
        RETURN_IF_FAILED(adjustForUpdateClause(working, prepared.hasForUpdate));
    }
    serverSqlText = std::move(working);
    // For a procedure call this may replace both serverSqlText and resultExpected, as REF CURSOR
    // arguments are added, so the text goes to the cursor only afterwards.
    RETURN_IF_FAILED(loadParser(text.getStatementType(), resultExpected));
    if (ora().describeAtPrepare && kind == OracleStatementKind::Select) {
        RETURN_IF_FAILED(describeAtPrepare());
    }
    RETURN_IF_FAILED(setServerText(resultExpected));
    return matchDirectPathInsert();
}

Status Or8Statement::adjustForUpdateClause(std::u16string& text, bool clauseKnown) {
    std::int32_t timeout = ora().lockTimeout;
    // A positive lock timeout is passed on only to servers from V9; for an older one, 30 becomes
    // -1. Zero and negative values stay as they are.
    if (timeout > 0 && oracle_->connData.serverVersion < static_cast<std::int32_t>(OracleVersion::V9)) {
        timeout = -1;
    }
    // A query that commits as it runs would lose its locks at once: the clause goes.
    const bool dropClause = oracle_->queryExecuteOption() != 0;
    const ErrorMark mark;
    // A parser of its own leaves the statement's parser member untouched; loadParser fills that
    // one later from the adjusted text.
    Or8Parser lockClause;
    if (failed(lockClause.initialise(text, StatementType::Select)) ||
        failed(lockClause.adjustForUpdateClause(dropClause, timeout))) {
        // Clears the parser's errors first, so a tolerated failure leaves no diagnostics and a
        // reported one shows only the general message.
        mark.removeSince();
        // A query in which nothing showed a clause goes as it is.
        return clauseKnown ? fail(Error::General, OracleStatementMessage::TextNotUnderstood) : Status::Ok;
    }
    text.assign(lockClause.text());
    return Status::Ok;
}

// savedSql must hold a text, as it is dereferenced unchecked. Without a cursor only the parser and
// serverSqlText go back to it.
Status Or8Statement::restoreSavedText() {
    const std::u16string text = std::move(*savedSql);
    savedSql.reset();
    savedSqlState = SavedTextRestore::None;
    parser.reset();
    if (failed(parser.initialise(text, StatementType::Other))) {
        return fail(Error::General, OracleStatementMessage::TextNotUnderstood);
    }
    serverSqlText = parser.text();
    return ttcCursor ? setServerTextOnCursor() : Status::Ok;
}

// Sends whatever serverSqlText holds at that moment, so callers assign it first. WouldBlock
// repeats the same call; the binder's entries are dropped only after success, and later executions
// must bind again.
Status Or8Statement::setServerTextOnCursor() {
    for (;;) {
        const std::int32_t status = checkTtcResult(ttcCursor->setSqlText(serverSqlText, false));
        if (status == statusValue(TTCStatus::WouldBlock)) {
            continue;
        }
        if (status != 0) {
            return Status::Failed;
        }
        // The new text has dropped the cursor's binds.
        binder.forgetEntries();
        return Status::Ok;
    }
}

// The description uses up the cursor: it is freed and replaced by a new one without a text, which
// is why prepareStatement still calls setServerText afterwards.
Status Or8Statement::describeAtPrepare() {
    RETURN_IF_FAILED(setServerTextOnCursor());
    RETURN_IF_FAILED(describeResultSet());
    RETURN_IF_FAILED(freeTtcCursor(ttcCursor));
    return newTtcCursor(ttcCursor);
}

Status Or8Statement::setServerText(bool resultExpected) {
    RETURN_IF_FAILED(setServerTextOnCursor());
    describeState.placeholderBinds = false;
    result.expected = resultExpected;
    // A statement without a result counts as described with zero columns. With a result expected,
    // the column fields are left alone here.
    if (!resultExpected) {
        result.columnCount = 0;
        resultColumnCount = 0;
        result.described = true;
        rows.rowsPerFetch = 1;
    }
    return Status::Ok;
}

Status Or8Statement::buildPositionedSql(BaseStatement& cursorOwner, BaseSqlStringW& text) {
    // The framework finds the named cursor among this connection's statements, which are all Oracle statements.
    const auto& target = static_cast<const Or8Statement&>(cursorOwner);
    RowId rowId{};
    // The row id serves only as a test that the target has a keyset row to stand on. The text gets
    // a named bind, not the value.
    if (!target.currentRowId(rowId)) {
        return BaseStatement::buildPositionedSql(cursorOwner, text);
    }
    const SqlAnalysis& analysis = text.analysis;
    if (analysis.currentOfPos == 0) {
        return BaseStatement::buildPositionedSql(cursorOwner, text);
    }
    RETURN_IF_FAILED(text.replacePart({analysis.currentOfPos, analysis.currentOfLength}, u" ROWID = :COFC1"));
    // The weak reference does not keep the other statement alive, so whoever uses it has to expect
    // that it is gone.
    currentOfTarget = cursorOwner.weakReference();
    currentOfName = cursorOwner.cursorName;
    added.emulatesPositioned = false;
    return Status::Ok;
}

bool Or8Statement::currentRowId(RowId& rowId) const {
    if (cursorModel != OracleCursorModel::Keyset) {
        return false;
    }
    const SQLLEN row = cursor.currentRow();
    // Rows count from 1: row 3 reads rowIds[2]. The test for less than 1 comes first, since a
    // negative row would turn into a huge unsigned number in the cast. On false, rowId is left
    // unwritten.
    if (row < 1 || static_cast<std::size_t>(row) > keyset.rowIds.size()) {
        return false;
    }
    rowId = keyset.rowIds[static_cast<std::size_t>(row) - 1];
    return true;
}

} // namespace vantorel
