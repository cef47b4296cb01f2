#include "framework/execute/numeric_literals.h"

#include <gmock/gmock.h>

namespace vantorel::test {
namespace {

TEST(LongNumericLiterals, GiveWayToAPlaceholderWithAnAlias) {
    const std::pair<std::u16string_view, std::u16string_view> cases[] = {
        {u"SELECT 123456789012345678901 FROM t", u"select 101234567890123456. AS VORNAX_NUMERIC_ALIAS0 FROM t"},
        {u"SELECT -1234567890.1234567890 AS x, 2 FROM t",
         u"select 101234567890123456. AS VORNAX_NUMERIC_ALIAS0 ,2 FROM t"},
        {u"SELECT (12345678901234567890), b FROM t",
         u"select (101234567890123456.)  AS VORNAX_NUMERIC_ALIAS0 ,b FROM t"},
        {u"SELECT f(a, b), (SELECT c FROM u), count(*), 12345678901234567890 from t",
         u"select f(a, b),(SELECT c FROM u),count(*),101234567890123456. AS VORNAX_NUMERIC_ALIAS3 from t"},
        {u"SELECT 12345678901234567890, * FROM t", u"select 101234567890123456. AS VORNAX_NUMERIC_ALIAS0 ,* FROM t"},
        {u"SELECT .12345678901234567890", u"select 101234567890123456."},
    };
    for (const auto& [text, expected] : cases) {
        const NumericLiteralRewrite rewrite = rewriteLongNumericLiterals(text);
        EXPECT_EQ(rewrite.text, std::u16string(expected));
        EXPECT_EQ(rewrite.literals.size(), 1U);
    }
}

TEST(LongNumericLiterals, AreRememberedAsTheyWereWritten) {
    const NumericLiteralRewrite rewrite =
        rewriteLongNumericLiterals(u"SELECT a, -1234567890.1234567890 AS x, 123456789012345678901 FROM t");
    EXPECT_THAT(rewrite.literals,
                testing::ElementsAre(
                    testing::FieldsAre(1, u"-1234567890.1234567890 ", 20, 10, 22, std::optional<std::u16string>(u"x")),
                    testing::FieldsAre(2, u"123456789012345678901 ", 21, 0, 21, std::nullopt)));
}

TEST(LongNumericLiterals, StayWhereTheyAreNoColumnOfTheirOwn) {
    for (const std::u16string_view text : {
             u"SELECT 1234567890123456789 FROM t",
             u"SELECT 12345678901234567890, 12345678901234567890 + 1 FROM t",
             u"SELECT 1.5E+30000000000000000 FROM t",
             u"SELECT -(12345678901234567890) FROM t",
             u"SELECT f(1, 12345678901234567890) FROM t",
             u"SELECT t.*, 12345678901234567890 FROM t",
             u"SELECT 1 UNION SELECT 2, 12345678901234567890",
             u"SELECT 12345678901234567890 FROM t UNION SELECT a FROM u",
             u"SELECT 12345678901234567890 AS n, a INTO u FROM t",
             u"SELECT a FROM t WHERE b IN (1, 12345678901234567890)",
             u"INSERT INTO t VALUES (12345678901234567890)",
             u"SELECT ,",
             u"SELECT",
             u"",
         }) {
        EXPECT_TRUE(rewriteLongNumericLiterals(text).literals.empty()) << std::string(text.begin(), text.end());
    }
}

TEST(LongNumericLiterals, MayMakeTheTextMoreThanTwiceAsLong) {
    std::u16string text = u"SELECT 12345678901234567890";
    for (int item = 1; item < 1000; ++item) {
        text += u",12345678901234567890";
    }
    const NumericLiteralRewrite rewrite = rewriteLongNumericLiterals(text + u" FROM t");
    EXPECT_EQ(rewrite.literals.size(), 1000U);
    EXPECT_TRUE(rewrite.text.ends_with(u"VORNAX_NUMERIC_ALIAS999 FROM t"));
}

} // namespace
} // namespace vantorel::test
