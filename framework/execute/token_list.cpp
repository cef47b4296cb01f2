/*
 * Breaks SQL text into a flat list of tokens and finds structure in it by counting parentheses.
 * The searches and the splitting rest on findAtTopLevel and give positions or spans into the
 * caller's list, so that list must outlive the spans.
 */
#include "framework/execute/token_list.h"

#include "framework/sqltext/clause_scanner.h"
#include "support/text/compare.h"

namespace vantorel {
namespace {

template <typename Test>
std::size_t findAtTopLevel(TokenRun tokens, Test isWanted) {
    std::size_t depth = 0;
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        const ZoTokenW& token = tokens[index];
        // Tested before the depth changes, so a parenthesis at depth 0 can itself be found;
        // insideParentheses finds the partner this way.
        if (depth == 0 && isWanted(token)) {
            return index;
        }
        if (token.type == TokenType::LeftParen) {
            ++depth;
        } else if (token.type == TokenType::RightParen && depth > 0) {
            --depth;
        }
    }
    return tokens.size();
}

} // namespace

std::vector<ZoTokenW> readTokens(ZoScannerW& scanner) {
    std::vector<ZoTokenW> tokens;
    for (ZoTokenW token = nextSqlToken(scanner); token.type != TokenType::End; token = nextSqlToken(scanner)) {
        tokens.push_back(token);
    }
    return tokens;
}

bool isKeyword(const ZoTokenW& token, std::u16string_view word) {
    return strEqualCi(token.view(), word);
}

std::size_t findOutsideParentheses(TokenRun tokens, std::u16string_view word) {
    return findAtTopLevel(tokens, [word](const ZoTokenW& token) { return isKeyword(token, word); });
}

std::size_t findOutsideParentheses(TokenRun tokens, TokenType type) {
    return findAtTopLevel(tokens, [type](const ZoTokenW& token) { return token.type == type; });
}

// The text "a, f(b, c)," gives three items: "a", "f(b, c)" and an empty one, since the run left
// after a trailing comma is still added.
std::vector<TokenRun> splitAtCommas(TokenRun tokens) {
    std::vector<TokenRun> items;
    for (bool more = !tokens.empty(); more;) {
        const std::size_t comma = findOutsideParentheses(tokens, TokenType::Comma);
        items.push_back(tokens.first(comma));
        more = comma < tokens.size();
        tokens = tokens.subspan(more ? comma + 1 : comma);
    }
    return items;
}

TokenRun insideParentheses(TokenRun tokens) {
    // The run must not be empty. Once the opening parenthesis is dropped, its partner stands at
    // depth 0.
    const TokenRun rest = tokens.subspan(1);
    return rest.first(findOutsideParentheses(rest, TokenType::RightParen));
}

std::u16string_view textOfRun(TokenRun tokens) {
    if (tokens.empty()) {
        return {};
    }
    // Spaces and comments between the tokens are included: a first token at 7 and a last one
    // ending at 12 give five characters.
    return {tokens.front().view().data(), tokens.back().endPosition() - tokens.front().position};
}

} // namespace vantorel
