/*
 * Exercises the string classes and what is built on them: edits on owned and borrowed buffers,
 * rewriting in place, keyword matching, line splitting and dictionaries. The typed tests run the
 * same ASCII cases for char and char16_t, mostly as pairs of text before and after an edit. The
 * tests at the end cover the UTF-16 classes, conversions from and to 8-bit text, and a large hash
 * dictionary. The fixture records reported errors, so a test can also tell which failures were
 * announced and which passed silently.
 */
#include "support/text/string.h"

#include "support/base/array.h"
#include "support/text/dictionary.h"
#include "support/text/messages.h"
#include "support/text/replace_string.h"
#include "support/text/substring_upper.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/support/text/locales.h"

#include <functional>
#include <random>

namespace vantorel::test {
namespace {

using namespace std::literals;
using ::testing::ElementsAre;

template <typename Char>
class StringTest : public ErrorTest {
protected:
    using String = BasicString<Char>;

    // Widens by copying element by element, which is right for ASCII only.
    static std::basic_string<Char> text(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

    static String make(std::string_view ascii) {
        String string;
        // An ASSERT cannot be used in a function that returns a value, so a failure here is
        // recorded and the test goes on.
        EXPECT_EQ(string.initialize(text(ascii)), Status::Ok);
        return string;
    }

    /// Also checks the terminator.
    static std::string contents(const String& string) {
        EXPECT_EQ(string.c_str()[string.length()], 0);
        return {string.begin(), string.end()};
    }

    using Edits = std::initializer_list<std::pair<std::string_view, std::string_view>>;

    // Each case gets a fresh string, so the edits do not build on one another.
    static void expectEdits(const std::function<void(String&)>& edit, Edits cases) {
        for (const auto& [before, after] : cases) {
            String string = make(before);
            edit(string);
            EXPECT_EQ(contents(string), after) << before;
        }
    }
};

using Widths = ::testing::Types<char, char16_t>;
TYPED_TEST_SUITE(StringTest, Widths);

TYPED_TEST(StringTest, AppendsTextElementsAndNumbers) {
    BasicString<TypeParam> string;
    EXPECT_TRUE(string.isNull());
    EXPECT_EQ(this->contents(string), "");
    ASSERT_EQ(string.concatAll(this->text("a"), '=', "b "), Status::Ok);
    // Numbers are appended without a separator, so the expected text below runs the digits of both
    // together.
    ASSERT_EQ(string.concatNumber(INT64_MIN), Status::Ok);
    ASSERT_EQ(string.concatNumber(UINT32_MAX), Status::Ok);

    const BasicString<TypeParam> moved = std::move(string);
    EXPECT_EQ(this->contents(moved), "a=b -92233720368547758084294967295");
    // A string that has been moved from is null again, as it was before its first text.
    EXPECT_TRUE(string.isNull());
}

TYPED_TEST(StringTest, ItsOwnTextIsASafeArgument) {
    auto string = this->make("ab'");
    // The arguments in this test are views of the string that is being changed, so each call has
    // to cope with its source moving or being overwritten. The text grows to "ab'ab'", and then
    // its first character is replaced by the four characters "b'ab".
    ASSERT_EQ(string.concat(string), Status::Ok);
    ASSERT_EQ(string.changeChars(0, 1, string.substr(1, 4)), Status::Ok);
    EXPECT_EQ(this->contents(string), "b'abb'ab'");
    ASSERT_EQ(string.addQuotedChars(string, '\''), Status::Ok);
    // The quoted copy was appended behind the 9 characters of the old text, so the view from index
    // 9 is exactly that literal.
    ASSERT_EQ(string.initialize(string.substr(9)), Status::Ok);
    EXPECT_EQ(this->contents(string), "'b''abb''ab'''");
    // Both the part to replace and its replacement lie in the string: characters 1 to 11 give way
    // to the "a" at index 4, which is itself among those removed.
    ASSERT_EQ(string.replacePart(string.substr(1, 11), string.substr(4, 1)), Status::Ok);
    EXPECT_EQ(this->contents(string), "'a''");
}

TYPED_TEST(StringTest, BorrowedBufferIsFilledButNeverOutgrown) {
    TypeParam buffer[4] = {'a'};
    BasicString<TypeParam> string;
    // The second argument is the length of the text already there. Three characters and the
    // terminator then fill the buffer, so a fourth one is refused and the text stays whole.
    string.initializeWithBuffer(buffer, 1);
    EXPECT_EQ(string.concat(this->text("bc")), Status::Ok);
    EXPECT_EQ(string.concat('d'), Status::Failed);
    EXPECT_EQ(this->contents(string), "abc");
    EXPECT_THAT(this->errors.numbers(), ElementsAre(TextMessage::FixedBufferFull));
    {
        // The block ends the rewriter before the string is looked at again. Two characters are
        // skipped and one is written, and the unread "c" moves up behind it.
        BasicReplaceString<TypeParam> rewriter(string);
        rewriter.skip(2);
        EXPECT_EQ(rewriter.concat('x'), Status::Ok);
    }
    EXPECT_EQ(string.data(), buffer);
    EXPECT_EQ(this->contents(string), "xc");
}

TYPED_TEST(StringTest, ReplacementsAreNotSearchedAgain) {
    const auto replacing = [this](std::string_view pattern, std::string_view replacement) {
        return [=, this](auto& string) {
            EXPECT_EQ(string.replaceSubString(this->text(pattern), this->text(replacement)), Status::Ok);
        };
    };
    // The search goes on behind each replacement; otherwise "a" to "aa" would not come to an end.
    this->expectEdits(replacing("a", "aa"), {{"aaa", "aaaaaa"}, {"bab", "baab"}, {"b", "b"}});
    // Taking "ab" out of "aabb" brings another "ab" together, which stays because the search has
    // already passed it.
    this->expectEdits(replacing("ab", ""), {{"aabb", "ab"}, {"ab", ""}});
    // An empty pattern matches nowhere.
    this->expectEdits(replacing("", "x"), {{"ab", "ab"}});
}

TYPED_TEST(StringTest, QuotingCountsEveryQuote) {
    // Quoting gives 2 * 70000 + 2 = 140002 characters, so neither the number of quotes nor the
    // length fits in 16 bits.
    const std::string many(70000, '\'');
    const std::string doubled(2 * many.size() + 2, '\'');
    this->expectEdits([](auto& string) { EXPECT_EQ(string.addQuotes('\''), Status::Ok); },
                      {{"it's", "'it''s'"}, {"", "''"}, {"\0''"sv, "'\0'''''"sv}, {many, doubled}});
    // The first character decides which quote is meant: in the text in double quotes the pair ""
    // becomes one and the single quote stays. A lone quote gives an empty text.
    this->expectEdits([](auto& string) { string.removeQuotes(); },
                      {{"\"a\"\"b'\"", "a\"b'"}, {"''", ""}, {"'", ""}, {"", ""}, {doubled, many}});
    // Source and target are the same string. A literal that is not closed still loses its opening
    // quote.
    this->expectEdits([](auto& string) { EXPECT_EQ(string.copySpecialStr(string, '\''), Status::Ok); },
                      {{"'a''b'", "a'b"}, {"'open", "open"}, {"", ""}});
    // Text that lacks one of the braces gives an empty result, not the text itself.
    this->expectEdits([](auto& string) { EXPECT_EQ(string.removeEnclosingBracesStr(string), Status::Ok); },
                      {{"{a;b}", "a;b"}, {"{", ""}, {"a}", ""}});
}

TYPED_TEST(StringTest, LineEditsLeaveQuotedPartsAlone) {
    const auto quotes = this->text("'\"");
    // A break takes the place of a blank, so the length does not change. A line of exactly 10
    // characters stays, a longer word is not split, and a quoted part is kept whole even beyond
    // the limit.
    this->expectEdits([&](auto& string) { string.insertLineBreaks(10, quotes); },
                      {{"aaaa bbbb cccc dddd", "aaaa bbbb\ncccc dddd"},
                       {"aaaa bbbbb", "aaaa bbbbb"},
                       {"aaaaaaaaaaaaaaa b", "aaaaaaaaaaaaaaa\nb"},
                       {"a 'b c d e f g' h", "a\n'b c d e f g'\nh"}});
    // A run of line feeds becomes one blank, and one at the very end disappears. Within quotes
    // they are kept, and the other kind of quote does not close the part.
    this->expectEdits([&](auto& string) { string.removeLineBreaks(quotes); },
                      {{"a\n\nb\n", "a b"}, {"'\"\n'\n\r", "'\"\n' \r"}});
    // Unlike removeLineBreaks, this also works inside quotes and takes carriage returns as part of
    // the run.
    this->expectEdits([](auto& string) { string.removeLineFeeds(); }, {{"'a\r\n\rb'", "'a b'"}});
    this->expectEdits([](auto& string) { string.removeTabs(); }, {{"\ta\t\tb\n", " a b\n"}});
    // The argument is a minimum: missing line feeds are added, surplus ones are kept.
    this->expectEdits([](auto& string) { EXPECT_EQ(string.forceEol(2), Status::Ok); },
                      {{"", "\n\n"}, {"a\n", "a\n\n"}, {"a\n\n\n", "a\n\n\n"}});
    this->expectEdits([](auto& string) { string.rightBlankTrim(); }, {{" a \t\n", " a"}, {" ", ""}});
}

TYPED_TEST(StringTest, CommentMarkersInLiteralsAreText) {
    this->expectEdits([](auto& string) { string.removeComments(); },
                      {{"select 1 -- c\nfrom t /* x */", "select 1 \nfrom t "},
                       {"a /* b", "a "},
                       {"'--' \"/*\" 'it''s--' --", "'--' \"/*\" 'it''s--' "},
                       {"a -- it's\nb /* \" */ c -- d", "a \nb  c "},
                       {"a /* -- */ b", "a  b"},
                       {"a /*/ b */ c", "a  c"}});
}

TYPED_TEST(StringTest, ViewFindsAndCounts) {
    const auto string = this->make("a;b\n\nab;\0;"sv);
    EXPECT_EQ(string.findChar(';', 2), 7U);
    // A failed search gives the length of the text, also when it starts beyond the end.
    EXPECT_EQ(string.findChar('x'), string.length());
    EXPECT_EQ(string.findSubString(this->text("ab"), 99), string.length());
    // There are three semicolons, but the count stops at the zero character, before the last one.
    EXPECT_EQ(string.countChar(';'), 2U);
    EXPECT_TRUE(string.hasSpecialChars());

    ZoArray<BasicString<TypeParam>> lines;
    ASSERT_EQ(string.substr(0, 8).getLines(lines), Status::Ok);
    // The empty line between the two line feeds is left out.
    ASSERT_EQ(lines.getCount(), 2U);
    const auto upper = this->text("AB;");
    const std::basic_string_view<TypeParam> names[] = {lines[0], upper};
    // A result equal to the size of the set means that the text is not in it.
    EXPECT_EQ(lines[1].indexInSet(names), 2U);
    EXPECT_EQ(lines[1].indexInSetCi(names), 1U);
}

TYPED_TEST(StringTest, KeywordsMatchWordsOfAnyLength) {
    for (const std::size_t length : {1, 24, 25}) {
        const auto word = this->text(std::string(length, 's'));
        const BasicSubStringUpper<TypeParam> matcher(word);
        EXPECT_EQ(matcher.getFirstChar(), 'S');
        // The matcher brings its own word to capitals, while the other text has to be given in
        // capitals already.
        EXPECT_TRUE(matcher.isEqualUpper(this->text(std::string(length, 'S'))));
        EXPECT_FALSE(matcher.isEqualUpper(this->text(std::string(length + 1, 'S'))));
        EXPECT_EQ(matcher.compareUpper(this->text("T")), -1);
    }
}

// Runs random edits on the rewriter and, in step, on two ordinary strings: written holds the
// output so far and rest the text not yet read. The rewriter keeps both in one string, where
// output that grows could run into unread text, so any disagreement points to a mistake in moving
// them.
TYPED_TEST(StringTest, RewritingInPlaceAgreesWithTwoSeparateStrings) {
    // The fixed seed makes every run take the same steps.
    std::mt19937 random(1);
    const auto upTo = [&](std::size_t limit) { return random() % (limit + 1); };
    for (int round = 0; round < 200; ++round) {
        std::basic_string<TypeParam> written;
        // Parentheses are needed: in braces, the two numbers would be taken as two characters.
        std::basic_string<TypeParam> rest(upTo(400), 0);
        std::generate(rest.begin(), rest.end(), [&] { return 'a' + upTo(25); });
        BasicString<TypeParam> target;
        ASSERT_EQ(target.concat(rest), Status::Ok);
        {
            BasicReplaceString<TypeParam> rewriter(target);
            for (int step = 0; step < 20; ++step) {
                // Both positions are limited by the current lengths, so the calls below stay
                // within the text.
                const std::size_t count = upTo(rest.size());
                const std::size_t mark = upTo(written.size());
                switch (upTo(4)) {
                case 0:
                    rewriter.passThrough(count);
                    written += rest.substr(0, count);
                    rest.erase(0, count);
                    break;
                case 1:
                    rewriter.skip(count / 2);
                    rest.erase(0, count / 2);
                    break;
                case 2:
                    // Everything written from the mark on becomes unread again: with "abcd"
                    // written, "xy" left and a mark of 1, "a" stays written and "bcdxy" is left.
                    rewriter.pushBack(mark);
                    rest.insert(0, written.substr(mark));
                    written.erase(mark);
                    break;
                case 3:
                    // The argument is unread text, which the output may overwrite while it is
                    // copied; the default case does the same with text already written.
                    ASSERT_EQ(rewriter.concat(rewriter.substr(count)), Status::Ok);
                    written += rest.substr(count);
                    break;
                default:
                    ASSERT_EQ(rewriter.concat(rewriter.writtenText().substr(mark)), Status::Ok);
                    written += written.substr(mark);
                }
                ASSERT_EQ(rewriter.view(), rest);
            }
        }
        // Compared only after the rewriter is gone, when the unread rest has to follow the output
        // directly.
        ASSERT_EQ(target.c_str(), written + rest);
    }
}

TYPED_TEST(StringTest, DictionariesIgnoreCaseOnlyWhenAsked) {
    for (const bool caseInsensitive : {false, true}) {
        BasicSeqDictionary<BasicString<TypeParam>, int> sequence;
        BasicDictionary<BasicString<TypeParam>, int> hashed;
        sequence.setCaseInsensitive(caseInsensitive);
        hashed.setCaseInsensitive(caseInsensitive);
        int value = 0;
        for (const char* key : {"Server", "Uid", "ServerName", "Uid"}) {
            // The value is raised here and used again in the next call, so both dictionaries get
            // the same pairs and "Uid" comes with 2 and 4.
            ASSERT_EQ(sequence.addAssoc(this->make(key), ++value), Status::Ok);
            ASSERT_EQ(hashed.addAssoc(this->make(key), value), Status::Ok);
        }
        // A missing key gives 0, which is why the values start at 1.
        EXPECT_EQ(sequence.getIntForKey(this->text("SERVERNAME")), caseInsensitive ? 3 : 0);
        EXPECT_EQ(hashed.getIntForKey(this->text("SERVERNAME")), caseInsensitive ? 3 : 0);
        // For a key added twice the hash dictionary answers with the later value, while the
        // sequence keeps both entries and finds the first.
        EXPECT_EQ(hashed.getIntForKey(this->text("Uid")), 4);
        EXPECT_EQ(sequence.getIntForKey(this->text("Uid")), 2);
        // Removing the first "Uid" moves the second one to index 2, where the change then has to
        // arrive.
        sequence.deleteKeyAndDataAtIndex(1);
        sequence.changeData(this->text("Uid"), 9);
        EXPECT_EQ(sequence.getDataAtIndex(2), 9);
    }
}

using TextTest = ErrorTest;

TEST_F(TextTest, HashDictionaryGrowsBeyondSixteenBits) {
    ZoDictionary<std::uint32_t, std::uint32_t> successors;
    for (std::uint32_t key = 0; key < 70000; ++key) {
        ASSERT_EQ(successors.addAssoc(key, key + 1), Status::Ok);
    }
    EXPECT_EQ(successors.getIntForKey(0), 1U);
    EXPECT_EQ(successors.getIntForKey(69999), 70000U);
    EXPECT_FALSE(successors.doesExist(70000));
}

TEST_F(TextTest, EqualityIsExactAgainstEveryKindOfText) {
    ZoStringWEx string;
    ASSERT_EQ(string.concat("a\xE9"), Status::Ok);
    EXPECT_TRUE(string == u"aé" && u"aé"sv == string && string == u"aé"s && string == ZoSubStringW(u"aé"));
    EXPECT_TRUE(string != u"AÉ");
    // Unlike the operators, compare() ignores case in this class, and the hash has to follow it:
    // texts that compare as equal need equal hashes.
    EXPECT_EQ(string.compare(u"AÉ"), 0);
    EXPECT_EQ(string.hash(), ZoSubStringW(u"AÉ").hash());
}

TEST_F(TextTest, RewriterQuotesSkippedTextButNoCutCharacter) {
    ZoStringW statement;
    ASSERT_EQ(statement.initialize(u"'a'😀 rest"), Status::Ok);
    {
        ZoReplaceStringW rewriter(statement);
        const ZoSubStringW name = rewriter.substr(0, 5);
        // Four units end in the middle of the emoji, so the call fails and adds nothing to the
        // output.
        EXPECT_EQ(rewriter.addQuotedChars(name.substr(0, 4), u'\''), Status::Failed);
        // The name is a view of the text skipped here, and it can still be written afterwards
        // although the output goes into the same string.
        rewriter.skip(name.size());
        EXPECT_EQ(rewriter.addQuotedChars(name, u'\''), Status::Ok);
    }
    EXPECT_EQ(statement.view(), u"'''a''😀' rest");
    EXPECT_THAT(errors.states(), ElementsAre("01004"));
}

TEST_F(TextTest, EightBitTextRoundTripsByItsClass) {
    const ScopedLocale locale;
    for (const zoCPType type : {zoCPType::Utf8, zoCPType::Locale}) {
        for (const auto& [narrow, wide] : {std::pair{"aé€😀z"sv, u"aé€😀z"sv}, {"€", u"€"}, {"", u""}}) {
            ZoStringW string;
            ASSERT_EQ(string.initialize(narrow, type), Status::Ok);
            EXPECT_EQ(string.c_str(), wide);
            EXPECT_EQ(string.asCStr(type), narrow);
        }
    }
}

TEST_F(TextTest, DamagedEightBitText) {
    ZoStringW string;
    // In the "C" locale the two bytes of "é" are carried through one by one and come back
    // unchanged, while "€" has no counterpart there and becomes a question mark.
    ASSERT_EQ(string.initialize("/tmp/é", zoCPType::Locale), Status::Ok);
    ASSERT_EQ(string.concat(u"€"), Status::Ok);
    EXPECT_STREQ(string.asCStr(zoCPType::Locale), "/tmp/é?");

    // The UTF-16 text starts one byte into the literal, so it need not be aligned. Its low bytes
    // come first: 61 00 is "a" and AC 20 is "€"; the single byte left over is dropped.
    ASSERT_EQ(string.initialize("xa\0\xAC\x20z"sv.substr(1), zoCPType::Utf16), Status::Ok);
    EXPECT_EQ(string.view(), u"a€");

    const ScopedLocale locale;
    ASSERT_EQ(string.initialize("a\xE2\x82", zoCPType::Locale), Status::Ok);
    EXPECT_EQ(string.view(), u"a");
    // Nothing so far has reported an error: text in the character set of the locale loses its cut
    // character silently, whereas the same bytes as UTF-8 fail below and leave an empty string.
    EXPECT_TRUE(errors.empty());

    EXPECT_EQ(string.initialize("a\xE2\x82", zoCPType::Utf8), Status::Failed);
    EXPECT_EQ(string.c_str(), u""sv);
    EXPECT_THAT(errors.states(), ElementsAre("01004"));
}

} // namespace
} // namespace vantorel::test
