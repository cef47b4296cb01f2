/*
 * Takes the text of a procedure call apart into the parts of the name and the marker number of
 * each argument. The text is split into tokens once, and a run over them then shrinks from the
 * front. What stands before CALL shows whether there is a return marker, then the dotted name is
 * taken off, and only after that can the argument list be recognized by its parenthesis.
 */
#include "framework/catalog/procedure_call.h"

#include "framework/catalog/messages.h"
#include "framework/diag/errors.h"
#include "framework/execute/token_list.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr std::size_t partsWithSchema = 2;
constexpr std::size_t partsWithCatalog = 3;

std::size_t countMarkers(TokenRun tokens) {
    return static_cast<std::size_t>(std::count_if(
        tokens.begin(), tokens.end(), [](const ZoTokenW& token) { return token.type == TokenType::QuestionMark; }));
}

bool isIdentifier(const ZoTokenW& token) {
    return token.type == TokenType::Name || token.type == TokenType::Word || token.type == TokenType::Quoted;
}

/// Takes the dotted name off the front of the tokens. A part that is left out is empty.
std::vector<std::u16string> takeNameParts(TokenRun& tokens) {
    // Each period opens a new part: a..b gives a, an empty part and b. A second identifier without
    // a period between ends the name.
    std::vector<std::u16string> parts(1);
    for (; !tokens.empty(); tokens = tokens.subspan(1)) {
        if (tokens.front().type == TokenType::Period) {
            parts.emplace_back();
        } else if (isIdentifier(tokens.front()) && parts.back().empty()) {
            parts.back() = tokens.front().view();
        } else {
            break;
        }
    }
    return parts;
}

void numberArguments(TokenRun list, ProcedureCallText& call) {
    // Every marker is counted, but only one that stands alone is recorded. For {? = call p(?,
    // f(?), 7, ?)} the result is 2, 0, 0, 4.
    std::size_t markers = call.hasReturnMarker ? 1 : 0;
    for (const TokenRun argument : splitAtCommas(list)) {
        const std::size_t inArgument = countMarkers(argument);
        markers += inArgument;
        call.argumentMarkers.push_back(argument.size() == 1 && inArgument == 1 ? markers : 0);
    }
}

} // namespace

Status parseProcedureCall(std::u16string_view text, ProcedureCallText& call) {
    ZoScannerW scanner(text);
    scanner.decimalNumbers = false;
    RETURN_IF_FAILED(scanner.setValidFirstChars(u"#_"));
    RETURN_IF_FAILED(scanner.setValidMiddleChars(u"$#_0123456789"));
    const std::vector<ZoTokenW> tokens = readTokens(scanner);

    const std::size_t callWord = findOutsideParentheses(tokens, u"CALL");
    call.hasReturnMarker = countMarkers(TokenRun(tokens).first(callWord)) != 0;
    // The limit keeps the start within the tokens when nothing follows CALL. The empty run then
    // gives an empty name, which fails below.
    TokenRun rest = TokenRun(tokens).subspan(std::min(callWord + 1, tokens.size()));

    const std::vector<std::u16string> parts = takeNameParts(rest);
    if (parts.back().empty() || parts.size() > partsWithCatalog) {
        return fail(Error::General, CatalogMessage::ProcedureNotFound);
    }
    call.procedure = parts.back();
    // Parts are counted from the end, so a single part is the procedure. An empty schema, as in
    // a..b, stays absent for the caller to supply.
    if (parts.size() >= partsWithSchema && !parts[parts.size() - partsWithSchema].empty()) {
        call.schema = parts[parts.size() - partsWithSchema];
    }
    if (parts.size() == partsWithCatalog) {
        call.catalog = parts.front();
    }
    if (!rest.empty() && rest.front().type == TokenType::LeftParen) {
        numberArguments(insideParentheses(rest), call);
    }
    return Status::Ok;
}

} // namespace vantorel
