#include "support/parse/xml.h"

#include "support/parse/messages.h"
#include "tests/error_fixture/error_fixture.h"
#include "tests/harness/sandbox.h"

#include <string>

namespace vantorel::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

std::string nameOf(const ZoXMLItem& item) {
    return (item.prefix.isNull() ? "" : item.prefix.asCStr(zoCPType::Utf8) + std::string(":")) +
           item.name.asCStr(zoCPType::Utf8);
}

std::string outline(const ZoXMLNode& node) {
    std::string text = nameOf(node) + "(";
    std::size_t index = 0;
    for (const auto* attribute = node.getFirstAttribute(index); attribute != nullptr;
         attribute = node.getNextAttribute(index)) {
        text += "@" + nameOf(*attribute) + "[" + attribute->value.asCStr(zoCPType::Utf8) + "]";
    }
    for (const auto* child = node.getFirstChildNode(index); child != nullptr; child = node.getNextChildNode(index)) {
        EXPECT_EQ(child->parent, &node);
        text += outline(*child);
    }
    return text + (node.text.isNull() ? "" : "[" + std::string(node.text.asCStr(zoCPType::Utf8)) + "]") + ")";
}

class XmlTest : public ErrorTest {
protected:
    ZoXML xml;
};

TEST_F(XmlTest, FileIsReadWithPositionsAndLines) {
    const TemporaryDirectory directory;
    writeFile(directory.file("t.xml"),
              "\xEF\xBB\xBF" + declaration + "\r\n<table\n  name=\"t€\">\n\n<column>10</column></table>");
    ASSERT_EQ(xml.init(directory.file("t.xml"), 106), Status::Ok) << errors.describe();
    const ZoXMLNode& root = *xml.root();
    EXPECT_EQ(outline(root), "table(@name[t€]column([10]))");
    EXPECT_EQ(root.position, declaration.size() + 2);
    EXPECT_THAT((std::vector{root.line, root.attributes[0].line, root.children[0]->line}), ElementsAre(2, 3, 5));

    EXPECT_EQ(xml.init(directory.file("missing.xml"), 106), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(ErrorsMessage::FileNotFound));
}

TEST_F(XmlTest, TheSubsetIsRead) {
    const std::string cases[][2] = {
        {"<a> </a>trailing", "a()"},
        {"<a><!-- it's <b> -- --><b>x</b></a>", "a(b([x]))"},
        {"<a>\n one  two &amp; > \n</a>", "a([one  two &amp; >])"},
        {"<a><b>it's</b><b>that's `</b></a>", "a(b([it's])b([that's `]))"},
        {"<a><b>=1</b><b>>1</b></a>", "a(b([=1])b([>1]))"},
        {R"(<a> " x<y " </a>)", "a([ x<y ])"},
        {R"(<a><b>"x</b><b k="v">""</b></a>)", R"(a(b(["x])b(@k[v][])))"},
        {R"(<p:a q:k="1<""2" e="">x</a>)", R"(p:a(@q:k[1<""2]@e[][x]))"},
    };
    for (const auto& [document, expected] : cases) {
        ASSERT_EQ(xml.parse(declaration + document), Status::Ok) << document << errors.describe();
        EXPECT_EQ(outline(*xml.root()), expected);
    }
}

TEST_F(XmlTest, SyntaxErrorIsPostedForEachOpenElement) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 1},
        {"<a", 1},
        {"<a k=\"v", 1},
        {"<a>", 1},
        {"<a>1", 1},
        {"<a>1</a", 1},
        {"<a><b>1</b>", 1},
        {"<a><b><c>1</c>\n", 2},
        {"<a><b>1</b><", 1},
        {"<!-- x", 1},
        {"<a/>", 1},
        {"<a k='v'>x</a>", 1},
        {"<a k>x</a>", 1},
        {"<data-type>", 1},
        {"<p:a>x</p:a>", 1},
        {"<a>x</A>", 1},
        {"<a>x<b>y</b></a>", 1},
        {"<a><b>y</b>x</a>", 1},
        {"<a><![CDATA[x]]></a>", 2},
        {"<a><?pi?></a>", 2},
        {"<a><b>x</b><!-- c --></a>", 2},
        {"<a><b>x</a>", 2},
        {"<a><b><c/></b></a>", 3},
        {"<a \xFF\xE2\x82", 1},
    };
    for (const auto& [document, count] : cases) {
        errors.clear();
        EXPECT_EQ(xml.parse(declaration + document), Status::Failed) << document;
        EXPECT_EQ(xml.root(), nullptr);
        EXPECT_THAT(errors.numbers(), AllOf(SizeIs(count), Each(ParseMessage::SyntaxErrorIn))) << document;
    }
    errors.clear();
    EXPECT_EQ(xml.parse(" not XML at all!€ more"), Status::Failed);
    EXPECT_THAT(errors.texts(), ElementsAre("Syntax error at position 1 (not XML at all!)."));
}

TEST_F(XmlTest, AFileCutAnywhereIsAnError) {
    const std::string whole = declaration + "<a k=\"v\">\n<b><c>\"x\"</c></b><!-- c --><b>1</b>\n</a>";
    ASSERT_EQ(xml.parse(whole), Status::Ok);
    for (std::size_t size = 0; size < whole.size(); ++size) {
        errors.clear();
        EXPECT_EQ(xml.parse(whole.substr(0, size)), Status::Failed) << size;
        EXPECT_THAT(errors.numbers(), Contains(ParseMessage::SyntaxErrorIn)) << size;
    }
}

TEST_F(XmlTest, NestingIsBounded) {
    const auto nested = [](std::size_t depth) {
        std::string startTags, endTags;
        for (std::size_t level = 0; level < depth; ++level) {
            startTags += "<a>";
            endTags += "</a>";
        }
        return declaration + startTags + endTags;
    };
    EXPECT_EQ(xml.parse(nested(256)), Status::Ok);
    EXPECT_EQ(xml.parse(nested(257)), Status::Failed);
    EXPECT_EQ(xml.parse(nested(200'000)), Status::Failed);
    EXPECT_THAT(errors.numbers(), Each(ParseMessage::SyntaxErrorIn));
}

TEST_F(XmlTest, OnlyUtf8IsAccepted) {
    EXPECT_EQ(xml.parse("<?xml encoding='ISO-8859-1'?><a></a>"), Status::Ok);
    EXPECT_EQ(xml.parse(R"(<?xml ENCODING = "ISO-8859-1"?><a></a>)"), Status::Failed);
    EXPECT_THAT(errors.numbers(), ElementsAre(ParseMessage::UnsupportedXmlEncoding));
    EXPECT_THAT(errors.texts(), ElementsAre(HasSubstr("ISO-8859-1")));
    EXPECT_EQ(xml.parse(declaration + "<a>\xE9</a>"), Status::Failed);
}

} // namespace
} // namespace vantorel::test
