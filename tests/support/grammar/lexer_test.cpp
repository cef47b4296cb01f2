#include "support/grammar/lexer.h"

#include <gmock/gmock.h>

namespace vantorel::test {
namespace {

/// "number:text" for each token, and "?" for one without a number.
std::string rest(ZoLexer& lexer) {
    std::string tokens;
    for (;;) {
        const std::optional<Lexeme> token = lexer.nextToken();
        if (token && token->number == TokenNumber::End) {
            return tokens;
        }
        tokens += tokens.empty() ? "" : " ";
        tokens += token ? std::to_string(static_cast<int>(token->number)) + ":" + std::string(token->text) : "?";
    }
}

TEST(Lexer, NumbersTokensAndEntersLiterals) {
    const std::pair<const char*, const char*> cases[] = {
        {"a<=b", "2:a 34:< 23:= 2:b"},
        {"x (+)", "2:x 18:( 22:+ 19:)"},
        {"# $ @ [ \\ ] ^ ~ -- 12", "12:# 13:$ 11:@ 27:[ 25:\\ 29:] 15:^ 8:~ 20:- 20:- 5:12"},
        {"'ab cd' e", "40:' 2:ab 2:cd 40:' 2:e"},
        {"'' ' '", "40:' 2: 40:' 40:' 2:  40:'"},
        {"\"1.5 'x<>\"", "40:\" 5:1 37:. 5:5 33:' 2:x 34:< 36:> 40:\""},
        {"1.5 \x01 a", "? ? 2:a"},
        {"a 'b c", "2:a 4:'b c"},
    };
    for (const auto& [text, expected] : cases) {
        ZoLexer lexer(text, nullptr);
        EXPECT_EQ(rest(lexer), expected);
    }
}

TEST(Lexer, DeliversAnyTokenAgainAfterABackupOrFromAPosition) {
    constexpr std::string_view text = "a <= (+) ( 'b >= c' '' d";
    ZoLexer lexer(text, nullptr);
    for (std::optional<Lexeme> token; !token || token->number != TokenNumber::End;) {
        const ZoLexer::Position position = lexer.getPosition();
        const std::string expected = rest(lexer);
        lexer.setPosition(position);
        ASSERT_TRUE(lexer.nextToken());
        lexer.backup();
        EXPECT_EQ(rest(lexer), expected);
        lexer.setPosition(position);
        token = lexer.nextToken();
    }
}

TEST(Lexer, GivesALiteralWholeAndTakesFurtherWordCharactersInsideIt) {
    ZoLexer lexer("'ab cd' '#a-b' #c", nullptr);
    ASSERT_EQ(lexer.setValidChars("#", "-", ""), Status::Ok);
    lexer.nextToken();
    EXPECT_TRUE(lexer.tokenIsLiteral());
    EXPECT_EQ(lexer.thisToken(false), (Lexeme{TokenNumber::Quoted, "'ab cd'"}));
    EXPECT_EQ(lexer.getLiteralContents(), "ab cd");
    EXPECT_EQ(rest(lexer), "40:' 40:' 2:#a-b 40:' 2:#c");
}

TEST(Lexer, FailsWithoutAText) {
    EXPECT_FALSE(ZoLexer().nextToken());
    EXPECT_FALSE(ZoLexer().thisToken(false));
}

TEST(KeywordList, ReadsThePackedFormAndRefusesAnArrayThatCannotBePacked) {
    ZoKeywordList keywords("SELECT\0\x64\0FROM\0\x01\x01");
    EXPECT_EQ(keywords.lookup("FROM"), TokenNumber{257});
    EXPECT_FALSE(keywords.lookup("select"));
    keywords.setCaseSensitiveCompare(false);
    EXPECT_EQ(keywords.lookup("select"), TokenNumber{100});

    const std::string longest(ResourceTable::longestPackedForm - 4, 'K');
    const std::string tooLong = longest + "K";
    const resourceElement fitting[] = {{longest.c_str(), 100}};
    const resourceElement overflowing[] = {{tooLong.c_str(), 100}};
    EXPECT_EQ(keywords.init(fitting), Status::Ok);
    EXPECT_EQ(keywords.init(overflowing), Status::Failed);
}

} // namespace
} // namespace vantorel::test
