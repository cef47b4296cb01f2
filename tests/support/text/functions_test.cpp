/*
 * Pins down the exact results of free functions that compare, match, copy, quote, search and trim
 * text given as plain ranges. Most tests are tables of literals, and many put the same question to
 * the 8-bit and the UTF-16 overloads, which agree on most inputs but not on all. The tests share
 * no state and none sets a locale, so the byte cases that depend on whole characters pass
 * zoCPType::Utf8 explicitly.
 */
#include "support/text/compare.h"
#include "support/text/copy.h"
#include "support/text/quoting.h"
#include "support/text/search.h"
#include "support/text/trim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using namespace std::literals;

/// Checks every pair of a list that is in ascending order.
template <typename Value>
void expectAscending(int (*compare)(Value, Value), const std::vector<Value>& values) {
    // Visits both orders of a pair and each value against itself, so a comparison that is not
    // symmetric fails too. For positions 0 and 2 the expected result is 0 - 1 = -1, and for 2 and
    // 0 it is 1; another negative or positive number does not pass.
    for (std::size_t left = 0; left < values.size(); ++left) {
        for (std::size_t right = 0; right < values.size(); ++right) {
            EXPECT_EQ(compare(values[left], values[right]), (left > right) - (left < right)) << left << ", " << right;
        }
    }
}

TEST(Compare, OrdersAreExactlyMinusOneZeroAndOne) {
    const std::string longText(600, 'b');
    expectAscending<std::string_view>(strCompare, {"", "B", "a", "ab", "\x80"});
    // The underscore, 0x5F, follows "Z", 0x5A, which holds only if letters are compared as
    // capitals: "z" is 0x7A and would come after it.
    expectAscending<std::string_view>(strCompareCi, {"", "a", "ABC", "abd", "Z", "_", "\x80"});
    // The tab makes the text greater although its code lies below that of a blank. Only trailing
    // blanks are ignored, as the next test shows.
    expectAscending<std::string_view>(strComparePad, {"abc", "abc\t", "abcd"});
    // Unlike in strCompareCi, "Z" comes before "a" here.
    expectAscending<std::string_view>(strCompareCiIntl, {"", "Z", "a", "b", longText});
    // The order is that of code points, so U+10000 follows U+FFFD although its first unit, 0xD800,
    // is smaller. A lone 0xD800 is placed above U+FFFD as well, whereas a lone 0xDC00 stays below
    // it.
    expectAscending<std::u16string_view>(strCompare,
                                         {u"", u"a", u"ab", u"\xDC00", u"\uFFFD", u"\xD800", u"\U00010000"});
    // Comparing unit by unit reverses the last two: 0xD800 is less than 0xFFFD.
    expectAscending<std::u16string_view>(strCompareUnits, {u"a", u"\U00010000", u"\uFFFD"});
    expectAscending<std::u16string_view>(strCompareCi, {u"", u"a", u"B", u"é", u"Ê", u"\uFFFD", u"\U00010428"});
    expectAscending<std::u16string_view>(strCompareIntl, {u"A", u"\uAC00", u"\uFFFD", u"\U00010000"});
    // This order is total, unlike that of the built-in operators: -0.0 comes before 0.0, and NAN
    // comes after infinity and equals itself.
    expectAscending<double>(floatCompare, {-INFINITY, -2.0, -1.0, -0.0, 0.0, 1.0, INFINITY, NAN});
}

TEST(Compare, DifferentSpellingsOfOneText) {
    EXPECT_EQ(strComparePad("abc", "abc  "), 0);
    // The texts first differ at the third character, which the limit of 2 leaves out.
    EXPECT_EQ(strCompareWithMaxLength("abc", "abd", 2), 0);
    EXPECT_EQ(strCompareUTF8(u"aé€😀", "aé€😀"), 0);
    EXPECT_EQ(strCompareUTF8(u"\uFFFD", "😀"), -1);
    EXPECT_TRUE(strEqualCi(u"é\U00010428", u"É\U00010400"));
    EXPECT_FALSE(strEqualCi("abc", "ABCD"));
    for (const auto yes : {"1", "true", "T", "on", "On"}) {
        EXPECT_TRUE(isTrueStr(yes)) << yes;
    }
    for (const auto no : {"yes", "Y", "off", "o", "0", ""}) {
        EXPECT_FALSE(isTrueStr(no)) << no;
    }
}

TEST(Like, MatchesInBothWidths) {
    // A percent sign may have to give up its first match: in "abcbd" the first "b" is followed by
    // "c" and more text, so "%b_" fits only from the second "b". A backslash makes the next
    // pattern character literal, and a single one at the end of the pattern matches nothing.
    // Trailing blanks of the text are ignored unless keepBlanks is set.
    const struct {
        std::string_view text, pattern;
        bool matches;
        LikeRules rules = {};
    } cases[] = {
        {"abc", "a%", true},
        {"abc", "a_c", true},
        {"abc", "%c%", true},
        {"ac", "a_c", false},
        {"abcbd", "%b_", true},
        {"aab", "%ab", true},
        {"ab", "%___", false},
        {"abc", "%_%_c", true},
        {"a%b", "a\\%b", true},
        {"axb", "a\\%b", false},
        {"a\\", "a\\", false},
        {"a\\", "a\\\\", true},
        {"", "", true},
        {"a", "", false},
        {"", "%%", true},
        {"abc  ", "abc", true},
        {"ABC", "abc", false},
        {"ABC", "abc", true, {.caseSensitive = false}},
        {"abc ", "abc", false, {.keepBlanks = true}},
    };
    for (const auto& [text, pattern, matches, rules] : cases) {
        EXPECT_EQ(strLike(text, pattern, rules), matches) << text << " like " << pattern;
        EXPECT_EQ(strLike(widenBytes(text), widenBytes(pattern), rules), matches) << text << " like " << pattern;
    }
}

TEST(Like, TakesWholeCharacters) {
    EXPECT_TRUE(strLike(u"a😀c", u"a_c"));
    // Both characters start with the unit 0xD83D and differ only in the second one, so an
    // underscore or a comparison that stopped after one unit would go wrong.
    EXPECT_FALSE(strLike(u"😀", u"😁"));
    EXPECT_TRUE(strLike("a€c", "a_c", {}, zoCPType::Utf8));
    EXPECT_FALSE(strLike("é", "è", {.caseSensitive = false}, zoCPType::Utf8));
}

TEST(Copy, CutsToTheTargetAndTerminates) {
    char narrow[4];
    EXPECT_EQ(strCopy(narrow, "abcdef"), 3U);
    EXPECT_STREQ(narrow, "abc");
    // A target without room gets no terminator either, so the earlier text stays as it was.
    EXPECT_EQ(strCopy(std::span(narrow, 0), "x"), 0U);
    EXPECT_STREQ(narrow, "abc");
    // Only the low byte of U+20AC arrives, 0xAC. The next call returns the total length: one
    // character was there and two more fit before the terminator.
    strCopy(narrow, u"€");
    EXPECT_EQ(strCat(narrow, "xyz"), 3U);
    EXPECT_STREQ(narrow, "\xACxy");

    char16_t wide[3];
    // The pair would need units 1 and 2 and leave no place for the terminator, so it is dropped
    // whole instead of being split.
    EXPECT_EQ(strCopy(wide, u"a😀"), 1U);
    EXPECT_EQ(wide, u"a"sv);
    strCopyUTF16Swap(wide, "\xE9xy");
    EXPECT_EQ(wide, u"\xE900\x7800"sv);
}

TEST(Quoting, MalformedTextNeverHidesAQuote) {
    // The byte 0xC3 announces a second byte, but a quote behind it must still be doubled. If it
    // were swallowed as part of the character, the literal would end there and " or 1" would stand
    // outside it.
    const std::pair<std::string_view, std::string_view> utf8Cases[] = {
        {"\xC3' or 1", "'\xC3'' or 1'"}, {"\xF0\x9F''", "'\xF0\x9F'''''"}, {"é'\xE2\x82", "'é'''"}};
    for (const auto& [text, literal] : utf8Cases) {
        EXPECT_EQ(quotedText(text, '\'', zoCPType::Utf8), literal);
    }
    EXPECT_EQ(quotedText(u"\xD83D'😀\xDE00'\xD83D"), u"'\xD83D''😀\xDE00'''");
    // Text that opens with "[" closes with "]", so only the closing bracket inside is doubled.
    EXPECT_EQ(quotedText(u"[\xD83D]", u'['), u"[[\xD83D]]]");
}

TEST(Quoting, LiteralIsWholeOrAbsent) {
    char buffer[9] = "x=";
    // The result fills the buffer exactly: 2 characters before, 6 of the literal and the
    // terminator make 9.
    EXPECT_EQ(strCatQuoted(buffer, "a'b", '\''), 8U);
    EXPECT_STREQ(buffer, "x='a''b'");
    // Quoted, this text takes 9 characters and a terminator. Since that is one too many, the
    // target is emptied rather than left with a literal that is not closed.
    EXPECT_EQ(strCopyQuoted(buffer, "abcde'", '\''), 0U);
    EXPECT_STREQ(buffer, "");
}

TEST(Quoting, OnlyLiteralsLoseTheirQuotes) {
    // The three variants agree on well-formed literals and differ on the rest. For "'a'b'" the
    // 8-bit one leaves the text alone, while both UTF-16 ones take off the outer quotes; for "'ab"
    // only the terminated one drops the opening quote.
    const struct {
        std::string_view text, narrow, wideCounted, wideTerminated;
    } cases[] = {
        {"'a''b'", "a'b", "a'b", "a'b"},
        {"''''", "'", "'", "'"},
        {"''", "", "", ""},
        {"'a'b'", "'a'b'", "a'b", "a'b"},
        {"'a''", "'a''", "a'", "a'"},
        {"'ab", "'ab", "'ab", "ab"},
        {"'", "'", "'", ""},
        {"a'", "a'", "a'", "a'"},
    };
    for (const auto& [text, narrow, wideCounted, wideTerminated] : cases) {
        std::string bytes(text);
        strRemoveQuotes(bytes.data(), '\'');
        EXPECT_EQ(bytes.c_str(), narrow) << text;
        std::u16string units = widenBytes(text);
        // The counted variant returns the new length and leaves the cut to the caller; the
        // terminated one below ends the text itself, which is why it is read back through c_str().
        units.resize(strRemoveQuotes(std::span(units), u'\''));
        EXPECT_EQ(narrowUnits(units), wideCounted) << text;
        units = widenBytes(text);
        strRemoveQuotes(units.data(), u'\'');
        EXPECT_EQ(narrowUnits(units.c_str()), wideTerminated) << text;
    }
    char16_t name[8];
    EXPECT_EQ(strCopyUnBracket(name, u"[x]]y]"), 3U);
    EXPECT_EQ(name, u"x]y"sv);
    strCopyUnBracket(name, u"[xy");
    EXPECT_EQ(name, u"[xy"sv);
}

TEST(Search, FindsOnlyAtCharacterStarts) {
    // The byte at index 1 has the value sought but is the second half of "é", so the match is the
    // stray byte at index 2.
    EXPECT_EQ(strFind("é\xA9", '\xA9', zoCPType::Utf8), 2U);
    EXPECT_EQ(strFind(u"😀\xDE00x", u"\xDE00"), 2U);
    EXPECT_EQ(strFind("aab", "ab"), 1U);
    EXPECT_EQ(strFind("ab", "abc"), notFound);
    EXPECT_EQ(strFind("ab", ""), notFound);
    EXPECT_EQ(strFindReverse(u"a😀a😀", u'a'), 3U);
    // The low byte of U+013B is 0x3B, the code of a semicolon, so a search that narrowed the units
    // would wrongly stop at index 0.
    EXPECT_EQ(strFindAnyChar(u"\u013Bé;", ";\xE9"), 1U);
    EXPECT_EQ(strFindAnyChar(u"😀x", u"\xD83Dx"), 2U);
    // The double quote at index 3 lies within single quotes and opens nothing. The commas at 2 and
    // 7 are quoted, which leaves the one at 9.
    EXPECT_EQ(strFindUnquoted("'a,\"' \",\",", ',', "'\""), 9U);
    EXPECT_EQ(strFindUnquoted(u"'a,", u',', u"'"), notFound);
    // The result is the index of the last dot, and a dot in a directory name does not count.
    EXPECT_EQ(strFindExt("dir.d/name.tar.gz"), 14U);
    EXPECT_EQ(strFindExt(u"dir.d/name"), notFound);
    EXPECT_EQ(strFindExt("dir/name"), notFound);
}

TEST(Search, IgnoresCase) {
    EXPECT_EQ(strFindCi(u"xx sélect", u"SÉLECT"), 3U);
    EXPECT_EQ(strFindCi(u"xx sel", u"SELECT"), notFound);
    EXPECT_EQ(strFindCi(u"aé", u'É'), 1U);
    EXPECT_EQ(strFindCi("xx Select", "sELECT"), 3U);
    EXPECT_EQ(strFindCi("a fRoM", "FROM", "from"), 2U);
    EXPECT_EQ(strFindCi("a fRo", "FROM", "from"), notFound);
}

TEST(Search, CharacterSets) {
    // Every character has to belong to one of the chosen classes or to the listed ones;
    // strDoesNotContain asks that none does.
    EXPECT_TRUE(strContains("abc_123", {.listed = "_", .lowerCase = true, .digits = true}));
    EXPECT_FALSE(strContains("abC", {.lowerCase = true}));
    EXPECT_TRUE(strDoesNotContain("abc", {.listed = ";", .upperCase = true}));
    EXPECT_FALSE(strDoesNotContain("ab;", {.listed = ";"}));
}

TEST(Trim, DropsWhiteSpaceOrOnlyBlanks) {
    EXPECT_EQ(strRightTrim(u" a😀\u3000\t "), 4U);
    // With the bytes of each unit swapped, these are a blank, "a", the ideographic space U+3000
    // and a tab, so two units remain.
    EXPECT_EQ(strRightTrimUTF16Swap(u"\x2000\x6100\x0030\x0900"), 2U);
    EXPECT_EQ(strRightTrim("aé \n", zoCPType::Utf8), 3U);
    EXPECT_EQ(strRightTrim(" \t"), 0U);
    // Only blanks go here, so the tab stops the trimming and is kept, unlike in
    // strRightTripInPlace below.
    EXPECT_EQ(strRightTrimBlanks("ab\t "), 3U);
    char text[] = "ab\t ";
    strRightTrimInPlace(text);
    EXPECT_STREQ(text, "ab");
}

} // namespace
} // namespace vantorel::test
