/*
 * Feeds texts to the scanner and compares the tokens that come back. The typed tests run with both
 * char and char16_t, from ASCII tables that are widened for the scanner and narrowed again for the
 * comparison. Settings are changed on the scanner before the first token is read. The later tests
 * cover phrases, tokens put back, edits of the text during the scan, and malformed input.
 */
#include "support/parse/scanner.h"

#include "tests/error_fixture/error_fixture.h"

#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using namespace std::literals;
using ::testing::ElementsAre;

template <typename Char>
class ScannerTest : public ErrorTest {
protected:
    static std::basic_string<Char> text(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }
    static std::string narrow(BasicSubString<Char> view) { return {view.begin(), view.end()}; }

    // Writes a token as its text, a tilde and the number of its type, so a whole scan can be
    // compared as one string.
    static std::string describe(const BasicToken<Char>& token) {
        return narrow(token) + "~" + std::to_string(static_cast<unsigned>(token.type));
    }
};

using Widths = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(ScannerTest, Widths);

TYPED_TEST(ScannerTest, TextIsCutByTheSettings) {
    using Settings = ScannerSettings<TypeParam>;
    struct Case {
        std::string_view text;
        std::string_view tokens;
        // Does nothing unless a row gives its own function. Rows that set the search type have to
        // fill this place as well.
        void (*configure)(Settings&) = [](Settings&) {};
        SearchType search = SearchType::Plain;
    };
    const auto defaults = [](Settings&) {};
    const auto parens = [](Settings& s) { s.parenGroups = true; };
    const auto comments = [](Settings& s) { s.commentTokens = true; };
    const auto noComments = [](Settings& s) { s.skipComments = true; };
    // A single symbol has its character code as type, so a comma is 44. Two joined symbols have
    // 256 times the first plus the second: "<=" is 60 * 256 + 61 = 15421. Type 3 marks a closed
    // quote or group and type 4 one that is left open; a doubled quote does not close it.
    const Case cases[] = {
        {" \t\n", ""},
        {"SELECT a_1,b", "SELECT~2 a_1~2 ,~44 b~2 "},
        {"x<=1<>=>^!", "x~2 <=~15421 1~5 <>~15422 =>~15678 ^~10 !~33 "},
        {"12.5.6 1. 1e5 -5 .x", "12.5~5 .6~5 1.~5 1~5 e5~2 -~45 5~5 .~46 x~2 "},
        {"12.5", "12~5 .~46 5~5 ", [](Settings& s) { s.decimalNumbers = false; }},
        {"'it''s'\"\"`a''", "'it''s'~3 \"\"~3 `a''~4 "},
        {"'a''", "'a''~4 "},
        {"'a\0'"sv, "'~39 a~2 \0~0 '~39 "sv, [](Settings& s) { s.quoteChars = {}; }},
        {"a(+)(+", "a~2 (+)~12 (~40 +~43 "},
        {"(+)(a(')')b)c((", "(+)~3 (a(')')b)~3 c~2 ((~4 ", parens},
        {"{a{b}}(", "{a{b}}~3 (~40 ", [](Settings& s) { s.braceGroups = true; }},
        {"<a<b>>c", "<a<b>>~3 c~2 ", [](Settings& s) { s.bracketOpen = '<', s.bracketClose = '>'; }},
        {"[a]]'b].[c", "[a]]'b]~3 .~46 [c~4 ", [](Settings& s) { s.bracketNames = true; }},
        {"a /*/ x */ b -- c\nd/*", "a~2 /*/ x */~11 b~2 -- c~11 d~2 /*~11 ", comments},
        {"a /* x */ b -- c\nd --", "a~2 b~2 d~2 ", noComments},
        {"a--b", "a~2 --~11565 b~2 "},
        {"c:/a b,c", "c:/a~6 b~6 ,~44 c~6 ", defaults, SearchType::Path},
        {"#tmp$1 /**/x", "#tmp$1~7 x~2 ", noComments, SearchType::Name},
        {"#tmp$1", "#~35 tmp~2 $~36 1~5 "},
        {"@a.b .c", "@a.b~2 .~46 c~2 ",
         [](Settings& s) {
             ignoreOutcome(s.validFirstChars.concat('@')), ignoreOutcome(s.validMiddleChars.concat('.'));
         }},
        {"1+ b,c", "1+ b~2 ,~44 c~2 ", [](Settings& s) { ignoreOutcome(s.wordDelimiters.concat(',')); }},
    };
    for (const Case& test : cases) {
        // Must outlive the scanner, because the tokens point into this text.
        const auto source = this->text(test.text);
        BasicScanner<TypeParam> scanner(source);
        test.configure(scanner);
        std::string tokens;
        for (auto token = scanner.getToken(test.search); token.type != TokenType::End;
             token = scanner.getToken(test.search)) {
            // The token is a view of the source and not a copy, and its position is counted from
            // the start.
            EXPECT_EQ(token.data(), source.data() + token.position);
            tokens += this->describe(token) + " ";
        }
        EXPECT_EQ(tokens, test.tokens);
        // Reading on at the end is allowed and stays at the end.
        EXPECT_EQ(scanner.getToken().position, source.size());
    }
}

// The delimiter is hidden inside quotes, parentheses and braces: "x'a;b'(;);c" is cut only at the
// last semicolon. An open brace or parenthesis gives type 4, while an open quote runs to the end
// with type 8. Nothing in front of a delimiter gives an empty token of type 0, unlike type 1 at
// the end of the text.
TYPED_TEST(ScannerTest, DelimitedTokenLeavesItsDelimiterUnread) {
    const std::string_view cases[][3] = {
        {" a b ; def", "a b~8", "; def"},   {" ;x", "~0", ";x"},      {" ", "~1", ""},
        {"{a;b}}c} ;", "{a;b}}c}~8", " ;"}, {"{a; ", "{a;~4", ""},    {"x'a;b'(;);c", "x'a;b'(;)~8", ";c"},
        {"x(a;b", "x(a;b~4", ""},           {"x'a;b", "x'a;b~8", ""},
    };
    for (const auto& [ascii, token, rest] : cases) {
        const auto source = this->text(ascii);
        BasicScanner<TypeParam> scanner(source);
        scanner.braceQuoting = scanner.parenGroups = true;
        EXPECT_EQ(this->describe(scanner.getDelimitedToken(';')), token);
        EXPECT_EQ(this->narrow(scanner.rest()), rest);
    }
}

TYPED_TEST(ScannerTest, ListHasOneElementMoreThanDelimiters) {
    const auto split = [this](std::string_view ascii, char delimiter) {
        const auto source = this->text(ascii);
        ZoArray<BasicString<TypeParam>> list;
        EXPECT_EQ(BasicScanner<TypeParam>(source).parseListZoString(list, static_cast<TypeParam>(delimiter)),
                  Status::Ok);
        std::vector<std::string> elements;
        for (const auto& element : list) {
            elements.push_back(this->narrow(element));
        }
        return elements;
    };
    // No delimiter still means one element, so an empty text gives one empty string and not an
    // empty list.
    EXPECT_THAT(split("", ','), ElementsAre(""));
    EXPECT_THAT(split(" a ,'b,c',,", ','), ElementsAre("a", "'b,c'", "", ""));
    // The dot must separate here, although "10.20" could also be read as a decimal number.
    EXPECT_THAT(split("10.20.x", '.'), ElementsAre("10", "20", "x"));
}

TEST(Scanner, PhraseIsReadOnlyWhenItMatches) {
    ZoScannerW scanner(u"order  by x order");
    ZoTokenW token = scanner.getToken();
    // Differs in case, so nothing more is read and the token stays "order".
    EXPECT_FALSE(scanner.isEqual(token, u"ORDER BY"));
    const std::u16string_view phrases[] = {u"ORDER BY Y", u"ORD", u"ORDER BY"};
    // The first phrase fails only at its third word, after "by" has been read, and "ORD" is merely
    // the start of a word. Neither may move the reading position, or the third could not match.
    // The match then widens the token to both words, with the two blanks of the source.
    EXPECT_TRUE(scanner.isInSetCi(token, phrases));
    EXPECT_TRUE(token == u"order  by");
    EXPECT_TRUE(scanner.getToken() == u"x");

    token = scanner.getToken();
    EXPECT_FALSE(scanner.isEqualCi(token, u"ORDER BY"));
    EXPECT_EQ(scanner.getToken().type, TokenType::End);
    // The token is put back after the end was reached, so the scanner must return to it.
    scanner.unGetToken(token);
    EXPECT_TRUE(scanner.getToken() == u"order");
}

TEST(Scanner, ReadingGoesOnBehindAChangeInPlace) {
    ZoString sql;
    ASSERT_EQ(sql.initialize("now() FROM t x"), Status::Ok);
    ZoScanner scanner(&sql);
    scanner.parenGroups = true;
    // The longer text may move the string to other memory, so the scanner has to find its place
    // again by position. The next token is "()", which is a single one because of the groups and
    // is then removed.
    ASSERT_EQ(scanner.changeToken(scanner.getToken(), "a_much_longer_name_that_moves_the_text"), Status::Ok);
    ASSERT_EQ(scanner.changeToken(scanner.getToken(), ""), Status::Ok);
    EXPECT_EQ(scanner.getToken().view(), "FROM");
    ZoToken table = scanner.getToken();
    ASSERT_EQ(scanner.insertToken(table, "schema."), Status::Ok);
    // The token still means "t" after text was put in front of it.
    EXPECT_EQ(table.view(), "t");
    EXPECT_EQ(scanner.getToken().view(), "x");
    EXPECT_EQ(sql.view(), "a_much_longer_name_that_moves_the_text FROM schema.t x");
}

/// The copy has no terminator, so the sanitizer sees a read behind the text.
template <typename Char>
std::vector<std::size_t> tokenLengths(std::basic_string_view<Char> text) {
    const std::vector<Char> exact(text.begin(), text.end());
    BasicScanner<Char> scanner(BasicSubString<Char>(exact.data(), exact.size(), zoCPType::Utf8));
    std::vector<std::size_t> lengths;
    while (!scanner.atEnd()) {
        // Sizes count code units, not characters.
        lengths.push_back(scanner.getToken().size());
    }
    return lengths;
}

TEST(Scanner, MalformedTextHidesNoQuoteAndEndsAtItsLength) {
    // A lone surrogate is one unit. If it took the next unit as its partner, the closing quote
    // would be swallowed and the first token would run on.
    EXPECT_THAT(tokenLengths(u"'\xD800'?\xD800"sv), ElementsAre(3, 1, 1));
    // The first character is a letter of two units, so it forms one word with the x: 2 + 1 = 3.
    // The emoji takes two units, and the two digits make one token.
    EXPECT_THAT(tokenLengths(u"\U00010400x\U0001F600\u0663\u0664"sv), ElementsAre(3, 2, 2));
    // The same for cut UTF-8 sequences: F0 announces four bytes, but the quote behind it is not
    // one of them.
    EXPECT_THAT(tokenLengths("'\xF0'?'\xE2\x82'\xF0\x9F"sv), ElementsAre(3, 1, 4, 2));
    // The low byte of 013D is 3D, the equals sign. A comparison of that byte alone would join the
    // two into "<=".
    EXPECT_THAT(tokenLengths(u"<\u013D"sv), ElementsAre(1, 1));
}

} // namespace
} // namespace vantorel::test
