/*
 * Copies single arguments of a function escape from the unread to the written part of a replace
 * string, with the punctuation the caller asks for. `moveArgument` locates the argument through
 * `findArgument` and by default takes it out of the list. The calls for one escape share
 * `remaining`, which shrinks with the list, so each must get the same variable. The last call sets
 * `finish`, or what is left of the list stays in the unread text.
 */
#include "framework/sqltext/escape_arguments.h"

#include "framework/diag/errors.h"
#include "framework/sqltext/messages.h"
#include "framework/sqltext/sql_analysis.h"
#include "support/parse/scanner.h"

#include <optional>

namespace vantorel {
namespace {

template <typename Char>
std::optional<TextSpan> findArgument(BasicSubString<Char> list, std::size_t number) {
    BasicScanner<Char> scanner(list);
    scanner.skipComments = true;
    // The opening parenthesis is read before grouping is switched on; otherwise the whole list
    // would come as one token.
    std::size_t start = scanner.getToken().endPosition();
    scanner.parenGroups = true;
    scanner.braceGroups = true;
    // In "(a, f(b,c))" argument 2 is the span {3, 7}: the comma at 2 moves the start to 3, the
    // inner list passes as one group, and the parenthesis at 10 ends it. Even "()" has an argument
    // 1, which is empty.
    for (auto token = scanner.getToken(); token.type != TokenType::End; token = scanner.getToken()) {
        if (token.type != TokenType::Comma && token.type != TokenType::RightParen) {
            continue;
        }
        if (--number == 0) {
            return TextSpan{start, token.position - start};
        }
        start = token.endPosition();
    }
    return std::nullopt;
}

template <typename Char>
Status moveArgument(BasicReplaceString<Char>& text, std::size_t& remaining, std::size_t number, bool keepInInput) {
    const std::optional<TextSpan> argument = findArgument(text.substr(0, remaining), number);
    if (!argument) {
        return fail(Error::SyntaxOrAccessViolation, SqlTextMessage::TooFewFunctionArguments);
    }
    RETURN_IF_FAILED(text.concat(text.substr(argument->offset, argument->length)));
    if (!keepInInput) {
        // What precedes the argument is written and then pushed back, which closes the gap. The
        // commas stay, so "(a,b)" becomes "(,b)" and `b` is still argument 2.
        const std::size_t mark = text.getWritten();
        text.passThrough(argument->offset);
        text.skip(argument->length);
        text.pushBack(mark);
        remaining -= argument->length;
    }
    return Status::Ok;
}

template <typename Char>
Status consumeList(BasicReplaceString<Char>& text, std::size_t& remaining) {
    BasicScanner<Char> scanner(text.substr(0, remaining));
    scanner.parenGroups = true;
    // Two tokens are read here: the list as one group, then the end that must follow it.
    if (scanner.getToken().type == TokenType::End || scanner.getToken().type != TokenType::End) {
        return fail(Error::SyntaxOrAccessViolation, SqlTextMessage::TextAfterFunctionArguments);
    }
    text.skip(remaining);
    remaining = 0;
    return Status::Ok;
}

} // namespace

template <typename Char>
Status copyEscapeArgument(BasicReplaceString<Char>& text, std::size_t& remaining, std::size_t number,
                          ArgumentCopy how) {
    const auto writeIf = [&](bool wanted, Char element) { return wanted ? text.concat(element) : Status::Ok; };
    RETURN_IF_FAILED(writeIf(how.openList, '('));
    RETURN_IF_FAILED(writeIf(how.comma, ','));
    RETURN_IF_FAILED(writeIf(how.parenthesise, '('));
    if (!how.omitArgument) {
        RETURN_IF_FAILED(moveArgument(text, remaining, number, how.keepInInput));
    }
    RETURN_IF_FAILED(writeIf(how.parenthesise, ')'));
    RETURN_IF_FAILED(writeIf(how.closeList, ')'));
    return how.finish ? consumeList(text, remaining) : Status::Ok;
}

template Status copyEscapeArgument(ZoReplaceString&, std::size_t&, std::size_t, ArgumentCopy);
template Status copyEscapeArgument(ZoReplaceStringW&, std::size_t&, std::size_t, ArgumentCopy);

} // namespace vantorel
