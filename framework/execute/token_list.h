#pragma once

// A statement as a list of tokens, for the few places that look at its structure.

#include "support/parse/scanner.h"

#include <span>
#include <string_view>
#include <vector>

namespace vantorel {

using TokenRun = std::span<const ZoTokenW>;

/// The tokens that the scanner has left, without comments and without the end.
std::vector<ZoTokenW> readTokens(ZoScannerW& scanner);

/// Whether the token is the word, in any case.
bool isKeyword(const ZoTokenW& token, std::u16string_view word);

/// The place of the first such token outside parentheses, or the size of the run.
std::size_t findOutsideParentheses(TokenRun tokens, std::u16string_view word);
std::size_t findOutsideParentheses(TokenRun tokens, TokenType type);

/// The items between the commas outside parentheses. An empty run has none.
std::vector<TokenRun> splitAtCommas(TokenRun tokens);

/// What stands between the first token, an opening parenthesis, and its partner or the end.
TokenRun insideParentheses(TokenRun tokens);

/// The text from the first token to the last, as it was written.
std::u16string_view textOfRun(TokenRun tokens);

} // namespace vantorel
