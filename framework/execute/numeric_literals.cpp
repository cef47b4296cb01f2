/*
 * Rewrites the select list of a SELECT so that its long numeric literals become placeholders, and
 * records each literal's text, alias and measures by item number. The text is scanned into tokens,
 * whose positions SelectListRewriter uses to copy everything between replacements from the
 * application's text. The rewrite is all or nothing: as soon as one long literal cannot be
 * replaced, an empty result is returned and the application's text remains in use.
 */
#include "framework/execute/numeric_literals.h"

#include "framework/execute/token_list.h"
#include "framework/sqltext/clause_scanner.h"
#include "support/text/characters.h"
#include "support/text/decimal.h"

#include <algorithm>
#include <limits>

namespace vantorel {
namespace {

// Compared with the literal's whole text, so sign and decimal point count as well as digits.
constexpr std::size_t longestPlainLiteral = 19;
constexpr std::u16string_view placeholderLiteral = u"101234567890123456.";
constexpr std::u16string_view whiteSpace = u" \t\r\n";

// For text of nothing but white space the search finds no position; the minimum turns that into
// the text's end and the result is empty.
std::u16string_view withoutLeadingWhiteSpace(std::u16string_view text) {
    return text.substr(std::min(text.find_first_not_of(whiteSpace), text.size()));
}

bool startsWith(TokenRun tokens, TokenType type) {
    return !tokens.empty() && tokens.front().type == type;
}

SQLSMALLINT countDigits(std::u16string_view text) {
    const auto count = std::ranges::count_if(text, isAsciiDigit);
    // The count is capped rather than wrapped, so an extremely long literal does not get a
    // negative precision.
    return static_cast<SQLSMALLINT>(std::min<std::ptrdiff_t>(count, std::numeric_limits<SQLSMALLINT>::max()));
}

/// The tokens of the long literal, with its sign, with which the run starts; else none.
TokenRun leadingLongLiteral(TokenRun tokens) {
    // Sign, period and number are separate tokens. Each is optional except the number, and count
    // ends up as the tokens before it.
    std::size_t count = startsWith(tokens, TokenType::Plus) || startsWith(tokens, TokenType::Minus) ? 1 : 0;
    count += startsWith(tokens.subspan(count), TokenType::Period) ? 1 : 0;
    if (!startsWith(tokens.subspan(count), TokenType::Number)) {
        return {};
    }
    const TokenRun literal = tokens.first(count + 1);
    const std::u16string_view text = textOfRun(literal);
    // The character set shuts out exponents and other notations, whose digits could not be taken
    // as they stand.
    const bool isPlain = text.find_first_not_of(u"0123456789.+- \r\n") == std::u16string_view::npos;
    return isPlain && text.size() > longestPlainLiteral ? literal : TokenRun();
}

/// Whether the items behind this one are no longer the result's columns of the same numbers.
bool shiftsLaterColumns(TokenRun item) {
    // A wildcard stands for an unknown number of columns, after which item numbers no longer match
    // column numbers.
    const bool isWildcard = !item.empty() && item.back().type == TokenType::Star;
    return isWildcard || findOutsideParentheses(item, u"SELECT") < item.size();
}

/// Whether the server stores the items or merges them with other rows, where no driver can put a literal back.
bool passesItemsOn(TokenRun query, TokenRun selectList) {
    const auto has = [](TokenRun run, std::u16string_view word) {
        return findOutsideParentheses(run, word) < run.size();
    };
    return has(selectList, u"INTO") || has(query, u"UNION") || has(query, u"INTERSECT") || has(query, u"EXCEPT");
}

// Serves for one run, which moves the result out. The tokens must come from the same text, as
// their positions are used as offsets into it.
class SelectListRewriter {
public:
    SelectListRewriter(std::u16string_view text, TokenRun tokens) : text_(text), tokens_(tokens) {}

    // With the text "select a, 12345678901234567890 from t", item 0 is copied as it is. Item 1
    // becomes the placeholder with the alias VORNAX_NUMERIC_ALIAS1, and the rest from "from t" on
    // is appended.
    NumericLiteralRewrite run() {
        const TokenRun afterVerb = tokens_.subspan(1);
        const TokenRun selectList = afterVerb.first(findOutsideParentheses(afterVerb, u"FROM"));
        if (passesItemsOn(afterVerb, selectList)) {
            return {};
        }
        const std::vector<TokenRun> items = splitAtCommas(selectList);

        rewrite_.text = u"select ";
        std::size_t start = tokens_.front().endPosition();
        bool columnsAreShifted = false;
        for (std::size_t number = 0; number < items.size(); ++number) {
            const TokenRun item = items[number];
            const TokenRun literal = leadingLongLiteral(item.subspan(startsWith(item, TokenType::LeftParen) ? 1 : 0));
            const std::size_t end = positionBehind(item);
            if (literal.empty()) {
                rewrite_.text += withoutLeadingWhiteSpace(between(start, end));
                columnsAreShifted = columnsAreShifted || shiftsLaterColumns(item);
            } else {
                rewrite_.text += withoutLeadingWhiteSpace(between(start, literal.front().position));
                // The text built so far is dropped along with everything else, so it does not
                // matter that replaceItem may have written part of an item.
                if (columnsAreShifted || !replaceItem(number, item, literal)) {
                    return {};
                }
            }
            // Between items end is the position of the comma, which is written here and skipped by
            // end + 1. Behind the last item the whole remainder of the statement follows.
            rewrite_.text += number + 1 < items.size() ? u"," : text_.substr(end);
            start = end + 1;
        }
        return std::move(rewrite_);
    }

private:
    std::u16string_view between(std::size_t start, std::size_t end) const { return text_.substr(start, end - start); }

    /// Where the token behind the run starts, or the end of the text.
    std::size_t positionBehind(TokenRun run) const {
        // The index comes from pointer arithmetic, so the run has to be a part of tokens_ and not
        // a copy.
        const auto next = static_cast<std::size_t>(run.data() - tokens_.data()) + run.size();
        return next < tokens_.size() ? tokens_[next].position : text_.size();
    }

    /// False when the item is more than the literal and its alias.
    bool replaceItem(std::size_t number, TokenRun item, TokenRun literal) {
        const bool inParentheses = startsWith(item, TokenType::LeftParen);
        TokenRun rest = item.subspan(literal.size() + (inParentheses ? 1 : 0));
        rewrite_.text += placeholderLiteral;
        if (inParentheses) {
            if (!startsWith(rest, TokenType::RightParen)) {
                return false;
            }
            rewrite_.text += u") ";
            rest = rest.subspan(1);
        }
        const bool hasAlias = rest.size() >= 2 && isKeyword(rest.front(), u"AS");
        if (!rest.empty() && !hasAlias) {
            return false;
        }
        const std::size_t end = positionBehind(item);
        // The generated alias replaces the application's, which is kept in the entry below. A
        // literal that ends the text without an alias gets none.
        if (hasAlias || end < text_.size()) {
            rewrite_.text.append(u" AS ").append(longNumericAliasPrefix).append(DecimalTextW(number).view()) += u' ';
        }
        LongNumericLiteral& entry = rewrite_.literals.emplace_back(describe(number, literal));
        if (hasAlias) {
            entry.alias = rest[1].str();
            rewrite_.text += withoutLeadingWhiteSpace(between(rest[1].endPosition(), end));
        }
        return true;
    }

    LongNumericLiteral describe(std::size_t number, TokenRun literal) const {
        const std::u16string_view written = textOfRun(literal);
        // Without a point the search result is cut to the text's length, so the scale is counted
        // over an empty rest and is 0. For -1234567890123456789.25 the precision is 21, the scale
        // 2 and the length 23.
        const std::size_t point = std::min(written.rfind(u'.'), written.size());
        // The recorded text includes the blanks behind the literal, while precision, scale and
        // length are taken from the literal alone.
        const std::size_t endOfBlanks =
            std::min(text_.find_first_not_of(u' ', literal.back().endPosition()), text_.size());
        return {.itemNumber = number,
                .text = std::u16string(between(literal.front().position, endOfBlanks)),
                .precision = countDigits(written),
                .scale = countDigits(written.substr(point)),
                .length = written.size()};
    }

    std::u16string_view text_;
    TokenRun tokens_;
    NumericLiteralRewrite rewrite_;
};

} // namespace

NumericLiteralRewrite rewriteLongNumericLiterals(std::u16string_view text) {
    ZoScannerW scanner(text);
    scanner.bracketNames = true;
    const ZoTokenW verb = scanner.getToken();
    if (!isKeyword(verb, u"SELECT")) {
        return {};
    }
    // The verb is put back so that it becomes the first token, which run steps over and from whose
    // end it starts copying.
    scanner.unGetToken(verb);
    const std::vector<ZoTokenW> tokens = readTokens(scanner);
    return isKeyword(tokens.front(), u"SELECT") ? SelectListRewriter(text, tokens).run() : NumericLiteralRewrite();
}

} // namespace vantorel
