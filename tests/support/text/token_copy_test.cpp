/*
 * Runs buttoken over short texts and compares the tokens it copies with those expected, first for
 * texts that split cleanly under a given set of rules, then for texts whose first token fails.
 * Both tests share the recorded errors of the fixture: the list must stay empty while texts split
 * and hold exactly one message for a failure.
 */
#include "support/text/token_copy.h"

#include "support/text/messages.h"
#include "tests/error_fixture/error_fixture.h"

namespace vantorel::test {
namespace {

using enum TokenCopyMode;
using TokenCopyTest = ErrorTest;

TEST_F(TokenCopyTest, SplitsByTheRulesOfTheMode) {
    const struct {
        TokenCopyRules rules;
        std::string_view text;
        std::vector<std::string> tokens;
    } cases[] = {
        {{}, "  select x_1$<=5.25.5 ", {"SELECT", "X_1", "$", "<=", "5.25", ".5"}},
        {{}, "a(+)(+ ?ab_1 ?1{d x}", {"A", "(+)", "(", "+", "?ab_1", "?", "1", "{d x}"}},
        {{}, "'a''b' '' \"'\"''''", {"'a'b'", "''", "\"'\"", "'''"}},
        {{.type = zoCPType::Utf8}, "éa€ \xC3'x'", {"éA€", "\xC3", "'x'"}},
        {{.mode = Path, .keepCase = true}, "`a b`/x,c.d||e", {"`a b`/x", ",", "c.d", "||", "e"}},
        {{.mode = Identifier}, "#a$\\-b\\c", {"#A$\\-B", "\\", "C"}},
        {{.mode = DottedOperator}, "1.and.b.or.2.5", {"1", ".AND.", "B", ".OR.", "2.5"}},
        {{.mode = QualifiedName}, "1a.b:c :d", {"1A.B:C", ":D"}},
        {{.mode = RestOfText}, "1 a, 'b", {"1", "A, 'B"}},
        {{.capacity = 4, .truncate = true}, "abcdef ghi", {"ABC", "GHI"}},
    };
    for (const auto& [rules, text, expected] : cases) {
        std::vector<std::string> tokens;
        std::string_view cursor = text;
        // The call moves the cursor past the token it returns, and success with an empty token
        // marks the end of the text. A failure ends the loop too and then shows as missing tokens
        // or as a recorded error.
        for (ZoString token; succeeded(buttoken(token, cursor, rules)) && !token.empty();) {
            tokens.push_back(token.str());
        }
        EXPECT_EQ(tokens, expected) << text;
        EXPECT_TRUE(errors.empty()) << errors.describe();
    }
}

TEST_F(TokenCopyTest, OpenAndOverlongTokensFail) {
    const std::pair<std::string_view, TextMessage> cases[] = {
        {"'a", TextMessage::TokenNotClosed},   {"'", TextMessage::TokenNotClosed},
        {"'a''", TextMessage::TokenNotClosed}, {"{a", TextMessage::TokenNotClosed},
        {"abcde", TextMessage::TokenTooLong},
    };
    for (auto [cursor, message] : cases) {
        errors.clear();
        ZoString token;
        // Capacity counts one place beyond the text: the five letters of abcde are too long for 5,
        // just as capacity 4 above leaves ABC of abcdef.
        EXPECT_EQ(buttoken(token, cursor, {.capacity = 5}), Status::Failed) << cursor;
        EXPECT_THAT(errors.numbers(), ::testing::ElementsAre(message)) << cursor;
    }
}

} // namespace
} // namespace vantorel::test
