#include "support/parse/value_parser.h"

#include "support/parse/messages.h"
#include "tests/error_fixture/error_fixture.h"

#include <string>

namespace vantorel::test {
namespace {

using namespace std::literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr MemoryBufferKey key = {std::byte{1}, std::byte{20}, std::byte{3}, std::byte{40}, std::byte{5}};

template <typename Char>
std::string listOf(const BasicValueParser<Char>& parser) {
    std::string list;
    for (std::size_t index = 0; index < parser.getCount(); ++index) {
        const auto* value = parser.getValueAtIndex(index);
        list.append(parser.getAttributeKey(index).begin(), parser.getAttributeKey(index).end());
        list += value != nullptr ? "<" + std::string(value->begin(), value->end()) + ">" : "<*>";
    }
    return list;
}

std::u16string secretOf(ZoValueParserW& parser, std::u16string_view keyword) {
    bool found = false;
    ZoMemoryBuffer encrypted;
    ZoMemoryBuffer clear;
    EXPECT_EQ(parser.getAttributeValue(keyword, found, encrypted), Status::Ok);
    EXPECT_TRUE(found && encrypted.isEncrypted());
    EXPECT_EQ(clear.init(encrypted, key), Status::Ok);
    return std::u16string(clear.text());
}

class ValueParserTest : public ErrorTest {
protected:
    /// The attributes, or the text of the error.
    template <typename Char>
    std::string parse(std::string_view ascii, bool connectionString) {
        const std::basic_string<Char> text(ascii.begin(), ascii.end());
        BasicValueParser<Char> parser(text);
        EXPECT_TRUE(!connectionString || succeeded(parser.useConnectionStringSyntax()));
        errors.clear();
        if (succeeded(parser.initialize())) {
            return listOf(parser);
        }
        EXPECT_THAT(errors.numbers(), ElementsAre(ParseMessage::SyntaxError));
        const std::string message = errors.texts().at(0);
        return message.substr(message.find("position"));
    }
};

TEST_F(ValueParserTest, BothWidthsReadTheSameAttributes) {
    struct Case {
        std::string_view text;
        std::string_view expected;
        bool connectionString = false;
    };
    const Case cases[] = {
        {"", ""},
        {";;;", ""},
        {" DSN = My Source ;;X=;Y=", "DSN<My Source>X<>Y<>"},
        {"Data  Source=x", "Data  Source<x>"},
        {"A={a;b}}c} ;B={};C={abc", "A<a;b}c>B<>C<{abc>"},
        {"DRIVER={D};DSN=s;driver=y", "DRIVER<D>"},
        {"dsn=s;DRIVER={D}", "dsn<s>"},
        {"ODBC;DSN=x", "DSN<x>"},
        {"K==v;L=*;M=<;N=>;O='", "K<=v>L<*>M<<>N<>>O<'>"},
        {"K='a;b';L=2", "K<'a;b'>L<2>"},
        {"A=1;a=2;_x.y(1)=it's;B=3", "A<1>_x.y(1)<it's>B<3>", true},
        {"K='a;b';L=2", "position 6.", true},
        {"DSN", "position 3."},
        {"DSN-1=2", "position 3."},
        {"ODBC=1", "position 4."},
        {"A={abc}x;B=u", "position 7."},
        {"A=1;a=2", "position 5. The keyword in front of \"=\" is given more than once."},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(parse<char>(test.text, test.connectionString), test.expected) << test.text;
        EXPECT_EQ(parse<char16_t>(test.text, test.connectionString), test.expected) << test.text;
    }
    EXPECT_EQ(parse<char>("1=a;PWD=b", false), "1<a>PWD<b>");
    EXPECT_EQ(parse<char16_t>("1=a", false), "position 0.");
}

TEST_F(ValueParserTest, ErrorNamesTheSource) {
    EXPECT_EQ(ZoValueParser("A", ';', "trace.ini").initialize(), Status::Failed);
    EXPECT_THAT(errors.texts(), ElementsAre("Syntax error at position 1 (trace.ini)."));
}

TEST_F(ValueParserTest, WithoutBraceQuotingBracesAndParenthesesGroup) {
    ZoValueParserW wide(u"A={a{;}};B=(;)");
    ZoValueParser narrow("A={a{;}};B=(;)");
    wide.setBraceQuoting(false);
    narrow.setBraceQuoting(false);
    ASSERT_TRUE(succeeded(wide.initialize()) && succeeded(narrow.initialize()));
    EXPECT_EQ(listOf(wide), "A<a{;}>B<(;)>");
    EXPECT_EQ(listOf(narrow), "A<{a{;}}>B<(;)>");
}

TEST_F(ValueParserTest, CredentialsAreHeldEncrypted) {
    ZoValueParserW parser(u"PWD={a;b}}c};uid=scott;Password=;LogonID=l;DSN=d");
    ASSERT_EQ(parser.initialize(key), Status::Ok);
    EXPECT_EQ(listOf(parser), "PWD<*>uid<*>Password<*>LogonID<*>DSN<d>");
    EXPECT_EQ(parser.getAttributeValue(u"UID"), nullptr);
    EXPECT_EQ(secretOf(parser, u"pwd"), u"a;b}c");

    bool found = true;
    ZoMemoryBuffer buffer;
    ZoStringW text;
    EXPECT_EQ(parser.getAttributeValue(u"X", u"Y", found, buffer), Status::Ok);
    EXPECT_FALSE(found);
    EXPECT_EQ(parser.getAttributeValue(u"X", u"UID", found, buffer), Status::Ok);
    ASSERT_EQ(parser.addAttribute(u"DSN2", buffer, u"PWD"), Status::Ok);
    EXPECT_EQ(secretOf(parser, u"PWD"), u"scott");

    EXPECT_EQ(parser.getAttributeValue(u"DSN", found, buffer), Status::Failed);
    EXPECT_EQ(parser.getAttributeValue(u"PWD", u"Password", found, buffer), Status::Failed);
    EXPECT_EQ(parser.buildString(text), Status::Failed);
    EXPECT_EQ(ZoValueParserW(u"PWD=x").initialize(), Status::Failed);
    EXPECT_THAT(errors.numbers(),
                ElementsAre(ParseMessage::ValueNotProtected, ParseMessage::SyntaxError,
                            ParseMessage::ProtectedValueUnavailable, ParseMessage::ProtectedValueUnavailable));
}

TEST_F(ValueParserTest, SynonymsMustAgree) {
    ZoValueParserW parser(u"DB=a;Database=a;Catalog=A");
    ASSERT_EQ(parser.initialize(), Status::Ok);
    const ZoStringW* value = nullptr;
    EXPECT_EQ(parser.getAttributeValue(u"X", u"db", value), Status::Ok);
    EXPECT_EQ(parser.getAttributeValue(u"DB", u"DB", value), Status::Ok);
    EXPECT_TRUE(errors.empty());

    EXPECT_EQ(parser.getAttributeValue(u"DB", u"Database", value), Status::Ok);
    EXPECT_TRUE(lastError().isWarning());
    EXPECT_EQ(parser.getAttributeValue(u"Catalog", u"DB", value), Status::Failed);
    EXPECT_THAT(errors.texts().back(), HasSubstr("Catalog and DB"));
    EXPECT_TRUE(*value == u"a");

    ZoValueParser narrow("DB=a;Database=a");
    const ZoString* narrowValue = nullptr;
    ASSERT_EQ(narrow.initialize(), Status::Ok);
    EXPECT_EQ(narrow.getAttributeValue("DB", "Database", narrowValue), Status::Failed);
}

TEST_F(ValueParserTest, UnusedAttributesAreThoseNobodyAskedFor) {
    ZoValueParser parser("Z=0;A=1;B=2;C=3");
    ASSERT_EQ(parser.initialize(), Status::Ok);
    const ZoString* value = parser.getAttributeValue("b");
    EXPECT_TRUE(parser.isAttributeValue("a"));
    parser.removeAttribute("z");
    ASSERT_EQ(parser.addAttribute("Database", "it's", "C"), Status::Ok);
    ASSERT_EQ(parser.addAttribute("D", "x;y"), Status::Ok);
    EXPECT_EQ(listOf(parser), "A<1>B<2>C<'it''s'>D<'x;y'>");
    EXPECT_EQ(value->view(), "2");

    EXPECT_EQ(parser.getUnusedCount(), 3U);
    for (const std::string_view keyword : {"A", "C", "D"}) {
        EXPECT_EQ(parser.getUnusedAttribute()->view(), keyword);
    }
    EXPECT_EQ(parser.getUnusedAttribute(), nullptr);
    parser.resetUnused();
    EXPECT_EQ(parser.getUnusedCount(), 4U);
    EXPECT_EQ(parser.getUnusedAttribute()->view(), "A");
}

TEST_F(ValueParserTest, OnlyValuesThatNeedBracesGetThem) {
    ZoValueParser parser("A={a;b};B=p}q;C={{a}}b};D={{x}}}}y}}};E={{x}};Y={y}}}");
    ASSERT_EQ(parser.initialize(), Status::Ok);
    ZoString text;
    ASSERT_EQ(parser.buildString(text), Status::Ok);
    EXPECT_EQ(text.view(), "A={a;b};B=p}q;C={{a}}b};D={x}}y};E={{x}};Y={y}}}");
}

TEST_F(ValueParserTest, RebuiltStringParsesBackToTheSameValues) {
    for (const std::u16string_view value :
         {u""sv, u" a"sv, u"a\t"sv, u"a\u2003"sv, u";"sv, u"{"sv, u"}"sv, u"{a}"sv, u"{a}}"sv, u"{a};X={b}"sv, u"=b"sv,
          u"it's"sv, u"`"sv, u"\xD800};"sv, u"a\0b"sv}) {
        std::u16string braced;
        for (const char16_t unit : value) {
            braced.append(unit == u'}' ? 2 : 1, unit);
        }
        const std::u16string source = u"K={" + braced + u"};PWD={" + braced + u"};Z=z";
        ZoValueParserW first(source);
        ZoStringWEx rebuilt;
        ASSERT_EQ(first.initialize(key), Status::Ok);
        ASSERT_EQ(first.buildString(rebuilt, key), Status::Ok);

        ZoValueParserW second(rebuilt);
        ASSERT_EQ(second.initialize(key), Status::Ok);
        ASSERT_EQ(second.getCount(), 3U);
        EXPECT_EQ(second.getAttributeValue(u"K")->view(), value);
        EXPECT_EQ(secretOf(second, u"PWD"), value);
    }
}

} // namespace
} // namespace vantorel::test
