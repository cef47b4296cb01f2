// What the words of a statement's text tell the execution: whether SET ROWCOUNT may limit it, whether it may have
// more results than one, whether it calls a procedure, and whether its INSERT can become a bulk load.

#include "support/parse/scanner.h"
#include "support/text/compare.h"
#include "tds/params/prepare.h"

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

using namespace std::string_view_literals;

/// Sorted as `strCompareCi` orders them.
constexpr std::array<std::u16string_view, 30> statementKeywords = {
    u"ADD"sv,     u"BACKUP"sv, u"BEGIN"sv,   u"BULK"sv,      u"CHECKPOINT"sv, u"CLOSE"sv,   u"COMMIT"sv, u"DBCC"sv,
    u"DECLARE"sv, u"DENY"sv,   u"DISABLE"sv, u"ENABLE"sv,    u"END"sv,        u"GET"sv,     u"GO"sv,     u"KILL"sv,
    u"MOVE"sv,    u"OPEN"sv,   u"PRINT"sv,   u"RAISERROR"sv, u"RECEIVE"sv,    u"RESTORE"sv, u"REVERT"sv, u"ROLLBACK"sv,
    u"SAVE"sv,    u"SEND"sv,   u"SET"sv,     u"SHUTDOWN"sv,  u"TRUNCATE"sv,   u"USE"sv,
};

/// Words that make a query more than one plain SELECT, which SET ROWCOUNT would limit as well.
constexpr std::array<std::u16string_view, 12> rowCountBreakers = {
    u"INSERT"sv, u"UPDATE"sv, u"DELETE"sv, u"INTO"sv, u"CREATE"sv, u"ALTER"sv,
    u"DROP"sv,   u"GRANT"sv,  u"REVOKE"sv, u"WITH"sv, u"XQUERY"sv, u"BROWSE"sv,
};

constexpr std::array<std::u16string_view, 3> setOperators = {u"UNION"sv, u"INTERSECT"sv, u"EXCEPT"sv};

/// Table hints, behind which a WITH keeps a query eligible for SET ROWCOUNT.
constexpr std::array<std::u16string_view, 18> tableHints = {
    u"FORCESCAN"sv,      u"FORCESEEK"sv,
    u"HOLDLOCK"sv,       u"NOLOCK"sv,
    u"NOWAIT"sv,         u"PAGLOCK"sv,
    u"READCOMMITTED"sv,  u"READCOMMITTEDLOCK"sv,
    u"READPAST"sv,       u"READUNCOMMITTED"sv,
    u"REPEATABLEREAD"sv, u"ROWLOCK"sv,
    u"SERIALIZABLE"sv,   u"SPATIAL_WINDOW_MAX_CELLS"sv,
    u"TABLOCK"sv,        u"TABLOCKX"sv,
    u"UPDLOCK"sv,        u"XLOCK"sv,
};

/// Words behind the first one of a DML statement that may bring a further result.
constexpr std::array<std::u16string_view, 12> resultWords = {
    u"SELECT"sv, u"INSERT"sv, u"UPDATE"sv, u"DELETE"sv, u"CREATE"sv, u"ALTER"sv,
    u"DROP"sv,   u"GRANT"sv,  u"REVOKE"sv, u"WITH"sv,   u"XQUERY"sv, u"BROWSE"sv,
};

bool isWord(const ZoTokenW& token, std::u16string_view word) {
    return token.type == TokenType::Word && strEqualCi(token.view(), word);
}

template <std::size_t count>
bool isOneOf(const ZoTokenW& token, const std::array<std::u16string_view, count>& words) {
    return token.type == TokenType::Word &&
           std::ranges::any_of(words, [&](std::u16string_view word) { return strEqualCi(token.view(), word); });
}

/// Groups in parentheses and braces, quoted texts and bracketed names each come as one token.
ZoScannerW groupScanner(std::u16string_view text) {
    ZoScannerW scanner{ZoSubStringW(text)};
    scanner.parenGroups = true;
    scanner.braceGroups = true;
    scanner.bracketNames = true;
    scanner.skipComments = true;
    return scanner;
}

bool isGroup(const ZoTokenW& token) {
    return token.type == TokenType::Quoted && !token.view().empty() &&
           (token.view().front() == u'(' || token.view().front() == u'{');
}

bool followsTableHint(std::u16string_view rest) {
    ZoScannerW scanner{ZoSubStringW(rest)};
    scanner.bracketNames = true;
    scanner.skipComments = true;
    for (ZoTokenW token = scanner.getToken(); token.type != TokenType::End; token = scanner.getToken()) {
        if (isOneOf(token, tableHints)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isStatementKeyword(std::u16string_view word) {
    return std::ranges::binary_search(statementKeywords, word, [](std::u16string_view left, std::u16string_view right) {
        return strCompareCi(left, right) < 0;
    });
}

bool isRowCountEligible(std::u16string_view text) {
    ZoScannerW scanner = groupScanner(text);
    const ZoTokenW first = scanner.getToken();
    if (isGroup(first)) {
        return scanner.getToken().type == TokenType::End;
    }
    if (!isWord(first, u"SELECT") && !isWord(first, u"WITH")) {
        return false;
    }
    ZoTokenW ending = first;
    if (!isWord(first, u"WITH")) {
        bool afterSetOperator = false;
        for (ZoTokenW token = scanner.getToken();; token = scanner.getToken()) {
            if (token.type == TokenType::End) {
                return true;
            }
            if (isOneOf(token, setOperators)) {
                afterSetOperator = true;
            } else if (isWord(token, u"SELECT")) {
                if (!afterSetOperator) {
                    return false;
                }
                afterSetOperator = false;
            } else if (!afterSetOperator && isOneOf(token, rowCountBreakers)) {
                ending = token;
                break;
            }
        }
    }
    return isWord(ending, u"WITH") && followsTableHint(text.substr(ending.endPosition()));
}

bool hasFurtherResults(std::u16string_view text) {
    ZoScannerW scanner = groupScanner(text);
    ignoreOutcome(scanner.getToken());
    for (ZoTokenW token = scanner.getToken(); token.type != TokenType::End; token = scanner.getToken()) {
        if (isOneOf(token, resultWords)) {
            return true;
        }
    }
    return false;
}

bool analyseBulkInsert(std::u16string_view text, std::u16string& table, std::u16string& columns) {
    ZoScannerW scanner = groupScanner(text);
    if (!isWord(scanner.getToken(), u"INSERT") || !isWord(scanner.getToken(), u"INTO")) {
        return false;
    }
    const ZoTokenW tableStart = scanner.getToken();
    ZoTokenW token = tableStart;
    while (token.type != TokenType::End && !isGroup(token) && !isWord(token, u"VALUES")) {
        token = scanner.getToken();
    }
    if (token.position == tableStart.position || token.type == TokenType::End) {
        return false;
    }
    table.assign(text.substr(tableStart.position, token.position - tableStart.position));
    columns.clear();
    if (isGroup(token)) {
        const std::u16string_view group = token.view();
        columns.assign(group.substr(1, group.size() - 2));
        token = scanner.getToken();
    }
    if (!isWord(token, u"VALUES")) {
        return false;
    }
    const ZoTokenW values = scanner.getToken();
    if (!isGroup(values) || values.view().front() != u'(' || scanner.getToken().type != TokenType::End) {
        return false;
    }
    ZoScannerW inside{ZoSubStringW(values.view().substr(1, values.view().size() - 2))};
    for (ZoTokenW item = inside.getToken(); item.type != TokenType::End; item = inside.getToken()) {
        if (item.type != TokenType::QuestionMark && item.type != TokenType::Comma) {
            return false;
        }
    }
    return true;
}

} // namespace vantorel
