// How search patterns reach the server: as arguments of the catalog procedures, and inside the catalog queries.

#include "tds/catalog/pattern_text.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

struct Conversion {
    std::optional<std::u16string> name;
    std::optional<std::u16string> pattern;
    std::optional<std::u16string> argument;
};

TEST(ProcedurePattern, EscapesBecomeBracketsAndBracketsStayLiteral) {
    const Conversion conversions[] = {
        // An escaped underscore is no wildcard, the percent sign after it is.
        {u"a_b%", u"a\\_b%", u"a[_]b%"}, {u"x[1]", u"x[1]", u"x[[]1]"},  {u"x[_", u"x[\\_", u"x[[][_]"},
        {u"a\\b", u"a\\\\b", u"a[\\]b"}, {u"plain", u"plain", u"plain"}, {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Conversion& conversion : conversions) {
        EXPECT_EQ(procedurePattern(conversion.name, conversion.pattern), conversion.argument);
    }
}

TEST(PatternComparison, LikeKeepsEscapedCharactersAndBracketsLiteral) {
    const std::pair<std::optional<std::u16string>, std::u16string_view> comparisons[] = {
        {std::nullopt, u" LIKE N'%'"},
        {u"adder", u" = N'adder'"},
        // Without a wildcard the escapes are simply removed.
        {u"a\\_b", u" = N'a_b'"},
        {u"p[1]x", u" = N'p[1]x'"},
        // Under LIKE an escaped wildcard and an opening bracket stand for themselves.
        {u"a\\_b%", u" LIKE N'a[_]b%'"},
        {u"p[1]%", u" LIKE N'p[[]1]%'"},
        {u"a\\%_", u" LIKE N'a[%]_'"},
        {u"a\\\\%", u" LIKE N'a[\\]%'"},
        {u"o'k%", u" LIKE N'o''k%'"},
        {u"'; DROP TABLE t --", u" = N'''; DROP TABLE t --'"},
        {u"a\\", u" = N'a\\'"},
    };
    for (const auto& [pattern, expected] : comparisons) {
        std::u16string text;
        appendPatternComparison(text, pattern);
        EXPECT_EQ(text, expected);
    }
    std::u16string parameter;
    appendPatternComparison(parameter, u"giv%", true);
    EXPECT_EQ(parameter, u" LIKE N'@giv%'");
}

TEST(BracketQuoting, NameDoublesClosingBracket) {
    std::u16string text;
    appendBracketQuoted(u"a]b[c", text, BracketQuoting::Name);
    EXPECT_EQ(text, u"a]]b[c");
}

} // namespace
} // namespace vantorel
