/*
 * Rewrites SQL text and reads facts out of it, partly with direct character loops and partly by
 * pulling tokens from a scanner until its End token. The functions share no state; each starts
 * from the text it is given. Two orders matter to callers. LIMIT is matched in capitals, so a
 * lower-case query has to be upper-cased before rewriteLimitClause sees it. extractProcedureName
 * drops five units without looking at them, so isCallStatementText should have accepted the text
 * first.
 */
#include "drda/sql/statement_text.h"

#include "drda/types/type_tables.h"
#include "framework/catalog/messages.h"
#include "framework/diag/errors.h"
#include "support/parse/scanner.h"
#include "support/text/characters.h"
#include "support/text/compare.h"
#include "support/text/decimal.h"
#include "support/text/string.h"

#include <algorithm>

namespace vantorel {
namespace {

/// A scanner that reads SQL as the framework's marker scan does: three quote characters, comments passed over.
ZoScannerW statementScanner(std::u16string_view text) {
    ZoScannerW scanner{ZoSubStringW(text)};
    // A ';' or '?' inside a comment must neither split a batch nor shift the marker numbers.
    scanner.skipComments = true;
    return scanner;
}

std::u16string_view trimEnd(std::u16string_view text) {
    while (!text.empty() && zoIsWhiteSpace(text, text.size() - 1)) {
        text.remove_suffix(1);
    }
    return text;
}

bool isBlankOnly(std::u16string_view text) {
    return zoSkipBlanks(text).empty();
}

bool startsWithCi(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && strEqualCi(text.substr(0, prefix.size()), prefix);
}

// An empty text is no number, and a sign, point or exponent fails too, so 1.5 is not taken as a
// LIMIT count.
bool isDigits(std::u16string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char16_t unit) { return isAsciiDigit(unit); });
}

/// The word as ASCII, or empty when it holds anything else.
std::string asciiWord(std::u16string_view word) {
    std::string ascii;
    for (const char16_t unit : word) {
        // One unit outside ASCII rejects the whole word; dropping just that unit could turn it
        // into a known type name.
        if (unit >= 0x80) {
            return {};
        }
        ascii.push_back(static_cast<char>(unit));
    }
    return ascii;
}

/// Replaces each "--" comment outside quotes and block comments, with the line end that closes it, by one blank.
std::u16string withoutLineComments(std::u16string_view text) {
    std::u16string result;
    result.reserve(text.size());
    char16_t quote = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index];
        if (quote == 0 && text.substr(index, 2) == u"/*") {
            // For an unclosed comment the end is the text's length: substr clamps the count, the
            // rest is copied, and the index lands past the end, which stops the loop.
            const std::size_t end = std::min(text.find(u"*/", index + 2), text.size());
            result.append(text.substr(index, end + 2 - index));
            index = end + 1;
            continue;
        }
        if (quote == 0 && text.substr(index, 2) == u"--") {
            // The index rests on the line feed, which the loop's increment then skips. The blank
            // keeps the words on both sides apart.
            index = std::min(text.find(u'\n', index), text.size());
            result.push_back(u' ');
            continue;
        }
        if (unit == u'\'' || unit == u'"') {
            // Remembers which character opened the quote, so the other kind inside it is plain
            // text. A doubled quote closes and reopens, which leaves the state as it was.
            quote = quote == 0 ? unit : (quote == unit ? 0 : quote);
        }
        result.push_back(unit);
    }
    return result;
}

} // namespace

// With apostrophes, it's becomes 'it''s', and an empty text becomes the two quotes alone.
std::u16string nrqQuotedText(std::u16string_view text, char16_t quote) {
    std::u16string result(1, quote);
    for (const char16_t unit : text) {
        result += unit;
        if (unit == quote) {
            result += quote;
        }
    }
    result += quote;
    return result;
}

void nrqUpperCaseOutsideQuotes(std::u16string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further quote this is the text's length, so the rest is upper-cased and the
        // loop ends. From an unclosed quote onwards the text keeps its case.
        const std::size_t quote = std::min(text.find(u'"', start), text.size());
        strUpper(std::span<char16_t>(text.data() + start, quote - start));
        // A doubled quote inside a delimited name closes and opens it again, which keeps it inside.
        const std::size_t closing = quote < text.size() ? text.find(u'"', quote + 1) : std::u16string::npos;
        start = closing == std::u16string::npos ? text.size() : closing + 1;
    }
}

bool rewriteLimitClause(std::u16string& text) {
    constexpr std::size_t shortestRewritten = 23;
    // A cheap way out before the scan: a text whose last unit is no digit cannot end in a LIMIT
    // count.
    if (text.size() < shortestRewritten || !isAsciiDigit(text.back())) {
        return false;
    }
    ZoScannerW scanner{ZoSubStringW(text)};
    scanner.commentTokens = true;
    ZoTokenW previous;
    ZoTokenW last;
    // After the loop these hold the last two tokens, the only ones that the decision needs.
    for (ZoTokenW token = scanner.getToken(); token.type != TokenType::End; token = scanner.getToken()) {
        previous = last;
        last = token;
    }
    // The count has to reach the very end of the text, because ROWS ONLY is appended there and
    // must follow it directly.
    const bool isLimit = previous.type == TokenType::Word && previous.position > 0 && previous.view() == u"LIMIT" &&
                         last.type == TokenType::Number && isDigits(last.view()) && last.endPosition() == text.size();
    if (!isLimit) {
        return false;
    }
    const std::size_t position = previous.position;
    // Skipping 5 units drops the word LIMIT but keeps the blank and count after it. In SELECT *
    // FROM T LIMIT 10 the position is 16, and the result is SELECT * FROM T FETCH FIRST 10 ROWS
    // ONLY.
    text = text.substr(0, position) + u"FETCH FIRST" + text.substr(position + 5) + u" ROWS ONLY";
    return true;
}

Status stripControlCharacters(std::u16string& text) {
    ZoStringW stripped;
    // Line comments have to go before the line feeds do: with its line end gone, a comment would
    // swallow the rest of the statement.
    RETURN_IF_FAILED(stripped.initialize(ZoSubStringW(withoutLineComments(text))));
    constexpr std::u16string_view quotes = u"'\"";
    stripped.removeLineFeeds(quotes);
    stripped.removeTabs(quotes);
    text = stripped.view();
    return Status::Ok;
}

std::u16string_view trimStatementEnd(std::u16string_view text) {
    // Takes both kinds in any mix, so "A ; ;" is cut back to "A".
    while (!text.empty() && (text.back() == u';' || zoIsWhiteSpace(text, text.size() - 1))) {
        text.remove_suffix(1);
    }
    return text;
}

bool hasStatementSeparator(std::u16string_view text) {
    ZoScannerW scanner = statementScanner(trimStatementEnd(text));
    for (ZoTokenW token = scanner.getToken(); token.type != TokenType::End; token = scanner.getToken()) {
        if (token.type == TokenType::Semicolon) {
            return true;
        }
        // A procedure body may hold ';' of its own, so from here on the text counts as one
        // statement. A ';' met earlier has already answered true.
        if (token.type == TokenType::Word && scanner.isEqualCi(token, u"CREATE PROCEDURE")) {
            return false;
        }
    }
    return false;
}

std::vector<NrqBatchStatement> splitBatch(std::u16string_view text) {
    // The last entry is the statement still being read: markers are noted in it before its text is
    // known, and endStatement fills it and opens the next. "X ?;; Y ?,?" gives "X ?" with markers
    // 1 to 1 and " Y ?,?" with markers 2 to 3.
    std::vector<NrqBatchStatement> statements(1);
    std::uint16_t markers = 0;
    std::size_t start = 0;
    const auto endStatement = [&](std::size_t end) {
        const std::u16string_view statement = text.substr(start, end - start);
        if (isBlankOnly(statement)) {
            // Clears the open entry for reuse instead of adding one, which is how empty statements
            // disappear.
            statements.back() = {};
            return;
        }
        statements.back().text = trimEnd(statement);
        statements.emplace_back();
    };
    ZoScannerW scanner = statementScanner(text);
    for (ZoTokenW token = scanner.getToken(); token.type != TokenType::End; token = scanner.getToken()) {
        if (token.type == TokenType::QuestionMark) {
            ++markers;
            NrqBatchStatement& statement = statements.back();
            // Zero means that no marker was seen yet, which works because numbering starts at 1.
            statement.firstMarker = statement.firstMarker != 0 ? statement.firstMarker : markers;
            statement.lastMarker = markers;
        } else if (token.type == TokenType::Semicolon) {
            endStatement(token.position);
            start = token.endPosition();
        }
    }
    // The end of the text closes the last statement as a ';' would. That leaves one unused open
    // entry, which is then removed, so a text of only blanks and ';' gives an empty vector.
    endStatement(text.size());
    statements.pop_back();
    return statements;
}

bool isCallStatementText(std::u16string_view text) {
    // The blank is part of the match, so a tab or line end straight after CALL does not count.
    return startsWithCi(zoSkipBlanks(text), u"CALL ");
}

bool hasLiteralCallArguments(std::u16string_view text, bool specialValues) {
    static constexpr std::u16string_view specialWords[] = {
        u"INF",  u"+INF",  u"-INF",  u"NAN",      u"+NAN",      u"-NAN",
        u"SNAN", u"+SNAN", u"-SNAN", u"INFINITY", u"+INFINITY", u"-INFINITY",
    };
    ZoScannerW scanner{ZoSubStringW(text)};
    ignoreOutcome(scanner.setValidFirstChars(ZoSubStringW(u"#_")));
    // Digits are allowed inside a word so that an argument name such as A1 is not cut into a word
    // and a number literal.
    ignoreOutcome(scanner.setValidMiddleChars(ZoSubStringW(u"$#_0123456789")));
    ZoTokenW token = scanner.getToken();
    while (token.type != TokenType::End && !(token.type == TokenType::Word && strEqualCi(token.view(), u"CALL"))) {
        token = scanner.getToken();
    }
    while (token.type != TokenType::End && token.type != TokenType::LeftParen) {
        token = scanner.getToken();
    }
    // A CALL without an argument list, or a text without CALL, has no literals.
    if (token.type == TokenType::End) {
        return false;
    }
    for (token = scanner.getToken(); token.type != TokenType::End && token.type != TokenType::RightParen;
         token = scanner.getToken()) {
        if (token.type == TokenType::Number || token.type == TokenType::Quoted) {
            return true;
        }
        if (specialValues && std::ranges::any_of(specialWords, [&](std::u16string_view word) {
                return strEqualCi(token.view(), word);
            })) {
            return true;
        }
    }
    return false;
}

Status extractProcedureName(std::u16string_view text, const ProcedureNaming& naming, std::u16string& name) {
    constexpr std::size_t callLength = std::u16string_view(u"CALL ").size();
    std::u16string_view rest = zoSkipBlanks(text);
    // Drops the five units of "CALL " unchecked; the minimum keeps a shorter text from being
    // overrun.
    rest.remove_prefix(std::min(callLength, rest.size()));
    if (!rest.empty() && rest.front() == u'.') {
        rest.remove_prefix(1);
    }
    rest = zoSkipBlanks(rest);
    rest = rest.substr(0, rest.find(u'('));
    // Looked up before the prefix is added, since the prefix brings a period of its own.
    const bool qualified = rest.find(u'.') != std::u16string_view::npos;

    std::u16string result;
    bool quoted = false;
    for (const char16_t unit : rest) {
        const bool isQuote = unit == u'"' || unit == u'\'';
        quoted = quoted || isQuote;
        if (!isQuote) {
            result.push_back(unit);
        }
    }
    // The alternate id wins over the collection; when both are empty, the name stays unqualified.
    const std::u16string& prefix = naming.alternateId.empty() ? naming.collection : naming.alternateId;
    if (naming.midra && !qualified && !prefix.empty()) {
        result = prefix + u"." + result;
    }
    result.resize(trimEnd(result).size());
    // Runs after prefixing, so the prefix is upper-cased along with an unquoted name and keeps its
    // case before a quoted one. On Midra with collection coll, "CALL proc (?)" gives COLL.PROC.
    if (!quoted) {
        strUpper(result);
    }
    // Measures the finished name, prefix included: 127 units pass and 128 fail, with the caller's
    // name left untouched.
    if (result.size() > maxProcedureNameLength) {
        return fail(Error::InvalidStringLength, CatalogMessage::ProcedureNameTooLong, result,
                    static_cast<std::int32_t>(maxProcedureNameLength));
    }
    name = std::move(result);
    return Status::Ok;
}

bool hasCastParameterMarker(std::u16string_view text) {
    constexpr std::size_t castLength = 4;
    for (std::size_t index = 0; index + castLength <= text.size(); ++index) {
        if (!strEqualCi(text.substr(index, castLength), u"CAST")) {
            continue;
        }
        const std::size_t remaining = text.size() - index;
        // The shortest match, CAST(?, takes 6 units, and later positions have even fewer left, so
        // the search can end.
        if (remaining < 6) {
            return false;
        }
        std::size_t open = index + castLength;
        // With the blank, the shortest match is CAST (?, which takes 7 units.
        if (text[open] == u' ' && remaining >= 7) {
            ++open;
        }
        if (text[open] != u'(') {
            continue;
        }
        const std::u16string_view argument = text.substr(open + 1);
        if (argument.starts_with(u'?') || argument.starts_with(u" ?")) {
            return true;
        }
    }
    return false;
}

Status describeCastParameters(std::u16string_view text, std::span<const std::size_t> markerPositions,
                              std::vector<std::optional<CastParameterType>>& types) {
    constexpr std::uint16_t varcharType = 448;
    constexpr std::uint16_t integerType = 496;
    // Filled apart from the caller's vector, so a failed length conversion leaves that one
    // unchanged.
    std::vector<std::optional<CastParameterType>> found(markerPositions.size());
    for (std::size_t marker = 0; marker < markerPositions.size(); ++marker) {
        // Starts just behind the marker. For CAST(? AS VARCHAR(20)) the tokens read are AS,
        // VARCHAR, the parenthesis and 20, which gives type 448 with length 20.
        ZoScannerW scanner = statementScanner(text.substr(std::min(markerPositions[marker] + 1, text.size())));
        ZoTokenW token = scanner.getToken();
        if (token.type != TokenType::Word || !strEqualCi(token.view(), u"AS")) {
            continue;
        }
        token = scanner.getToken();
        const std::string typeName = token.type == TokenType::Word ? asciiWord(token.view()) : std::string();
        if (typeName.empty()) {
            continue;
        }
        const std::uint16_t type = drdaSqlTypeForTypeName(typeName);
        if (type == integerType) {
            // INTEGER takes no length from the text, so it is recorded as 0.
            found[marker] = CastParameterType{integerType, 0};
            continue;
        }
        // The type is tested first, so the next token is read only for VARCHAR. A VARCHAR without
        // a length in parentheses stays without an entry.
        if (type != varcharType || scanner.getToken().type != TokenType::LeftParen) {
            continue;
        }
        token = scanner.getToken();
        if (token.type != TokenType::Number) {
            continue;
        }
        std::uint16_t length = 0;
        RETURN_IF_FAILED(convert(token.view(), &length));
        found[marker] = CastParameterType{varcharType, length};
    }
    types = std::move(found);
    return Status::Ok;
}

FromClauseNames fromClauseNames(std::u16string_view text, char16_t identifierQuote) {
    ZoScannerW scanner{ZoSubStringW(text)};
    scanner.parenGroups = true;
    scanner.quoteChars = {identifierQuote, 0, 0};
    const auto unquoted = [&](const ZoTokenW& name) {
        std::u16string_view view = name.view();
        // Removes one unit at each end. The size check keeps a lone quote character from making
        // the length wrap around.
        if (view.size() >= 2 && view.front() == identifierQuote) {
            view = view.substr(1, view.size() - 2);
        }
        return std::u16string(view);
    };
    ZoTokenW token = scanner.getToken();
    while (token.type != TokenType::End && !(token.type == TokenType::Word && strEqualCi(token.view(), u"FROM"))) {
        token = scanner.getToken();
    }
    if (token.type == TokenType::End) {
        return {};
    }
    const ZoTokenW first = scanner.getToken();
    if (first.type == TokenType::End) {
        return {};
    }
    // Only a period right after the first name makes that name the schema; otherwise it is the
    // table, and the schema stays empty.
    if (scanner.getToken().type != TokenType::Period) {
        return {{}, unquoted(first)};
    }
    return {unquoted(first), unquoted(scanner.getToken())};
}

Status appendCreateTableString(std::u16string& text, std::u16string_view suffix) {
    ZoScannerW scanner{ZoSubStringW(text)};
    ZoTokenW token = scanner.getToken();
    while (token.type != TokenType::End && token.type != TokenType::LeftParen) {
        token = scanner.getToken();
    }
    // Without a parenthesis the depth starts at 0 and the loop is skipped. For T (A CHAR(5)) it
    // runs 1, 2, 1, 0, so the inner pair does not end the group.
    int depth = token.type == TokenType::LeftParen ? 1 : 0;
    while (depth > 0) {
        token = scanner.getToken();
        // The group is not closed; the text stays as it is and the call still succeeds.
        if (token.type == TokenType::End) {
            return Status::Ok;
        }
        depth += token.type == TokenType::LeftParen ? 1 : (token.type == TokenType::RightParen ? -1 : 0);
    }
    // Anything after the group, such as a clause that the statement already carries, keeps the
    // suffix from being added.
    if (scanner.getToken().type == TokenType::End) {
        text = text + u" " + std::u16string(suffix);
    }
    return Status::Ok;
}

} // namespace vantorel
