/*
 * Moves the sort expressions of a query into its select list and sorts by their column numbers
 * instead. One `NestingScanner` goes through the text once: `readUpToOrderList` counts the
 * selected columns and notes FROM, and `readOrderList` continues from there and collects the sort
 * items. Nothing is changed until both have accepted the query, and a query they turn down is
 * returned as it was, with `Status::Ok`. The edits rely on positions in the unchanged text, so
 * their order matters.
 */
#include "framework/sqltext/order_by_rewrite.h"

#include "framework/sqltext/clause_scanner.h"
#include "support/text/decimal.h"

#include <algorithm>

namespace vantorel {
namespace {

constexpr std::size_t mostOrderItems = 256;
constexpr std::u16string_view setOperators[] = {u"UNION", u"INTERSECT", u"EXCEPT", u"MINUS"};
/// What may follow the expression of a sort item, and has no place in a select list.
constexpr std::u16string_view orderListTails[] = {u"NULLS", u"FOR",  u"FETCH",    u"OFFSET", u"LIMIT",
                                                  u"WITH",  u"SKIP", u"OPTIMIZE", u"OPTION", u"COMPUTE"};

struct OrderItem {
    TextSpan text;
    bool descending = false;
    bool isColumnNumber = false;
};

// n commas separate n + 1 columns, hence the count starts at 1. A `fromPosition` of 0 means that
// no FROM has been read yet.
struct QueryOutline {
    std::size_t selectedColumns = 1;
    std::size_t fromPosition = 0;
    std::size_t orderListPosition = 0;
    std::vector<OrderItem> items;
};

/// Reads tokens and knows which of them stand outside all parentheses.
class NestingScanner {
public:
    explicit NestingScanner(const BaseSqlStringW& query) : scanner_(query.view()) {
        useQuotesOf(query.analysis, scanner_);
    }

    bool next() {
        // An opening parenthesis counts only from the next token on, a closing one at once, so
        // both stand at the depth outside them. For "f(a)" the depths are 0, 0, 1, 0.
        depth_ += token.type == TokenType::LeftParen;
        followsStar_ = token.view() == u"*";
        token = nextSqlToken(scanner_);
        depth_ -= token.type == TokenType::RightParen;
        return token.type != TokenType::End;
    }

    bool atTop(TokenType type) const { return depth_ == 0 && token.type == type; }
    bool atTop(std::u16string_view phrase) { return atTop(TokenType::Name) && scanner_.isEqualCi(token, phrase); }
    bool atTopOneOf(std::span<const std::u16string_view> words) {
        return atTop(TokenType::Name) && scanner_.isInSetCi(token, words);
    }
    /// Where a select item ends, this means that it stands for a number of columns that only the server knows.
    bool followsStar() const { return followsStar_; }

    ZoTokenW token;

private:
    ZoScannerW scanner_;
    int depth_ = 0;
    bool followsStar_ = false;
};

/// Reads up to ORDER BY; false when the query has none, or none that can be moved.
bool readUpToOrderList(NestingScanner& scanner, QueryOutline& outline) {
    while (scanner.next() && !scanner.atTopOneOf(setOperators)) {
        if (outline.fromPosition != 0) {
            if (scanner.atTop(u"ORDER BY")) {
                // The matched phrase has two words, and the list begins behind the second.
                outline.orderListPosition = scanner.token.endPosition();
                return true;
            }
        } else if (scanner.atTop(u"SELECT")) {
            outline.selectedColumns = 1; // the commas so far separated table expressions
        } else if (scanner.followsStar() && (scanner.atTop(TokenType::Comma) || scanner.atTop(u"FROM"))) {
            return false;
        } else if (scanner.atTop(TokenType::Comma)) {
            ++outline.selectedColumns;
        } else if (scanner.atTop(u"FROM")) {
            outline.fromPosition = scanner.token.position;
        }
    }
    return false;
}

bool readOrderList(NestingScanner& scanner, std::vector<OrderItem>& items) {
    items.emplace_back();
    while (scanner.next() && !scanner.atTop(TokenType::Semicolon)) {
        OrderItem& item = items.back();
        // A parameter is refused at any depth, since moving it would change the order of the
        // markers; the other words matter only outside parentheses.
        if (scanner.token.type == TokenType::QuestionMark || scanner.atTopOneOf(orderListTails)) {
            return false;
        }
        if (scanner.atTop(TokenType::Comma)) {
            items.emplace_back();
        } else if (scanner.atTop(u"DESC")) {
            item.descending = true;
        } else if (!scanner.atTop(u"ASC")) {
            // This is true only while a number is the item's sole token. In "2 + x" the 2 sets it,
            // and the plus sign clears it because the length is no longer 0.
            item.isColumnNumber = item.text.length == 0 && scanner.token.type == TokenType::Number;
            // The offset is settled before the length, which is counted from it. The span reaches
            // from the first token to the last, without ASC or DESC.
            item.text.offset = item.text.length == 0 ? scanner.token.position : item.text.offset;
            item.text.length = scanner.token.endPosition() - item.text.offset;
        }
    }
    const auto canBeMoved = [](const OrderItem& item) { return item.text.length != 0 && !item.isColumnNumber; };
    // One semicolon may end the list, but no token may follow it. An empty item, as after a
    // trailing comma, fails `canBeMoved`.
    const bool endsTheText = !scanner.next();
    return endsTheText && items.size() <= mostOrderItems && std::all_of(items.begin(), items.end(), canBeMoved);
}

} // namespace

Status rewriteOrderBy(BaseSqlStringW& query, std::size_t& addedColumns) {
    NestingScanner scanner(query);
    QueryOutline outline;
    if (!readUpToOrderList(scanner, outline) || !readOrderList(scanner, outline.items)) {
        return Status::Ok;
    }

    std::u16string columns;
    std::u16string numbers;
    // New columns are numbered behind the selected ones: with 2 selected, the first sort item gets
    // 3 and the next 4.
    std::size_t number = outline.selectedColumns;
    for (const OrderItem& item : outline.items) {
        columns.append(u",").append(query.textOf(item.text));
        numbers.append(numbers.empty() ? u" " : u",").append(DecimalTextW(++number).view());
        numbers.append(item.descending ? u" DESC" : u"");
    }
    columns += u' ';
    numbers += u' ';

    const TextSpan orderList{outline.orderListPosition, query.length() - outline.orderListPosition};
    // The later part is replaced first, so that `fromPosition` still holds for the insertion. The
    // list's span runs to the end of the text and takes a final semicolon with it.
    RETURN_IF_FAILED(query.replacePart(orderList, numbers));
    RETURN_IF_FAILED(query.replacePart({outline.fromPosition, 0}, columns));
    for (std::size_t& marker : query.analysis.markerPositions) {
        // Markers behind FROM move by what was inserted there; for ",x,y " that is 5. Those in the
        // select list stay, and the sort list has none, as `readOrderList` refuses them.
        marker += marker > outline.fromPosition ? columns.size() : 0;
    }
    addedColumns = outline.items.size();
    return Status::Ok;
}

} // namespace vantorel
