#include "tds/sql/escape_translation.h"

#include "framework/diag/errors.h"
#include "framework/sqltext/escape_literals.h"
#include "framework/sqltext/messages.h"
#include "framework/sqltext/sql_string.h"
#include "support/base/bytes.h"
#include "support/base/memory.h"
#include "support/base/scope_exit.h"
#include "support/parse/scanner.h"
#include "support/text/characters.h"
#include "support/text/compare.h"
#include "tds/packet/login_obfuscation.h"
#include "tds/sql/messages.h"

#include <algorithm>
#include <array>
#include <string>

namespace vantorel {
namespace {

constexpr std::u16string_view longOpening = u"--(*";
constexpr std::u16string_view longClosing = u"*)--";

Status refuse(SqlTextMessage message) {
    return fail(Error::SyntaxOrAccessViolation, message);
}

Status refuse(SswpSqlMessage message) {
    return fail(Error::SyntaxOrAccessViolation, message);
}

bool isBlank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n' || unit == u'\f' || unit == u'\v';
}

bool isHexDigit(char16_t unit) {
    return isAsciiDigit(unit) || (unit >= u'a' && unit <= u'f') || (unit >= u'A' && unit <= u'F');
}

/// The output of these is final; that of the others is scanned again for the escapes and markers that it holds.
bool isFinal(EscapeKind kind) {
    return kind == EscapeKind::Time || kind == EscapeKind::Timestamp || kind == EscapeKind::QuotedLiteral ||
           kind == EscapeKind::FreeText;
}

/// One escape at the front of the unread text, as far as its keyword tells.
struct Clause {
    enum class Form { Translated, PassedThrough, Foreign };

    Form form = Form::Translated;
    EscapeKind kind = EscapeKind::FreeText;
    /// Where the content starts and how long it is, in the clause.
    std::size_t contentOffset = 0;
    std::size_t contentLength = 0;
    /// Through the closing marker.
    std::size_t length = 0;
};

/// Unlike the framework's check, this refuses no interval: one without a qualifier counts as YEAR TO MONTH.
EscapeKind intervalKind(std::u16string_view text) {
    return intervalKindOf(text).value_or(EscapeKind::IntervalYearToMonth);
}

/// Reads VENDOR(name),PRODUCT(name) and tells whether the clause is one of ODBC's.
Status readVendor(ZoScannerW& scanner, bool& isOdbc) {
    const auto take = [&](std::u16string_view phrase) {
        ZoTokenW token = scanner.getToken();
        return scanner.isEqualCi(token, phrase);
    };
    const auto name = [&](std::u16string_view expected, bool& matches) {
        ZoTokenW token = scanner.getToken();
        matches = strEqualCi(token, expected);
        return token.type == TokenType::Word;
    };
    bool isMicrosoft = false;
    bool isProduct = false;
    const bool wellFormed = take(u"VENDOR (") && name(u"MICROSOFT", isMicrosoft) && take(u") , PRODUCT (") &&
                            name(u"ODBC", isProduct) && take(u")");
    if (!wellFormed) {
        return refuse(SqlTextMessage::EscapeVendorMissing);
    }
    isOdbc = isMicrosoft && isProduct;
    return Status::Ok;
}

/// Reads the keyword; the scanner is left in front of the content. `known` is false for a keyword of no translation.
Status readKeyword(ZoScannerW& scanner, const SswpEscapeSettings& settings, bool& known, EscapeKind& kind) {
    struct Keyword {
        std::u16string_view word;
        EscapeKind kind;
    };
    constexpr Keyword keywords[] = {
        {u"INTERVAL", EscapeKind::IntervalYear},
        {u"ENCRYPT", EscapeKind::Encrypt},
        {u"ESCAPE", EscapeKind::LikeEscape},
        {u"CALL", EscapeKind::Call},
        {u"B", EscapeKind::QuotedLiteral},
        {u"L", EscapeKind::FreeText},
        {u"T", EscapeKind::Time},
        {u"TS", EscapeKind::Timestamp},
    };
    ZoTokenW token = scanner.getToken();
    known = true;
    if (token.type == TokenType::QuestionMark) {
        ZoTokenW next = scanner.getToken();
        if (!scanner.isEqual(next, u"=")) {
            return refuse(SqlTextMessage::InvalidEscape);
        }
        next = scanner.getToken();
        if (!scanner.isEqualCi(next, u"CALL")) {
            return refuse(SqlTextMessage::InvalidEscape);
        }
        kind = EscapeKind::CallWithReturnValue;
        return Status::Ok;
    }
    const auto* keyword = std::ranges::find_if(keywords, [&](const Keyword& candidate) {
        return token.type == TokenType::Word && strEqualCi(token, candidate.word);
    });
    known = keyword != std::end(keywords);
    if (known) {
        kind = keyword->kind;
        known = (kind != EscapeKind::Time || settings.translateTime) &&
                (kind != EscapeKind::Timestamp || settings.translateTimestamp);
    }
    return Status::Ok;
}

/// Narrows a literal's content to what stands between its quotes.
Status unquoteLiteral(std::u16string_view clauseText, Clause& clause) {
    const std::u16string_view content = clauseText.substr(clause.contentOffset, clause.contentLength);
    const bool quoted = content.size() >= 2 && content.front() == u'\'' && content.back() == u'\'';
    if (quoted) {
        ++clause.contentOffset;
        clause.contentLength -= 2;
    } else if (clause.kind != EscapeKind::QuotedLiteral) {
        return refuse(SswpSqlMessage::UnquotedTimeLiteral);
    }
    return Status::Ok;
}

/// hh:mm:ss
Status checkTimeLiteral(std::u16string_view literal) {
    constexpr std::size_t length = 8;
    bool valid = literal.size() == length;
    for (std::size_t index = 0; valid && index < literal.size(); ++index) {
        valid = index == 2 || index == 5 || isAsciiDigit(literal[index]);
    }
    return valid ? Status::Ok : refuse(SqlTextMessage::InvalidTimeLiteral);
}

/// yyyy-mm-dd hh:mm:ss, with up to nine fractional digits behind a separator.
Status checkTimestampLiteral(std::u16string_view literal) {
    constexpr std::size_t shortest = 19;
    constexpr std::size_t longest = 29;
    constexpr std::array<std::size_t, 6> separators = {4, 7, 10, 13, 16, 19};
    bool valid = literal.size() >= shortest && literal.size() != shortest + 1 && literal.size() <= longest;
    for (std::size_t index = 0; valid && index < literal.size(); ++index) {
        valid = isAsciiDigit(literal[index]) || std::ranges::find(separators, index) != separators.end();
    }
    return valid ? Status::Ok : refuse(SqlTextMessage::InvalidTimestampLiteral);
}

/// Only hexadecimal digits may follow "0x": anything else would become SQL text of its own.
Status checkBinaryLiteral(std::u16string_view literal) {
    return std::ranges::all_of(literal, isHexDigit) ? Status::Ok : refuse(SqlTextMessage::InvalidEscape);
}

/// The text of N'...', with each doubled quote standing for one. A quote that is not doubled ends the literal early,
/// so the value is malformed.
Status readEncryptValue(std::u16string_view content, std::u16string& value) {
    const bool enclosed = content.size() >= 3 && content.starts_with(u"N'") && content.back() == u'\'';
    if (!enclosed) {
        return refuse(SqlTextMessage::InvalidEscape);
    }
    const std::u16string_view body = content.substr(2, content.size() - 3);
    value.clear();
    for (std::size_t index = 0; index < body.size(); ++index) {
        if (body[index] == u'\'') {
            if (index + 1 == body.size() || body[index + 1] != u'\'') {
                return refuse(SqlTextMessage::InvalidEscape);
            }
            ++index;
        }
        value += body[index];
    }
    return Status::Ok;
}

Status checkEncryptValue(std::u16string_view content) {
    std::u16string value;
    const ScopeExit wipe([&value] { ramWipe(value.data(), value.size() * sizeof(char16_t)); });
    return readEncryptValue(content, value);
}

Status examineContent(std::u16string_view clauseText, Clause& clause) {
    const auto content = [&] { return clauseText.substr(clause.contentOffset, clause.contentLength); };
    switch (clause.kind) {
    case EscapeKind::Time:
        RETURN_IF_FAILED(unquoteLiteral(clauseText, clause));
        return checkTimeLiteral(content());
    case EscapeKind::Timestamp:
        RETURN_IF_FAILED(unquoteLiteral(clauseText, clause));
        return checkTimestampLiteral(content());
    case EscapeKind::QuotedLiteral:
        RETURN_IF_FAILED(unquoteLiteral(clauseText, clause));
        return checkBinaryLiteral(content());
    case EscapeKind::IntervalYear:
        clause.kind = intervalKind(content());
        return Status::Ok;
    case EscapeKind::Encrypt:
        return checkEncryptValue(content());
    default:
        return Status::Ok;
    }
}

/// Reads and checks the escape with which the text begins.
Status readClause(std::u16string_view text, const SswpEscapeSettings& settings, Clause& clause) {
    const bool isLong = text.starts_with(longOpening);
    const std::optional<std::size_t> closing = findEscapeEnd(text, settings.syntax);
    if (!closing) {
        return refuse(SqlTextMessage::EscapeNotClosed);
    }
    clause = {.length = *closing + (isLong ? longClosing.size() : 1)};
    const std::size_t opening = isLong ? longOpening.size() : 1;
    std::size_t end = *closing;
    while (end > opening && isBlank(text[end - 1])) {
        --end;
    }
    const std::u16string_view clauseText = text.substr(0, end);
    ZoScannerW scanner(clauseText);
    scanner.setPosition(opening);
    if (isLong) {
        bool isOdbc = true;
        RETURN_IF_FAILED(readVendor(scanner, isOdbc));
        if (!isOdbc) {
            clause.form = Clause::Form::Foreign;
            return Status::Ok;
        }
    }
    bool known = false;
    RETURN_IF_FAILED(readKeyword(scanner, settings, known, clause.kind));
    if (!known) {
        clause.form = Clause::Form::PassedThrough;
        return isLong ? refuse(SqlTextMessage::InvalidEscape) : Status::Ok;
    }
    std::size_t start = scanner.position();
    while (start < clauseText.size() && isBlank(clauseText[start])) {
        ++start;
    }
    clause.contentOffset = start;
    clause.contentLength = clauseText.size() - start;
    return examineContent(clauseText, clause);
}

class Translator {
public:
    Translator(BaseSqlStringW& text, const SswpEscapeSettings& settings, EscapeOutcome& outcome)
        : settings_(settings), outcome_(outcome), text_(text) {}

    Status run(bool& hasSeparator) {
        for (;;) {
            const EscapeSearch search = scanForEscape(text_, settings_.syntax);
            outcome_.markerCount += search.markerCount;
            hasSeparator = hasSeparator || search.hasSeparator;
            if (!search.start) {
                return Status::Ok;
            }
            text_.passThrough(*search.start);
            Clause clause;
            RETURN_IF_FAILED(readClause(text_, settings_, clause));
            switch (clause.form) {
            case Clause::Form::Foreign:
                text_.passThrough(clause.length);
                break;
            case Clause::Form::PassedThrough:
                // Escapes nested in it are still found.
                text_.passThrough(1);
                break;
            case Clause::Form::Translated:
                noteCall(clause.kind);
                RETURN_IF_FAILED(replace(clause));
                break;
            }
        }
    }

private:
    void noteCall(EscapeKind kind) {
        if (kind == EscapeKind::Call) {
            outcome_.callKind = CallEscapeKind::Call;
        } else if (kind == EscapeKind::CallWithReturnValue) {
            outcome_.callKind = CallEscapeKind::CallWithReturnValue;
        }
    }

    Status replace(const Clause& clause) {
        const std::size_t restLength = text_.size() - clause.length;
        const std::size_t mark = text_.getWritten();
        text_.skip(clause.contentOffset);
        RETURN_IF_FAILED(text_.concat(u' '));
        RETURN_IF_FAILED(writeSswpEscapeClause(text_, clause.contentLength, clause.kind));
        text_.skip(text_.size() - std::min(restLength, text_.size()));
        if (!isFinal(clause.kind) && text_.getWritten() > mark + 1) {
            text_.pushBack(mark + 1);
        }
        return Status::Ok;
    }

    const SswpEscapeSettings& settings_;
    EscapeOutcome& outcome_;
    ZoReplaceStringW text_;
};

/// The secret's UTF-16LE bytes, obfuscated as LOGIN7 does it, as a binary constant.
std::u16string encodeSecret(std::u16string_view secret) {
    constexpr std::u16string_view digits = u"0123456789ABCDEF";
    constexpr std::size_t digitsPerUnit = 2 * sizeof(char16_t);
    std::u16string encoded = u"0x";
    encoded.reserve(encoded.size() + secret.size() * digitsPerUnit + 1);
    for (const char16_t unit : secret) {
        std::byte bytes[sizeof(char16_t)];
        storeLittleEndian<std::uint16_t>(bytes, unit);
        for (const std::byte byte : bytes) {
            const auto scrambled = std::to_integer<unsigned>(obfuscateLoginByte(byte));
            encoded += digits[scrambled >> 4];
            encoded += digits[scrambled & 0x0F];
        }
    }
    encoded += u' ';
    return encoded;
}

/// A call's name, and its argument list without parentheses; an empty argument becomes DEFAULT.
Status flattenCall(std::u16string_view call, std::u16string& output) {
    constexpr std::u16string_view quotes = u"'\"`";
    const auto skipQuoted = [&](std::size_t& position) {
        const std::size_t close = call.find(call[position], position + 1);
        const std::size_t end = close == call.npos ? call.size() : close + 1;
        output.append(call.substr(position, end - position));
        position = end;
    };
    std::size_t position = 0;
    while (position < call.size() && call[position] != u'(') {
        if (quotes.find(call[position]) != quotes.npos) {
            skipQuoted(position);
        } else {
            output += call[position++];
        }
    }
    if (position == call.size()) {
        return Status::Ok;
    }
    output += u' ';
    ++position;
    int depth = 1;
    bool argumentIsEmpty = true;
    bool afterComma = false;
    while (position < call.size()) {
        const char16_t unit = call[position];
        if (quotes.find(unit) != quotes.npos) {
            skipQuoted(position);
            argumentIsEmpty = false;
            continue;
        }
        if (depth == 1 && (unit == u',' || unit == u')')) {
            if (argumentIsEmpty && (unit == u',' || afterComma)) {
                output += u"DEFAULT";
            }
            if (unit == u')') {
                return Status::Ok;
            }
            afterComma = true;
            argumentIsEmpty = true;
            output += unit;
            ++position;
            continue;
        }
        depth += (unit == u'(') - (unit == u')');
        argumentIsEmpty = argumentIsEmpty && isBlank(unit);
        output += unit;
        ++position;
    }
    return fail(Error::SyntaxOrAccessViolation);
}

std::u16string intervalLiteral(std::u16string_view content) {
    std::u16string literal = u"'INTERVAL";
    for (const char16_t unit : content) {
        literal += unit;
        if (unit == u'\'') {
            literal += unit;
        }
    }
    literal += u'\'';
    return literal;
}

} // namespace

Status translateSswpEscapes(BaseSqlStringW& text, const SswpEscapeSettings& settings, EscapeOutcome& outcome) {
    outcome = {};
    bool hasSeparator = false;
    RETURN_IF_FAILED(Translator(text, settings, outcome).run(hasSeparator));
    if (hasSeparator) {
        text.noteStatementSeparator();
    }
    return Status::Ok;
}

Status writeSswpEscapeClause(ZoReplaceStringW& text, std::size_t contentLength, EscapeKind kind) {
    // Writing may move the unread text, so the content is copied first.
    std::u16string content(text.substr(0, contentLength).view());
    const ScopeExit wipe([&content] { ramWipe(content.data(), content.size() * sizeof(char16_t)); });
    text.skip(contentLength);
    std::u16string output;
    switch (kind) {
    case EscapeKind::Time:
    case EscapeKind::Timestamp:
        output = u'\'' + content + u'\'';
        break;
    case EscapeKind::LikeEscape:
        output = u"ESCAPE" + content;
        break;
    case EscapeKind::Call:
    case EscapeKind::CallWithReturnValue:
        output = kind == EscapeKind::Call ? u"EXEC " : u"EXEC ?=";
        RETURN_IF_FAILED(flattenCall(content, output));
        break;
    case EscapeKind::QuotedLiteral:
        output = u"0x" + content;
        break;
    case EscapeKind::Encrypt: {
        std::u16string secret;
        const ScopeExit wipeSecret([&secret] { ramWipe(secret.data(), secret.size() * sizeof(char16_t)); });
        RETURN_IF_FAILED(readEncryptValue(content, secret));
        output = encodeSecret(secret);
        break;
    }
    default:
        if (kind >= EscapeKind::IntervalYear && kind <= EscapeKind::IntervalMinuteToSecond) {
            output = intervalLiteral(content);
        }
        break;
    }
    return text.concat(output);
}

} // namespace vantorel
