/*
 * Turns the arguments of a procedure call into a list of markers and literals, and later sends
 * that list in order. Binding splits the call's text at its commas, stores each literal as a typed
 * UTF-16 record and notes each marker's number. Sending walks the list once per parameter set: a
 * literal comes from its record, a marker from the application's binding, and both end in
 * `sendArgument`. Binding has to succeed first, because sending relies on the list and the records
 * it leaves in `added`.
 */
#include "framework/execute/call_literals.h"

#include "framework/convert/code_units.h"
#include "framework/execute/parameter_sender.h"
#include "framework/execute/token_list.h"
#include "framework/params/bound_value.h"
#include "framework/params/messages.h"
#include "support/text/quoting.h"

#include <algorithm>

namespace vantorel {
namespace {

struct CallText {
    /// Those in front of the word CALL, which stand for the return value.
    std::size_t leadingMarkers = 0;
    std::vector<TokenRun> arguments;
};

bool isMarkerToken(const ZoTokenW& token) {
    return token.type == TokenType::QuestionMark;
}

// Splits at the word CALL and then at the first parenthesis after it. `? = CALL p(?, 5)` gives one
// leading marker and two arguments. Without CALL both parts stay empty, and without a parenthesis
// only the arguments do.
CallText parseCall(TokenRun tokens) {
    const std::size_t callWord = findOutsideParentheses(tokens, u"CALL");
    if (callWord == tokens.size()) {
        return {};
    }
    const TokenRun front = tokens.first(callWord);
    const TokenRun call = tokens.subspan(callWord);
    const std::size_t list = findOutsideParentheses(call, TokenType::LeftParen);
    return {static_cast<std::size_t>(std::count_if(front.begin(), front.end(), isMarkerToken)),
            list < call.size() ? splitAtCommas(insideParentheses(call.subspan(list))) : std::vector<TokenRun>()};
}

// Joins the tokens of the argument without separators, so that a sign and its number become one
// text, and copies type and size from the described parameter.
void setLiteral(BaseCofCRecord& record, TokenRun argument, const BaseIPDRecord& described) {
    std::u16string text;
    for (const ZoTokenW& token : argument) {
        text += token.view();
    }
    if (text.starts_with(u'\'')) {
        text.resize(strRemoveQuotes(std::span(text), u'\''));
    }
    const bool isNull = argument.size() == 1 && isKeyword(argument.front(), u"NULL");
    // The stored bytes include the terminator, but the length does not: 'ab' is kept as 6 bytes
    // with a length of 4.
    const ByteView terminated = bytesOf(text.c_str(), (text.size() + 1) * sizeof(char16_t));
    record.value.assign(terminated.begin(), terminated.end());
    record.valueLength = isNull ? SQL_NULL_DATA : static_cast<SQLLEN>(text.size() * sizeof(char16_t));
    record.cType = SQL_C_WCHAR;
    record.codePage = codePageUtf16Le;
    record.setType(described.type);
    record.length = described.length;
    record.setPrecision(described.precision);
    record.setScale(described.scale);
    record.bufferLength = described.columnSize() + 1;
}

/// Leaves of a binary literal such as X'0A1B' the digits.
template <typename Unit>
void trimToHexDigits(ParameterValue& value) {
    const auto* const text = static_cast<const std::byte*>(value.data);
    const auto unitAt = [text](std::size_t index) { return loadUnaligned<Unit>(text + index * sizeof(Unit)); };
    constexpr std::u16string_view hexDigits = u"0123456789ABCDEFabcdef";
    std::size_t start = 0;
    std::size_t end = static_cast<std::size_t>(value.length) / sizeof(Unit);
    // X'0A1B' has 7 units. The start moves to 2 and the closing quote is cut off, which leaves 4
    // digits. Text without any hex digit is passed on unchanged.
    while (start < end && hexDigits.find(unitAt(start)) == std::u16string_view::npos) {
        ++start;
    }
    if (start < end) {
        end -= unitAt(end - 1) == u'\'' ? 1 : 0;
        value.data = text + start * sizeof(Unit);
        value.length = static_cast<SQLLEN>((end - start) * sizeof(Unit));
    }
}

Status sendArgument(BaseStatement& statement, SQLUSMALLINT number, ParameterValue value) {
    const BaseIPDRecord& parameter = statement.getParamRecord(number);
    const bool isBinary = parameter.type == SQL_BINARY || parameter.type == SQL_VARBINARY;
    // The length test also keeps out the negative indicators such as SQL_NULL_DATA, which are no
    // byte counts. Only the local copy of the value is trimmed, not the application's buffer.
    if (isBinary && value.length > 0 && parameter.effectiveParameterType != SQL_PARAM_OUTPUT) {
        const SQLSMALLINT cType = parameter.getBoundCType();
        if (cType == SQL_C_CHAR) {
            trimToHexDigits<std::uint8_t>(value);
        } else if (cType == SQL_C_WCHAR && statement.conversionSettings().wideCodePage == codePageUtf16Le) {
            trimToHexDigits<char16_t>(value);
        }
    }
    const ErrorMark mark;
    const Status status = statement.sendParameters(number, value.data, value.length, SendMode::WholeValue);
    statement.tagParameterErrors(mark, number);
    return status;
}

/// A literal is UTF-16 whatever the application's wide encoding is.
Status sendLiteral(BaseStatement& statement, SQLUSMALLINT number, const BaseCofCRecord& literal) {
    const BaseStatement::Utf16Scope utf16(statement);
    return sendArgument(statement, number, {literal.value.data(), literal.valueLength});
}

Status sendMarker(BaseStatement& statement, SQLUSMALLINT number, SQLUSMALLINT marker) {
    ParameterValue value;
    RETURN_IF_FAILED(readParameter(statement, marker, value));
    // Such a value has no data yet, and this path sends whole values only.
    if (value.comesAtExecution) {
        return fail(Error::InvalidStringLength, ParamsMessage::InvalidLength, number);
    }
    return sendArgument(statement, number, value);
}

} // namespace

Status bindCallLiterals(BaseStatement& statement) {
    const PreparedText& prepared = statement.prepared;
    std::unique_ptr<BaseCofC> literals = statement.createCofC();
    if (!literals || failed(statement.describeProcedureParam(1, nullptr))) {
        return Status::Failed;
    }
    const std::u16string text = prepared.analysed ? prepared.analysed->str() : prepared.saved.value_or(u"");
    ZoScannerW scanner(text);
    const std::vector<ZoTokenW> tokens = readTokens(scanner);
    const CallText call = parseCall(tokens);

    // A return marker that the translation has dropped has a number and a place in the description, but is not sent.
    const std::size_t dropped = prepared.hasReturnValue ? 1 : 0;
    // `marker` counts the application's markers, while `place` counts positions in the
    // description. With a dropped return marker, `CALL p(?, 5)` gives the argument marker number 2
    // and the literal place 1 + 1 + 1 = 3.
    auto marker = static_cast<SQLUSMALLINT>(dropped);
    std::vector<AddedParameters::CallArgument> arguments;
    while (marker < call.leadingMarkers) {
        arguments.push_back({.marker = ++marker});
    }
    for (const TokenRun argument : call.arguments) {
        if (argument.size() == 1 && isMarkerToken(argument.front())) {
            arguments.push_back({.marker = ++marker});
            continue;
        }
        const std::size_t place = dropped + arguments.size() + 1;
        if (place > statement.describedParameters().count()) {
            return fail(Error::SyntaxOrAccessViolation);
        }
        literals->setRecordTotal(literals->recordTotal() + 1);
        BaseCofCRecord& literal = literals->record(literals->count());
        setLiteral(literal, argument, statement.describedParameters().record(place));
        arguments.push_back({.literal = &literal});
    }
    // A marker inside an expression would shift the values of all that follow it.
    if (marker != prepared.markerCount) {
        // In `CALL p(? + 1, ?)` the first argument counts as a literal, so only one of two markers
        // is found and the call is refused.
        return fail(Error::SyntaxOrAccessViolation);
    }
    // The arguments point into the records, so the two must be replaced together. Moving the
    // owning pointer leaves the records at their addresses.
    statement.added.callLiterals = std::move(literals);
    statement.added.callArguments = std::move(arguments);
    return Status::Ok;
}

Status sendCallLiterals(BaseStatement& statement) {
    SQLUSMALLINT number = 0;
    for (const auto& [marker, literal] : statement.added.callArguments) {
        // The number sent is the position in the list, which differs from the marker's number as
        // soon as a literal precedes it.
        ++number;
        RETURN_IF_FAILED(literal != nullptr ? sendLiteral(statement, number, *literal)
                                            : sendMarker(statement, number, marker));
    }
    return Status::Ok;
}

} // namespace vantorel
