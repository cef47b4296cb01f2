/*
 * Replaces the ODBC escape clauses of a statement with the driver's own syntax. The translator
 * passes plain text through, has the connection translate the clause it meets, and puts a result
 * that may hold further escapes back to be read again, which is how nested escapes are reached. On
 * the way it counts markers and notes procedure calls for the caller. rewriteOuterJoinEscape
 * applies the same scheme to the argument of a join clause, one join per round.
 */
#include "framework/connection/escape_translation.h"

#include "framework/sqltext/escape_scanner.h"
#include "framework/sqltext/messages.h"
#include "framework/sqltext/sql_string.h"

#include <utility>

namespace vantorel {
namespace {

/// The translation of these is final. That of the others may hold further escapes and markers.
bool isLiteral(EscapeKind kind) {
    return kind == EscapeKind::Time || kind == EscapeKind::Date || kind == EscapeKind::Timestamp ||
           kind == EscapeKind::QuotedLiteral || kind == EscapeKind::FreeText;
}

/// Replaces the escapes of one text, from the front and from the outside in.
class EscapeTranslator {
public:
    EscapeTranslator(BaseConnection& connection, BaseSqlStringW& text, EscapePurpose purpose, EscapeOutcome& outcome)
        : connection_(connection), purpose_(purpose),
          outcome_(outcome), syntax_{connection.driver.quoteChars, connection.driver.bracketNames,
                                     connection.driver.alternativeQuotes, connection.driver.allowsTimeLiteralFraction,
                                     connection.driver.longestTimestampLiteral},
          text_(text) {}

    Status run(bool& hasSeparator) {
        for (;;) {
            const EscapeSearch search = scanForEscape(text_, syntax_);
            outcome_.markerCount += search.markerCount;
            hasSeparator = hasSeparator || search.hasSeparator;
            if (!search.start) {
                return Status::Ok;
            }
            text_.passThrough(*search.start);
            EscapeClause clause;
            RETURN_IF_FAILED(readEscapeClause(text_, syntax_, clause));
            if (clause.form == EscapeClause::Form::Odbc) {
                noteCall(clause.kind);
                RETURN_IF_FAILED(translate(clause));
            } else {
                // A foreign clause is passed over whole. In the remaining case one character is
                // enough to get off this opening, so the next search does not find it again but
                // still sees what lies behind it.
                text_.passThrough(clause.form == EscapeClause::Form::Foreign ? clause.length : 1);
            }
        }
    }

private:
    void noteCall(EscapeKind& kind) {
        if (kind == EscapeKind::Call) {
            outcome_.callKind = CallEscapeKind::Call;
        } else if (kind == EscapeKind::CallWithReturnValue) {
            outcome_.callKind = CallEscapeKind::CallWithReturnValue;
            // The caller still learns from callKind that a return value was asked for, while the
            // translation is given the plain kind; returnMarkerDropped records the difference.
            if (!connection_.driver.keepsReturnMarker && purpose_ == EscapePurpose::Prepare) {
                kind = EscapeKind::Call;
                outcome_.returnMarkerDropped = true;
            }
        }
    }

    Status translate(const EscapeClause& clause) {
        const std::u16string original = text_.substr(0, clause.length).str();
        // The text behind the clause is the fixed point, since the hook may consume any part of
        // the argument. With 30 characters unread and a clause of 20, the rest is 10; if the hook
        // leaves 17 unread, the skip below drops 7. The minimum there keeps the unsigned
        // difference from wrapping when fewer than 10 are left.
        const std::size_t restLength = text_.size() - clause.length;
        const std::size_t mark = text_.getWritten();
        text_.skip(clause.argument.offset);
        if (!connection_.driver.writesNoBlankBeforeEscape) {
            RETURN_IF_FAILED(text_.concat(u' '));
        }
        RETURN_IF_FAILED(
            connection_.driver.worksInUtf16
                ? connection_.translateEscapeClauseW(text_, clause.argument.length, clause.kind, clause.function)
                : translateNarrow(clause));
        text_.skip(text_.size() - std::min(restLength, text_.size()));

        // A hook sets the flag to have its clause left as it was. It is cleared at once so that it
        // does not carry over to the next clause.
        const bool isKept = std::exchange(connection_.session.keepEscapeClause, false);
        if (isKept) {
            text_.dropWritten(mark);
            RETURN_IF_FAILED(text_.concat(original));
        }
        // With 10 characters written before the clause, a kept one that opens with a brace is read
        // again from 11, and one with the four-character opening from 14. A translated literal
        // stays written, and an empty translation leaves nothing to put back.
        if ((isKept || !isLiteral(clause.kind)) && text_.getWritten() > mark) {
            // The opening of a clause that stays must not be taken for an escape or a comment again.
            text_.pushBack(mark + (isKept && original[0] != u'{' ? std::u16string_view(u"--(*").size() : 1));
        }
        return Status::Ok;
    }

    Status translateNarrow(const EscapeClause& clause) {
        std::string converted;
        RETURN_IF_FAILED(connection_.newSqlTextFromUtf16(text_.substr(0, clause.argument.length), converted));
        ZoString argument;
        RETURN_IF_FAILED(argument.initialize(ZoSubString(converted, sqlTextClassOf(connection_))));
        {
            ZoReplaceString output(argument);
            RETURN_IF_FAILED(connection_.translateEscapeClause(output, converted.size(), clause.kind, clause.function));
            // Drops what the hook left unread, so that it does not end up in the translation.
            output.skip(output.size());
        }
        std::u16string translation;
        RETURN_IF_FAILED(connection_.newUtf16FromSqlText(argument, translation));
        return text_.concat(translation);
    }

    BaseConnection& connection_;
    EscapePurpose purpose_;
    EscapeOutcome& outcome_;
    EscapeSyntax syntax_;
    ZoReplaceStringW text_;
};

// Stops at the first join, because the caller needs the position of its keywords and a scanner
// that stands right there.
std::optional<OuterJoinKind> findOuterJoin(ZoScannerW& scanner, ZoTokenW& token) {
    for (token = scanner.getToken(); token.type != TokenType::End; token = scanner.getToken()) {
        if (scanner.isEqualCi(token, u"LEFT OUTER JOIN")) {
            return OuterJoinKind::Left;
        }
        if (scanner.isEqualCi(token, u"RIGHT OUTER JOIN")) {
            return OuterJoinKind::Right;
        }
        if (scanner.isEqualCi(token, u"FULL OUTER JOIN")) {
            return OuterJoinKind::Full;
        }
    }
    return std::nullopt;
}

} // namespace

zoCPType sqlTextClassOf(const BaseConnection& connection) {
    switch (connection.encodings.sqlText) {
    case ApiTextEncoding::Utf16:
        return zoCPType::Utf16;
    case ApiTextEncoding::Utf8:
        return zoCPType::Utf8;
    default:
        return zoCPType::Locale;
    }
}

Status BaseConnection::translateEscapes(BaseSqlStringW& text, EscapePurpose purpose, EscapeOutcome& outcome) {
    outcome = {};
    bool hasSeparator = false;
    RETURN_IF_FAILED(EscapeTranslator(*this, text, purpose, outcome).run(hasSeparator));
    if (hasSeparator) {
        text.noteStatementSeparator();
    }
    return Status::Ok;
}

Status rewriteOuterJoinEscape(BaseConnection& connection, ZoReplaceStringW& text, std::size_t argumentLength,
                              OuterJoinMode mode) {
    const std::size_t restLength = text.size() - argumentLength;
    const std::size_t mark = text.getWritten();
    for (std::size_t rewritten = 0;; ++rewritten) {
        // Measured from the end, because earlier rounds may have changed the argument's length:
        // with 10 characters behind it, 56 unread ones leave 46.
        const std::size_t remaining = text.size() - restLength;
        ZoScannerW scanner(text.substr(0, remaining));
        ZoTokenW keywords;
        const std::optional<OuterJoinKind> kind = findOuterJoin(scanner, keywords);
        if (!kind) {
            text.passThrough(remaining);
            // Finding no join is an error only in the first round; later it is the regular end of
            // the loop.
            return rewritten != 0 ? Status::Ok : fail(Error::SyntaxOrAccessViolation, SqlTextMessage::OuterJoinMissing);
        }
        if (kind == OuterJoinKind::Full && !connection.driver.allowsFullOuterJoin) {
            return fail(Error::SyntaxOrAccessViolation, SqlTextMessage::UnsupportedEscape);
        }
        OuterJoinStep step{scanner, keywords, text, remaining, mode, *kind};
        if (mode == OuterJoinMode::Swapped) {
            step.remaining -= std::min(rewritten, remaining);
            step.leftText = kind == OuterJoinKind::Right ? text.substr(0, keywords.position).str() : u"";
        }
        RETURN_IF_FAILED(connection.translateOuterJoinEscape(step));
        if (connection.has(Workaround::RewriteOneOuterJoin)) {
            text.passThrough(text.size() - restLength);
            return Status::Ok;
        }
        // The next round reads the argument from its start, including what was just written. The
        // hook must therefore not leave the join's keywords in its output, or the loop would find
        // them again and not end.
        text.pushBack(mark);
    }
}

} // namespace vantorel
