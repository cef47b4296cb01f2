/*
 * Checks that text is walked in whole characters, in UTF-8, UTF-16 and the character set of the
 * locale, including damaged text. One helper compares the steps forwards, the steps backwards and
 * the character count with a single list of sizes. The later tests apply the same rule to
 * searching, quoting, trimming, case changes and character classes. Some results depend on the
 * process-wide locale, which the scoped objects set and put back to "C".
 */
#include "support/text/stepping.h"

#include "support/text/characters.h"
#include "support/text/compare.h"
#include "support/text/quoting.h"
#include "support/text/search.h"
#include "support/text/string.h"
#include "support/text/trim.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/support/text/locales.h"

#include <vector>

namespace vantorel::test {
namespace {

using namespace std::literals;
using Sizes = std::vector<std::size_t>;

/// Walks a copy that has nothing behind it, in both directions.
template <typename Char>
void expectCharacterSizes(std::basic_string_view<Char> source, zoCPType type, const Sizes& expected) {
    const std::vector<Char> copy(source.begin(), source.end());
    const std::basic_string_view<Char> text(copy.data(), copy.size());
    Sizes forwards;
    // A step must move by at least one unit, even on malformed text, or these loops would not end.
    for (std::size_t index = 0; index < text.size(); index += forwards.back()) {
        forwards.push_back(zoCharNext(text, index, type) - index);
    }
    Sizes backwards;
    for (std::size_t index = text.size(); index > 0; index -= backwards.front()) {
        // Inserting at the front restores text order, so both lists can be compared with the same
        // expectation.
        backwards.insert(backwards.begin(), index - zoCharPrev(text, index, type));
    }
    EXPECT_EQ(forwards, expected) << ::testing::PrintToString(copy);
    EXPECT_EQ(backwards, expected) << ::testing::PrintToString(copy);
    EXPECT_EQ(zoCharLen(text, type), expected.size());
}

TEST(Stepping, Utf8CharacterCoversOnlyTheContinuationsThatFollow) {
    // A character cut short keeps the continuation bytes it has: F0 9F before a quote counts as
    // one of size 2. Continuation bytes beyond what the lead byte asks for stand alone, as the
    // second A9 after C3 does.
    const std::pair<std::string_view, Sizes> cases[] = {
        {"aé€😀", {1, 2, 3, 4}},   {"\xC3'", {1, 1}},    {"\xF0\x9F'\xE2\x82", {2, 1, 2}},
        {"\xC3\xA9\xA9", {2, 1}}, {"\xBF\xBF", {1, 1}}, {"😀\x80\x80", {4, 1, 1}},
    };
    for (const auto& [text, sizes] : cases) {
        expectCharacterSizes(text, zoCPType::Utf8, sizes);
    }
    // The cut character at the end is not counted here, whereas zoCharLen counts such a rest as
    // one.
    EXPECT_EQ(zoUTF8CharLen("éA\xE2\x82"), 2U);
}

TEST(Stepping, SurrogatesPairUpOnlyWithEachOther) {
    // A low surrogate followed by a high one makes no pair, and a high one directly before a
    // complete pair stands alone.
    expectCharacterSizes(u"a😀\xD83D'\xDE00\xD83D😀\xD83D"sv, {}, {1, 2, 1, 1, 1, 1, 2, 1});
}

TEST(Stepping, EveryByteIsACharacterInTheCLocale) {
    expectCharacterSizes("é\x81\\"sv, zoCPType::Locale, {1, 1, 1, 1});
}

TEST(Stepping, SecondBytesOfALocaleAreNotTakenForAscii) {
    const ScopedGb18030Locale locale;
    // The literal is split because "a" is a hexadecimal digit and would otherwise become part of
    // the escape \x81.
    const auto text = "\x81\x81\x81]a\x81"
                      "a]\x81"sv;
    expectCharacterSizes(text, zoCPType::Locale, {2, 2, 1, 2, 1, 1});
    // The bracket at index 3 is the second byte of a character and the one at 7 is a real bracket.
    // Likewise the last real "a" is at 4, not at 6.
    EXPECT_FALSE(zoStrSBCSChar(text, 3, ']'));
    EXPECT_TRUE(zoStrSBCSChar(text, 7, ']'));
    EXPECT_EQ(strFind(text, ']'), 7U);
    EXPECT_EQ(strFindReverse(text, 'a'), 4U);
    EXPECT_EQ(quotedText("\x81]]", '['), "[\x81]]]]");
    EXPECT_FALSE(strEqualCi("\x81\x61", "\x81\x41"));
    // The bytes A1 A1 are the ideographic space in this character set, so they are trimmed
    // together with the blank.
    EXPECT_EQ(strRightTrim("ab\xA1\xA1 "), 2U);

    // These take four bytes each, which is more than any unit takes in UTF-8.
    ZoStringW wide;
    ASSERT_EQ(wide.initialize(u"\u0080\u0080\u0080\u0080"), Status::Ok);
    EXPECT_STREQ(wide.asCStr(zoCPType::Locale), "\x81\x30\x81\x30\x81\x30\x81\x30\x81\x30\x81\x30\x81\x30\x81\x30");
}

TEST(Characters, CaseChangesInPlaceAndNeverTheSize) {
    std::string narrow = "aé\xFFıÿz";
    strUpper(narrow);
    EXPECT_EQ(narrow, "Aé\xFFıÿZ");

    const ScopedLocale locale;
    strUpper(narrow);
    // A letter changes only if its other case takes as many bytes: "ÿ" and "Ÿ" take two each, but
    // the capital of "ı" is the single byte "I", so it stays.
    EXPECT_EQ(narrow, "AÉ\xFFıŸZ");
    // The two bytes are "A" and the first half of "É"; the cut character must stay as it is.
    strLower(std::span(narrow).first(2));
    EXPECT_EQ(narrow, "aÉ\xFFıŸZ");

    std::u16string wide = u"é\U00010428\xD801z\xD801";
    strUpper(wide);
    EXPECT_EQ(wide, u"É\U00010400\xD801Z\xD801");
    strLower(wide);
    EXPECT_EQ(wide, u"é\U00010428\xD801z\xD801");
}

TEST(Characters, Latin1SignsHaveNoOtherCase) {
    // The signs × and ÷ are 0x20 apart, just like the capital and small letters around them, so a
    // plain offset would turn one into the other.
    for (const char32_t sign : U"µ×ß÷"sv) {
        EXPECT_EQ(javaToUpper(sign), sign);
        EXPECT_EQ(javaToLower(sign), sign);
    }
}

TEST(Characters, ClassesSeeWholeCharacters) {
    EXPECT_TRUE(zoIsAlpha(u"1\U00010428", 1));
    EXPECT_FALSE(zoIsAlphaNumeric(u"\xD801"));
    EXPECT_FALSE(zoIsAlpha("é"));
    EXPECT_EQ(zoSkipBlanks(u"\t\u3000\u00A0"), u"\u00A0");

    const ScopedLocale locale;
    EXPECT_TRUE(zoIsAlpha("é"));
    EXPECT_EQ(zoSkipBlanks(" \u3000x "), "x ");
}

} // namespace
} // namespace vantorel::test
