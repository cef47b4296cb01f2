#include "support/grammar/parser.h"

#include <gmock/gmock.h>

namespace vantorel::test {
namespace {

using ::testing::ElementsAre;
using Productions = std::vector<const char*>;

constexpr resourceElement keywords[] = {{"A", 100},      {"B", 101},    {"C", 102},
                                        {"SELECT", 103}, {"FROM", 104}, {"WHERE", 105}};
constexpr std::int16_t goalNumber = 1000;

class RecordingParser : public ZoParser {
public:
    /// Numbers the productions from `goalNumber`.
    explicit RecordingParser(const Productions& productions) {
        std::vector<resourceElement> table;
        for (const char* text : productions) {
            table.push_back({text, static_cast<std::int16_t>(goalNumber + table.size())});
        }
        compiled = succeeded(init(std::span<const resourceElement>(table), keywords));
    }

    /// The tree as "0(a 1(b))", productions by their place in the table.
    std::string treeOf(std::string_view text) {
        ReductionPtr root;
        return succeeded(parse(text, root)) ? show(*root) : "rejected";
    }

    bool compiled = false;
    std::vector<int> reduced;
    std::vector<std::string> failures;

private:
    static std::string show(const ZoReduction& node) {
        if (node.terminal()) {
            return *node.text();
        }
        std::string text = std::to_string(node.reductNumber() - goalNumber) + "(";
        for (const ZoReduction* child = node.getChild(); child != nullptr; child = child->getNextSibling()) {
            EXPECT_EQ(child->getParent(), &node);
            text += (child->getPrevSibling() != nullptr ? " " : "") + show(*child);
        }
        return text + ")";
    }

    ReductionPtr ReductProc(std::int16_t number, ReductionPtr firstChild) override {
        reduced.push_back(number - goalNumber);
        return ZoParser::ReductProc(number, std::move(firstChild));
    }

    bool FailProc(Lexeme token, std::int16_t, std::string_view name, std::span<const ZoStateTransition>) override {
        failures.push_back(std::string(token.text) + " in " + std::string(name));
        return false;
    }
};

const Productions sqlGrammar = {
    "goal ::= SELECT select-list FROM alphanum [ WHERE condition ]",
    "select-list ::= \\* | column { , column }*",
    "column ::= alphanum . alphanum | alphanum",
    "condition ::= column { < = | < | = } { number | ' literal-contents ' } [ ~and condition ]",
};

TEST(Grammar, RefusesWhatIsMalformedUndefinedOrLeftRecursive) {
    const Productions cases[] = {
        {},
        {"goal ::= a b"},
        {"Goal ::= A"},
        {"other ::= A"},
        {"goal := A"},
        {"goal ::= A ]"},
        {"goal ::= { A ]"},
        {"goal ::= A | "},
        {"goal ::= [ ] A"},
        {"goal ::= A \\"},
        {"goal ::= A 1.5"},
        {"goal ::= some-Name"},
        {"goal ::= A", "number ::= B"},
        {"goal ::= A | goal B"},
        {"goal ::= x", "x ::= [ A ] y", "y ::= { B | x }+"},
    };
    for (const Productions& productions : cases) {
        RecordingParser parser(productions);
        EXPECT_FALSE(parser.compiled) << ::testing::PrintToString(productions);
        ReductionPtr result = std::make_unique<ZoReduction>();
        EXPECT_EQ(parser.parse("A", result), Status::Failed);
        EXPECT_EQ(result, nullptr);
    }
}

TEST(Parser, TakesTheFirstWayThatFits) {
    struct Case {
        Productions productions;
        const char* text;
        const char* tree;
    };
    const Case cases[] = {
        {{"goal ::= A B | A C"}, "a c", "0(a c)"},
        {{"goal ::= [ A ] A"}, "A", "0(A)"},
        {{"goal ::= B [ A ] A"}, "B A", "rejected"},
        {{"goal ::= { A }*"}, "", "rejected"},
        {{"goal ::= { A | B }+ C"}, "A B A C", "0(A B A C)"},
        {{"goal ::= { A | B }+ C"}, "C", "rejected"},
        {{"goal ::= [ A B | A C ]"}, "A", "rejected"},
        {{"goal ::= x", "x ::= ID1 | ID2"}, "id2", "0(1(id2))"},
        {{"goal ::= ID1 A | alphanum B"}, "ID1 B", "0(ID1 B)"},
        {{"goal ::= x C", "x ::= { A B | A C } { A B | A C }"}, "A C A C C", "0(1(A C A C) C)"},
        {{"goal ::= x B | x C", "x ::= { A B | A C } { A B | A C }"}, "A C A B C", "0(1(A C A B) C)"},
        {{"goal ::= { B | { [ A ] } }* C"}, "B A B ;", "rejected"},
        {{"goal ::= { x }* C", "x ::= [ A | A ]"}, "A A ;", "rejected"},
        {{"goal ::= { [ A ] [ B ] }* C"}, "B A A C", "0(B A A C)"},
        {{"goal ::= A literal-contents"}, "A b", "rejected"},
        {{"goal ::= x x C", "x ::= [ A ]"}, "C", "0(C)"},
        {{"goal ::= x x C", "x ::= [ A ]"}, "A C", "0(1(A) C)"},
        {{"goal ::= x x C", "x ::= [ A ]"}, "A A C", "0(1(A) 1(A) C)"},
        {{"goal ::= x x C", "x ::= [ A ]"}, "A A A C", "rejected"},
        {{"goal ::= x A", "x ::= [ A ]"}, "A", "0(A)"},
        {{"goal ::= B x", "x ::= { A }*"}, "B", "0(B)"},
        {{"goal ::= B { x } C", "x ::= [ A ]"}, "B C", "0(B C)"},
        {{"goal ::= y C", "y ::= x x | B", "x ::= [ A ]"}, "A C", "0(1(2(A)) C)"},
        {{"goal ::= { x | B }+ C", "x ::= { A }*"}, "A B A A C", "0(1(A) B 1(A A) C)"},
        {sqlGrammar, "select * from t", "0(select 1(*) from t)"},
        {sqlGrammar, "select m, t.n from t where m<=1 AND t.n = 'x, y'",
         "0(select 1(2(m) , 2(t . n)) from t where 3(2(m) < = 1 AND 3(2(t . n) = ' x, y ')))"},
        {sqlGrammar, "select m from t where m < ''", "0(select 1(2(m)) from t where 3(2(m) < '  '))"},
        {sqlGrammar, "select from t", "rejected"},
        {sqlGrammar, "select m, from t", "rejected"},
        {sqlGrammar, "select m from t where m = \"x\"", "rejected"},
        {sqlGrammar, "select m from t where m = 'x", "rejected"},
    };
    for (const Case& each : cases) {
        RecordingParser parser(each.productions);
        ASSERT_TRUE(parser.compiled) << each.productions.front();
        EXPECT_EQ(parser.treeOf(each.text), each.tree) << each.productions.front() << " on " << each.text;
    }
}

TEST(Parser, ReducesOnlyOnTheWayThatIsKept) {
    RecordingParser parser({"goal ::= x B | y C", "x ::= A", "y ::= A"});
    EXPECT_EQ(parser.treeOf("A C"), "0(2(A) C)");
    EXPECT_THAT(parser.reduced, ElementsAre(2, 0));
    EXPECT_TRUE(parser.failures.empty());
}

TEST(Parser, ReportsTheOpenProductionsFromTheOutermost) {
    RecordingParser parser(sqlGrammar);
    EXPECT_EQ(parser.treeOf("select * from t x"), "rejected");
    EXPECT_EQ(parser.treeOf("select m, ; from t"), "rejected");
    EXPECT_THAT(parser.failures, ElementsAre("x in goal", "; in goal", "; in select-list"));
}

TEST(Parser, FollowsItsGoalAndCharacterSettings) {
    RecordingParser parser(sqlGrammar);
    EXPECT_EQ(parser.changeGoal("none"), Status::Failed);
    ASSERT_EQ(parser.changeGoal("select-list"), Status::Ok);
    ASSERT_EQ(parser.setValidChars("'"), Status::Ok);
    parser.setLiteralQuoteChars('"', 0, 0);
    EXPECT_EQ(parser.treeOf("'a, b'"), "1(2('a) , 2(b'))");
}

TEST(Parser, CopesWithLongAndDeepTexts) {
    constexpr std::size_t count = 100000;
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += "A C ";
    }
    for (const char* production : {"goal ::= { A B | A C }+", "goal ::= { A B | A C } [ goal ]"}) {
        RecordingParser parser({production});
        ReductionPtr root;
        EXPECT_EQ(parser.parse(text, root), Status::Ok);
        EXPECT_EQ(parser.parse(text + ";", root), Status::Failed);
        EXPECT_NE(root, nullptr);
    }
}

TEST(Parser, TriesAProductionOnceForAWordThatStartsItInTwoWays) {
    RecordingParser parser({"goal ::= { x }+", "x ::= ~count ( ) | alphanum"});
    std::string text;
    for (int index = 0; index < 100; ++index) {
        text += "count ";
    }
    EXPECT_EQ(parser.treeOf("count count ( )"), "0(1(count) 1(count ( )))");
    EXPECT_EQ(parser.treeOf(text + ";"), "rejected");
}

TEST(Reduction, KeepsItsLinksWhenNodesAreTakenOut) {
    ZoReduction root(goalNumber);
    for (const char* text : {"a", "b", "c"}) {
        root.addChild(std::make_unique<ZoReduction>(2, text));
    }
    EXPECT_EQ(root.getChild()->unlink()->getNextSibling(), nullptr);
    EXPECT_EQ(root.getChild()->getPrevSibling(), nullptr);
    root.getChild()->getNextSibling()->unlink();
    root.addChild(std::make_unique<ZoReduction>(2, "d"));
    EXPECT_EQ(root.getChild()->text(), "b");
    EXPECT_EQ(root.getChild()->getNextSibling()->text(), "d");
    EXPECT_EQ(&root.getChild()->getNextSibling()->getGoal(), &root);
}

} // namespace
} // namespace vantorel::test
